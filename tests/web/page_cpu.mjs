// Benchmark, not a test: the processor time headless Chromium's renderer
// spends on the page with the demo at 70 frames a second, beside a floor
// page whose requestAnimationFrame loop does no more than step a fire and
// draw it into a 320x200 canvas that CSS scales to about the same size. The two
// take turns in one browser, one page open at a time, so that a drift in
// the machine's load reaches both.
//
//   node page_cpu.mjs [built page folder] [rounds] [seconds a round] [another build's page]
//
// Prints each round's CPU-seconds a second of the renderer, the medians and
// their ratio against the target (at most 1.3 times the floor); another
// build's page (an older tree's, say) takes its turns beside them. The
// demo steps 70 frames a second and the floor 60 (both draw at most once a
// display refresh): the CPU-milliseconds a frame are printed beside.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

import {findChromium, launchChromium} from './browser.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const {serve} = await import(path.join(repo, 'host/web/serve.mjs'));
const webDir =
    path.resolve(process.argv[2] || process.env.ZOR_WEB_DIR || path.join(repo, 'build-web', 'page'));
const rounds = Number(process.argv[3] || 5);
const seconds = Number(process.argv[4] || 5);
const otherDir = process.argv[5] ? path.resolve(process.argv[5]) : null;
const kTarget = 1.3;
const kViewport = {
  width: 1024,
  height: 768
};

// The floor: a fire of its own in the rows the demo's burns in (150-199;
// each pixel the mean of the three below and the one under those, less one;
// a random row under the screen), one ImageData made once, the whole 320x200
// put every animation frame.
const kFloorPage = `<!doctype html>
<html><head><meta charset="utf-8"><title>floor</title>
<style>html, body { margin: 0; height: 100%; background: #000; }
canvas { display: block; margin: auto; width: 880px; height: 660px; image-rendering: pixelated; }</style>
</head><body><canvas id="canvas" width="320" height="200"></canvas><script>
const width = 320, height = 200, firstRow = 150;
const context = document.getElementById('canvas').getContext('2d');
const image = context.createImageData(width, height);
const out = new Uint32Array(image.data.buffer);
out.fill(0xff000000);
const fire = new Uint8Array(width * (height + 2));
const colours = new Uint32Array(256);
for (let i = 0; i < 256; ++i) {
  const r = Math.min(255, i * 3), g = Math.min(255, Math.max(0, i * 3 - 255)), b = Math.max(0, i * 3 - 510);
  colours[i] = 0xff000000 | (b << 16) | (g << 8) | r;
}
window.frames = 0;
function step() {
  for (let x = 0; x < width; ++x) fire[(height + 1) * width + x] = Math.random() * 256;
  for (let y = firstRow; y <= height; ++y) {
    for (let x = 0; x < width; ++x) {
      const below = (y + 1) * width + x;
      const sum = fire[below] + fire[below - (x > 0)] + fire[below + (x < width - 1)] +
          fire[Math.min(y + 2, height + 1) * width + x];
      fire[y * width + x] = Math.max(0, (sum >> 2) - 1);
    }
  }
  for (let i = firstRow * width; i < width * height; ++i) out[i] = colours[fire[i]];
  context.putImageData(image, 0, 0);
  ++window.frames;
  requestAnimationFrame(step);
}
requestAnimationFrame(step);
</script></body></html>
`;

const floorDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zor_floor_'));
fs.writeFileSync(path.join(floorDir, 'index.html'), kFloorPage);
const zorServer = await serve(webDir, 0);
const floorServer = await serve(floorDir, 0);
const otherServer = otherDir ? await serve(otherDir, 0) : null;
const browser = await launchChromium(chromium, findChromium());
const cdp = await browser.newBrowserCDPSession();

// Processor seconds of every renderer process so far.
async function rendererSeconds() {
  const {processInfo} = await cdp.send('SystemInfo.getProcessInfo');
  return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
}

const kPages = [
  {
    name: 'the page, demo at 70 frames/s',
    url: zorServer.url,
    frames: () =>
        window.zorTest && window.zorTest.status.state === 'running' ? window.zorTest.status.frames : 0,
  },
  {name: 'floor page (rAF, 320x200 canvas)', url: floorServer.url, frames: () => window.frames || 0},
];
if (otherServer)
  kPages.push({...kPages[0], name: `${path.basename(path.dirname(otherDir))}'s page`, url: otherServer.url});

// One round of one page: renderer CPU-s/s and frames a second.
async function measure(which) {
  const context = await browser.newContext({viewport: kViewport});
  const page = await context.newPage();
  await page.goto(which.url);
  await page.waitForFunction(which.frames, null, {timeout: 30000});
  await page.waitForTimeout(2000);  // past the start-up
  const cpu0 = await rendererSeconds(), frames0 = await page.evaluate(which.frames), t0 = performance.now();
  await page.waitForTimeout(seconds * 1000);
  const cpu1 = await rendererSeconds(), frames1 = await page.evaluate(which.frames), t1 = performance.now();
  await context.close();
  const wall = (t1 - t0) / 1000;
  return {cpu: (cpu1 - cpu0) / wall, fps: (frames1 - frames0) / wall};
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  const results = kPages.map(() => []);
  for (let round = 0; round < rounds; ++round) {
    for (let i = 0; i < kPages.length; ++i) results[i].push(await measure(kPages[i]));
  }
  console.log(`\nrenderer CPU in headless Chromium, ${rounds} rounds of ${seconds} s (medians)`);
  for (let i = 0; i < kPages.length; ++i) {
    const cpu = results[i].map((r) => r.cpu), fps = results[i].map((r) => r.fps);
    const perFrame = results[i].map((r) => (r.cpu * 1000) / r.fps);
    console.log(
        `${kPages[i].name.padEnd(40)} ${median(cpu).toFixed(3)} CPU-s/s at ${median(fps).toFixed(0)} ` +
        `frames/s, ${median(perFrame).toFixed(2)} CPU-ms a frame   (rounds: ${
            cpu.map((c) => c.toFixed(3)).join(' ')})`);
  }
  const ratio = median(results[0].map((r) => r.cpu)) / median(results[1].map((r) => r.cpu));
  console.log(`${'the page against the floor'.padEnd(40)} ${ratio.toFixed(2)} x   target at most ${
      kTarget} x: ${ratio <= kTarget ? 'holds' : 'MISSED'}`);
} finally {
  await browser.close();
  zorServer.server.close();
  floorServer.server.close();
  otherServer?.server.close();
  fs.rmSync(floorDir, {recursive: true, force: true});
}
