// The page's file server against what a hostile page or client sends it:
// malformed requests, foreign Host headers, links out of its folder, things
// that are not files, and a port already taken. Each case checks the answer
// and that the server still answers afterwards.
//
//   node serve_test.mjs
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const serveScript = path.resolve(here, '../../host/web/serve.mjs');
const {serve} = await import(serveScript);

let top, page, server, port;
before(async () => {
  top = fs.mkdtempSync(path.join(os.tmpdir(), 'zor_serve_'));
  page = path.join(top, 'page');
  fs.mkdirSync(path.join(page, 'sub'), {recursive: true});
  fs.writeFileSync(path.join(page, 'index.html'), '<p>page</p>');
  fs.writeFileSync(path.join(page, 'zor.pal'), 'JASC-PAL\r\n');
  fs.writeFileSync(path.join(page, 'empty.js'), '');
  fs.writeFileSync(path.join(top, 'secret.txt'), 'secret');
  fs.symlinkSync('../secret.txt', path.join(page, 'out.txt'));
  fs.symlinkSync(top, path.join(page, 'up'));
  fs.symlinkSync('zor.pal', path.join(page, 'inside.pal'));
  assert.equal(spawnSync('mkfifo', [path.join(page, 'fifo.js')]).status, 0);
  ({server} = await serve(page, 0));
  port = server.address().port;
});
after(() => {
  server?.close();
  if (top) fs.rmSync(top, {recursive: true, force: true});
});

// Sends `text` as it stands on a new connection and resolves to the status
// code and the whole answer; a watchdog fails an answer that never comes.
function raw(text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let answer = '';
    const watchdog = setTimeout(() => {
      socket.destroy();
      reject(new Error(`no answer to ${JSON.stringify(text)}`));
    }, 10000);
    socket.on('data', (chunk) => (answer += chunk.toString('latin1')));
    socket.on('end', () => {
      clearTimeout(watchdog);
      resolve({status: Number(answer.split(' ')[1]), answer});
    });
    socket.on('error', (error) => {
      clearTimeout(watchdog);
      reject(error);
    });
    socket.write(text);  // the server ends the connection (Connection: close)
  });
}

const get = (target, host = `127.0.0.1:${port}`, method = 'GET') =>
    raw(`${method} ${target} HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`);
const body = (answer) => answer.slice(answer.indexOf('\r\n\r\n') + 4);

test('serves the page and its own files', async () => {
  const cases = [
    {target: '/', status: 200, body: '<p>page</p>', type: 'text/html; charset=utf-8'},
    {target: '/zor.pal', status: 200, body: 'JASC-PAL\r\n'},
    {target: '/inside.pal', status: 200, body: 'JASC-PAL\r\n'},  // a link that stays inside
    {target: '/empty.js', status: 200, body: ''},
    {target: '/z%6Fr.pal', status: 200, body: 'JASC-PAL\r\n'},
  ];
  for (const c of cases) {
    const r = await get(c.target);
    assert.equal(r.status, c.status, c.target);
    assert.equal(body(r.answer), c.body, c.target);
    assert.match(r.answer, new RegExp(`\r\nContent-Length: ${Buffer.byteLength(c.body)}\r\n`, 'i'), c.target);
    if (c.type) assert.match(r.answer, new RegExp(`\r\nContent-Type: ${c.type}\r\n`, 'i'), c.target);
  }
  const head = await get('/zor.pal', `localhost:${port}`, 'HEAD');
  assert.equal(head.status, 200);
  assert.match(head.answer, /\r\nContent-Length: 10\r\n/i);
  assert.equal(body(head.answer), '');
});

test('refuses what it must not serve, and goes on serving', async () => {
  const cases = [
    {what: 'a bad escape', target: '/%', status: 400},
    {what: 'a NUL', target: '/zor.pal%00.html', status: 400},
    {what: 'an unparsable absolute target', target: 'http://[::1', status: 400},
    {what: 'a link out of the folder', target: '/out.txt', status: 404},
    {what: 'a link to a folder outside', target: '/up/secret.txt', status: 404},
    {what: 'dots out of the folder', target: '/../secret.txt', status: 404},
    {what: 'escaped dots and slash', target: '/%2e%2e%2fsecret.txt', status: 404},
    {what: 'a FIFO', target: '/fifo.js', status: 404},
    {what: 'a folder', target: '/sub', status: 404},
    {what: 'a missing file', target: '/nothing.js', status: 404},
  ];
  for (const c of cases) {
    const r = await get(c.target);
    assert.equal(r.status, c.status, c.what);
    assert.doesNotMatch(r.answer, /secret/, c.what);
  }
  assert.equal((await get('/')).status, 200, 'still serving');
});

test('answers only to this machine\'s own names', async () => {
  const cases = [
    {host: `127.0.0.1:${port}`, status: 200},
    {host: `localhost:${port}`, status: 200},
    {host: `LocalHost:${port}`, status: 200},
    {host: `[::1]:${port}`, status: 200},
    {host: `attacker.example:${port}`, status: 421},
    {host: '127.0.0.1', status: 421},
    {host: `127.0.0.1:${port + 1}`, status: 421},
    {host: `localhost.attacker.example:${port}`, status: 421},
  ];
  for (const c of cases) assert.equal((await get('/', c.host)).status, c.status, c.host);
});

test('other methods are 405 with the methods it takes', async () => {
  for (const method of ['POST', 'PUT', 'DELETE', 'OPTIONS']) {
    const r = await get('/', `127.0.0.1:${port}`, method);
    assert.equal(r.status, 405, method);
    assert.match(r.answer, /\r\nAllow: GET, HEAD\r\n/i, method);
  }
});

test('a file larger than a read is streamed whole', async () => {
  const big = Buffer.alloc(3 * 1024 * 1024 + 17);
  for (let i = 0; i < big.length; ++i) big[i] = (i * 7 + (i >> 12)) & 0xFF;
  fs.writeFileSync(path.join(page, 'big.wasm'), big);
  const response = await fetch(`http://127.0.0.1:${port}/big.wasm`);
  assert.equal(response.status, 200);
  assert.equal(response.headers.get('content-type'), 'application/wasm');
  assert.ok(Buffer.from(await response.arrayBuffer()).equals(big));
});

test('a port in use is one line and exit 1', async () => {
  const child = spawn(process.execPath, [serveScript, page, String(port)], {stdio: ['ignore', 'pipe', 'pipe']});
  let out = '', err = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  const watchdog = setTimeout(() => child.kill('SIGKILL'), 20000);
  const code = await new Promise((resolve) => child.on('close', resolve));
  clearTimeout(watchdog);
  assert.equal(code, 1);
  assert.equal(out, '');
  assert.equal(err, `zor: port ${port} on 127.0.0.1 is in use\n`);
});
