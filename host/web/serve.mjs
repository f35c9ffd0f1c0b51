// A small static file server for the built page, on 127.0.0.1 only:
//   node serve.mjs <folder> [port]
// The page's tests import serve() and take a free port (port 0).
//
// It serves only what lies in <folder>: regular files, streamed, never
// through a link that leads out of it, and only to requests that name this
// machine in their Host header (a page elsewhere cannot reach it by a name
// of its own that resolves here).
import {constants as fsConstants} from 'node:fs';
import fs from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import {pipeline} from 'node:stream';
import {fileURLToPath} from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.pal': 'application/octet-stream',
  '.ico': 'image/x-icon',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};
const kAllowed = 'GET, HEAD';
const kLocalNames = ['127.0.0.1', 'localhost', '[::1]'];

function plain(response, status, text, headers = {}) {
  response.writeHead(status, {'Content-Type': 'text/plain; charset=utf-8', ...headers}).end(text + '\n');
}

// The file a request names inside `base`, or null when the target is
// malformed (a bad escape, a URL that does not parse, a NUL).
function requestedName(target) {
  let name;
  try {
    name = decodeURIComponent(new URL(target, 'http://localhost').pathname);
  } catch {
    return null;
  }
  if (name.includes('\0')) return null;
  return name === '/' ? '/index.html' : name;
}

// Opens the regular file `file` if it lies in `realBase` once every link on
// its way is followed; null otherwise. Never blocks on a FIFO or device.
async function openInside(file, realBase) {
  let real;
  try {
    real = await fs.realpath(file);
  } catch {
    return null;
  }
  if (!real.startsWith(realBase + path.sep)) return null;
  let handle;
  try {
    handle = await fs.open(real, fsConstants.O_RDONLY | fsConstants.O_NOFOLLOW | fsConstants.O_NONBLOCK);
  } catch {
    return null;
  }
  const stat = await handle.stat().catch(() => null);
  if (!stat || !stat.isFile()) {
    await handle.close();
    return null;
  }
  return {handle, size: stat.size};
}

// Serves the files of `root` (index.html for "/"); resolves to the server
// and its address once it listens, or rejects with the listen error.
export async function serve(root, port = 0) {
  const base = path.resolve(root);
  const realBase = await fs.realpath(base);
  let hosts = [];
  const server = http.createServer(async (request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      plain(response, 405, 'method not allowed', {Allow: kAllowed});
      return;
    }
    if (!hosts.includes((request.headers.host || '').toLowerCase())) {
      plain(response, 421, 'this server answers to 127.0.0.1, localhost and [::1] only');
      return;
    }
    const name = requestedName(request.url);
    if (name === null) {
      plain(response, 400, 'bad request');
      return;
    }
    const file = path.join(base, name);
    const opened = file.startsWith(base + path.sep) ? await openInside(file, realBase) : null;
    if (!opened) {
      plain(response, 404, 'not found');
      return;
    }
    response.writeHead(200, {
      'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
      'Content-Length': opened.size,
      'Cache-Control': 'no-cache',
    });
    if (request.method === 'HEAD') {
      await opened.handle.close();
      response.end();
      return;
    }
    const stream = opened.handle.createReadStream({start: 0, end: Math.max(0, opened.size - 1)});
    if (opened.size === 0) {
      stream.destroy();
      response.end();
      return;
    }
    // Either side's end or failure closes both, and the file with them.
    pipeline(stream, response, () => {});
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve();
    });
  });
  const actual = server.address().port;
  hosts = kLocalNames.map((name) => `${name}:${actual}`);
  if (actual === 80) hosts.push(...kLocalNames);  // the default port goes unsaid
  return {server, url: `http://127.0.0.1:${actual}/`};
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [root, port] = process.argv.slice(2);
  if (!root) {
    console.error('usage: node serve.mjs <folder> [port]');
    process.exit(2);
  }
  try {
    await fs.access(path.join(root, 'index.html'));
  } catch {
    console.error(`zor: ${root} has no index.html; build the page first (make web)`);
    process.exit(1);
  }
  const number = Number(port || 0);
  if (!Number.isInteger(number) || number < 0 || number > 65535) {
    console.error(`zor: ${port} is not a port number`);
    process.exit(2);
  }
  try {
    const {url} = await serve(root, number);
    console.log(`zor: serving ${path.resolve(root)} at ${url} (Ctrl+C stops)`);
  } catch (error) {
    const why = error.code === 'EADDRINUSE' ? 'is in use' : `cannot be used (${error.code || error.message})`;
    console.error(`zor: port ${number} on 127.0.0.1 ${why}`);
    process.exit(1);
  }
}
