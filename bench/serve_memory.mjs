// make bench: the page server's memory while ten clients at once fetch a
// 200 MiB file from it. The server runs as its own process (node
// host/web/serve.mjs), and its peak resident size (VmHWM) is read from /proc
// once all ten have the whole file. Prints the figure and whether it stays
// within the target.
//
//   node bench/serve_memory.mjs
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const kClients = 10;
const kFileBytes = 200 * 1024 * 1024;
const kTargetMiB = 128;  // what node itself takes, and room; a whole-file read would be 2 GiB

const here = path.dirname(fileURLToPath(import.meta.url));
const serveScript = path.resolve(here, '../host/web/serve.mjs');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zor_serve_bench_'));
fs.writeFileSync(path.join(dir, 'index.html'), '<p>page</p>');
fs.writeFileSync(path.join(dir, 'big.wasm'), '');
fs.truncateSync(path.join(dir, 'big.wasm'), kFileBytes);  // sparse: reading it costs no disk

const server = spawn(process.execPath, [serveScript, dir, '0'], {stdio: ['ignore', 'pipe', 'inherit']});
try {
  const url = await new Promise((resolve, reject) => {
    let said = '';
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const found = said.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (found) resolve(found[0]);
    });
    server.on('exit', (code) => reject(new Error(`the server ended (${code}) before it served`)));
  });

  // Each client reads the body as it comes and keeps none of it.
  const received = await Promise.all(Array.from({length: kClients}, async () => {
    const response = await fetch(new URL('big.wasm', url));
    let bytes = 0;
    for await (const chunk of response.body) bytes += chunk.length;
    return bytes;
  }));
  if (received.some((bytes) => bytes !== kFileBytes)) {
    throw new Error(`clients received ${received.join(', ')} bytes, not ${kFileBytes} each`);
  }
  const status = fs.readFileSync(`/proc/${server.pid}/status`, 'utf8');
  const peakMiB = Number(status.match(/VmHWM:\s+(\d+) kB/)[1]) / 1024;
  console.log(`page server, ${kClients} clients fetching a ${kFileBytes >> 20} MiB file at once: ` +
              `peak resident ${peakMiB.toFixed(1)} MiB (target < ${kTargetMiB} MiB): ` +
              `${peakMiB < kTargetMiB ? 'holds' : 'MISSED'}`);
} finally {
  server.kill();
  fs.rmSync(dir, {recursive: true, force: true});
}
