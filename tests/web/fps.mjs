// Benchmark, not a test: the frame rate of the demo's loop in the page at
// max speed, in headless Chromium, as the page itself counts it (blits per
// second).
//
//   node fps.mjs [built page folder] [seconds]
//
// Prints one sample a second and their median.
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

import {findChromium, launchChromium} from './browser.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const {serve} = await import(path.join(repo, 'host/web/serve.mjs'));
const webDir = path.resolve(process.argv[2] || process.env.ZOR_WEB_DIR || path.join(repo, 'build-web', 'page'));
const seconds = Number(process.argv[3] || 10);

const {server, url} = await serve(webDir, 0);
const browser = await launchChromium(chromium, findChromium());
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(
      () => window.zorTest && window.zorTest.status.frames > 0, null, {timeout: 20000});
  // The loop flat out: the speed control at max.
  await page.selectOption('#speed', '0');
  await page.waitForTimeout(2000);  // past the start-up
  const samples = [];
  for (let i = 0; i < seconds; ++i) {
    const before = await page.evaluate(() => ({frames: window.zorTest.status.frames, at: performance.now()}));
    await page.waitForTimeout(1000);
    const now = await page.evaluate(() => ({frames: window.zorTest.status.frames, at: performance.now()}));
    samples.push(((now.frames - before.frames) * 1000) / (now.at - before.at));
  }
  console.log(`samples (frames/s): ${samples.map((s) => s.toFixed(0)).join(' ')}`);
  const sorted = [...samples].sort((a, b) => a - b);
  console.log(`median: ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} frames/s`);
} finally {
  await browser.close();
  server.close();
}
