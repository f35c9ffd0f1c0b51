// The web page in headless Chromium (the system's own, driven by
// playwright-core): the fire in the bottom band, keys from the page, the
// closing text and Run again, and palettes chosen or dropped by the user.
//
//   node page_test.mjs          (ZOR_WEB_DIR: the built page, default build-web/page)
//
// Exits 77 (skipped) when the page, Chromium or playwright-core is missing;
// with CI=true that is a failure instead.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {after, before, test} from 'node:test';
import {fileURLToPath, pathToFileURL} from 'node:url';

import {findChromium, launchChromium} from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const webDir = path.resolve(process.env.ZOR_WEB_DIR || path.join(repo, 'build-web', 'page'));
const kSkipped = 77;

function skipOrFail(reason) {
  if (process.env.CI === 'true') {
    console.error(`web page test: ${reason} (a failure in CI)`);
    process.exit(1);
  }
  console.log(`web page test skipped: ${reason}`);
  process.exit(kSkipped);
}

const missing = ['index.html', 'zor.js', 'zor_palette.js', 'zor_page.js', 'sw.js'].filter(
    (f) => !fs.existsSync(path.join(webDir, f)));
if (missing.length) skipOrFail(`${webDir} lacks ${missing.join(', ')}: build the page with make web`);
const chromiumPath = findChromium();
if (!chromiumPath) skipOrFail('no chromium on PATH (set ZOR_CHROMIUM to another)');
let chromium;
try {
  ({chromium} = await import('playwright-core'));
} catch {
  skipOrFail('playwright-core is not installed: run npm ci in tests/web');
}
const {serve} = await import(path.join(repo, 'host/web/serve.mjs'));

// Generous waits: a loaded two-core machine may be slow to start a browser.
const kPatience = {
  timeout: 60000,
  polling: 50
};

let browser, server, pageUrl;
before(async () => {
  ({server, url: pageUrl} = await serve(webDir, 0));
  browser = await launchChromium(chromium, chromiumPath);
});
after(async () => {
  await browser?.close();
  server?.close();
});

async function openPage(options = {viewport: {width: 1024, height: 768}}, url = pageUrl) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('requestfailed', (request) => errors.push(`request failed: ${request.url()}`));
  await page.goto(url);
  await page.waitForFunction(
      () => window.zorTest && window.zorTest.status.state === 'running', null, kPatience);
  return {page, context, errors};
}

const status = (page) => page.evaluate(() => ({...window.zorTest.status}));

// What the bottom band (screen rows 150-198) and the rest show. The canvas
// holds the picture at its own size: 320x200 in mode 13h.
function screenColours(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const {width, height} = canvas;
    const {data} = canvas.getContext('2d').getImageData(0, 0, width, height);
    const at = (x, y) => data.slice((y * width + x) * 4, (y * width + x) * 4 + 3).join(',');
    const background = at(0, 0);
    let outsideBand = 0;
    const band = new Set();
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const colour = at(x, y);
        if (colour === background) continue;
        const screenRow = Math.floor((y * 200) / height);
        if (screenRow >= 150 && screenRow < 199)
          band.add(colour);
        else
          ++outsideBand;
      }
    }
    return {background, outsideBand, band: [...band].map((c) => c.split(',').map(Number))};
  });
}

// Fire is showing: every pixel outside the band is the background, the band
// has flames in at least `shades` colours, and each passes `isFlame`.
async function waitForFire(page, isFlame, timeout, shades = 3) {
  const deadline = Date.now() + timeout;
  let seen;
  for (;;) {
    seen = await screenColours(page);
    if (seen.outsideBand === 0 && seen.band.length >= shades) break;
    if (Date.now() > deadline)
      assert.fail(`no fire within ${timeout} ms: ${JSON.stringify(seen).slice(0, 300)}`);
    await page.waitForTimeout(50);
  }
  for (const colour of seen.band) assert.ok(isFlame(colour), `colour ${colour} is not a flame colour`);
  return seen;
}

// The shipped palette runs from black through red and yellow to white:
// red at least green at least blue in every entry.
const isShippedFlame = ([r, g, b]) => r >= g && g >= b;

// Reads the canvas as text: each cell against the screen font's glyphs
// (8x16 cells in 80x25 text; 8x8 cells in graphics mode), at the canvas's
// scale to them. A lit pixel is one that is not black; a cell no glyph
// matches reads as U+FFFD.
function readScreenText(page, mode) {
  return page.evaluate((graphics) => {
    const glyphHeight = graphics ? 8 : 16, columns = graphics ? 40 : 80;
    const canvas = document.getElementById('canvas');
    const {width, height} = canvas;
    const scale = width / (columns * 8);
    const font = window.zorTest.font(glyphHeight);
    const glyphs = new Map();
    // Printable ASCII first: a glyph that several bytes share (the blank of
    // 0, 32 and 255) reads as the ASCII character.
    const bytes = Array.from({length: 256}, (_, byte) => byte);
    const order = [...bytes.filter((b) => b >= 32 && b < 127), ...bytes.filter((b) => b < 32 || b >= 127)];
    for (const byte of order) {
      const key = font.slice(byte * glyphHeight, (byte + 1) * glyphHeight).join(',');
      if (!glyphs.has(key)) glyphs.set(key, byte);
    }
    const {data} = canvas.getContext('2d').getImageData(0, 0, width, height);
    const lines = [];
    for (let row = 0; row < 25; ++row) {
      let line = '';
      for (let column = 0; column < columns; ++column) {
        const bits = [];
        for (let gy = 0; gy < glyphHeight; ++gy) {
          let byte = 0;
          for (let gx = 0; gx < 8; ++gx) {
            const i = (((row * glyphHeight + gy) * scale) * width + (column * 8 + gx) * scale) * 4;
            if (data[i] || data[i + 1] || data[i + 2]) byte |= 0x80 >> gx;
          }
          bits.push(byte);
        }
        const byte = glyphs.get(bits.join(','));
        line += byte === undefined ? '\ufffd' : String.fromCharCode(byte);
      }
      lines.push(line);
    }
    return lines;
  }, mode === 'graphics');
}

// The built page has a folder of its own: the build's files beside it are
// not served.
test('serves the built page and none of the build', async () => {
  for (const [name, status] of [['zor.js', 200], ['sw.js', 200], ['manifest.webmanifest', 200],
                                ['../CMakeCache.txt', 404], ['CMakeCache.txt', 404], ['build.ninja', 404]]) {
    const response = await fetch(new URL(name, pageUrl));
    await response.arrayBuffer();
    assert.equal(response.status, status, name);
  }
});

test('fire in the bottom band, arrow key ignored, Esc closes, Run again restarts', async () => {
  const {page, context, errors} = await openPage();
  assert.equal(
      await page.evaluate(() => document.activeElement.id), 'canvas', 'the canvas has focus on load');

  await waitForFire(page, isShippedFlame, 2000);
  // The canvas holds mode 13h at its own size; the browser scales it sharply.
  const canvasShape = () => page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    return {size: `${canvas.width}x${canvas.height}`, rendering: getComputedStyle(canvas).imageRendering};
  });
  assert.deepEqual(await canvasShape(), {size: '320x200', rendering: 'pixelated'});
  assert.ok(!(await page.isVisible('#esc')), 'no Esc button where there is a keyboard');
  assert.match(await page.textContent('#help'), /^Esc ends the demo\. /);

  const before = await status(page);
  await page.keyboard.press('ArrowUp');
  await page.waitForFunction((keys) => window.zorTest.status.keys > keys, before.keys, kPatience);
  const taken = await status(page);
  await page.waitForFunction(
      (frames) => window.zorTest.status.frames > frames + 100, taken.frames, kPatience);
  assert.equal((await status(page)).state, 'running', 'an arrow key does not end the run');
  await waitForFire(page, isShippedFlame, 2000);

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.zorTest.status.state === 'ended', null, kPatience);
  const closing = (await readScreenText(page, 'text')).map((line) => line.trimEnd());
  assert.deepEqual(
      closing.slice(0, 4), ['zor fire - The zor team - 2026', '', 'URL: https://zor.example.org/fire', '']);
  assert.ok(closing.slice(3).every((line) => line === ''), 'nothing else on the closing screen');
  assert.equal((await canvasShape()).size, '640x400', 'the text screen at its own size');
  assert.ok(await page.isVisible('#run-again'), 'Run again is offered');

  await page.click('#run-again');
  await page.waitForFunction(
      () => window.zorTest.status.runs === 2 && window.zorTest.status.state === 'running', null, kPatience);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'canvas', 'the canvas has focus again');
  await waitForFire(page, isShippedFlame, 2000);
  assert.ok(!(await page.isVisible('#run-again')));
  assert.deepEqual(errors, []);
  await context.close();
});

// The demo's keys reach it wherever the focus is, but for the controls that
// take typing themselves: a key on one of those stays there.
test('keys reach the demo with the focus on a button, not from the Speed list', async () => {
  const {page, context, errors} = await openPage();
  await page.waitForFunction(() => window.zorTest.status.frames > 0, null, kPatience);
  for (const {focus, key, taken} of
           [{focus: '#fullscreen', key: 'ArrowUp', taken: 1}, {focus: 'body', key: 'x', taken: 1},
            {focus: '#speed', key: 'x', taken: 0}, {focus: '#palette-file', key: 'x', taken: 0}]) {
    const before = (await status(page)).keys;
    await page.evaluate((selector) => {
      if (selector === 'body') document.activeElement.blur();
      else document.querySelector(selector).focus();
    }, focus);
    assert.equal(await page.evaluate(() => document.activeElement.id || document.activeElement.localName),
                 focus.replace('#', ''), `${focus} has the focus`);
    await page.keyboard.press(key);
    // Then one on the canvas: it is counted after the first, if that was.
    await page.focus('#canvas');
    await page.keyboard.press('ArrowDown');
    // Each yield to the page takes every key queued: a few frames on, both are in.
    const {frames} = await status(page);
    await page.waitForFunction((f) => window.zorTest.status.frames > f + 5, frames, kPatience);
    assert.equal((await status(page)).keys, before + taken + 1, `${key} with the focus on ${focus}`);
  }
  assert.equal((await status(page)).speed, 70, 'no key changed the speed');
  assert.equal((await status(page)).state, 'running');
  assert.deepEqual(errors, []);
  await context.close();
});

// A palette the user gives the page, by either way in, restarts the demo with
// it as zor.pal.
const kPaletteCases = [
  {
    name: 'a bad palette through the file control shows the fatal report and the key prompt',
    via: 'file control',
    // The header promises 256 entries and the file ends.
    bytes: 'JASC-PAL\r\n0100\r\n256\r\n',
    async check(page) {
      let lines;
      // The second run's module may come a moment after its start: its fonts with it.
      await page.waitForFunction(
          () => window.zorTest.status.runs === 2 && window.zorTest.font(8) !== null, null, kPatience);
      const deadline = Date.now() + kPatience.timeout;
      do {
        lines = await readScreenText(page, 'graphics');
        if (lines[4].trimEnd() === 'Hit any key to return to system') break;
        await page.waitForTimeout(50);
      } while (Date.now() < deadline);
      // Forty columns in mode 13h: the report wraps onto a second row.
      assert.equal(lines[0].trim(), '');
      assert.match(
          (lines[1] + lines[2]).trimEnd(),
          /^Input past end of file in module ZOR {6}at address [0-9A-F]{4}:[0-9A-F]{4}$/);
      assert.equal(lines[3].trim(), '');
      assert.equal(lines[4].trimEnd(), 'Hit any key to return to system');
      // Where the file ended, in the notice area.
      assert.equal(
          await page.textContent('#notice'), 'zor: zor.pal line 4: the file ends where entry 1 of 256 should be');
      assert.equal((await status(page)).state, 'running', 'the prompt waits for a key');
      await page.keyboard.press('x');
      await page.waitForFunction(() => window.zorTest.status.state === 'ended', null, kPatience);
      assert.ok(await page.isVisible('#run-again'));
    },
  },
  {
    name: 'a palette with LF line ends burns in the default colours and the notice says why',
    via: 'file control',
    bytes: 'JASC-PAL\n0100\n1\n0 255 0\n',
    async check(page) {
      await page.waitForFunction(
          () => window.zorTest.status.runs === 2 && window.zorTest.status.frames > 0, null, kPatience);
      await page.waitForFunction(() => document.getElementById('notice').textContent !== '', null, kPatience);
      assert.equal(
          await page.textContent('#notice'),
          'zor: zor.pal is not a JASC-PAL file with CR LF line ends: the default colours are used');
      assert.equal((await status(page)).state, 'running', 'the demo goes on in the default colours');
    },
  },
  {
    name: 'a palette dropped on the page colours the fire',
    via: 'drop',
    // Entry 0 black, every other entry pure green.
    bytes: 'JASC-PAL\r\n0100\r\n256\r\n0 0 0\r\n' +
        '0 255 0\r\n'.repeat(255),
    async check(page) {
      await page.waitForFunction(
          () => window.zorTest.status.runs === 2 && window.zorTest.status.frames > 0, null, kPatience);
      const isGreen = ([r, g, b]) => r === 0 && g === 255 && b === 0;
      const seen = await waitForFire(page, isGreen, kPatience.timeout, 1);
      assert.equal(seen.background, '0,0,0');
    },
  },
];

for (const palette of kPaletteCases) {
  test(palette.name, async () => {
    const {page, context, errors} = await openPage();
    await waitForFire(page, isShippedFlame, kPatience.timeout);
    if (palette.via === 'file control') {
      await page.setInputFiles(
          '#palette-file',
          {name: 'mine.pal', mimeType: 'application/octet-stream', buffer: Buffer.from(palette.bytes)});
    } else {
      await page.evaluate((text) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([text], 'mine.pal'));
        document.getElementById('canvas').dispatchEvent(
            new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
      }, palette.bytes);
    }
    await palette.check(page);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

// A phone: 390x844 CSS pixels at three device pixels each, touch only.
const kPhone = {viewport: {width: 390, height: 844}, deviceScaleFactor: 3, isMobile: true, hasTouch: true};

async function expectClosingScreen(page) {
  await page.waitForFunction(() => window.zorTest.status.state === 'ended', null, kPatience);
  const closing = (await readScreenText(page, 'text')).map((line) => line.trimEnd());
  assert.deepEqual(closing.slice(0, 3), ['zor fire - The zor team - 2026', '', 'URL: https://zor.example.org/fire']);
}

// Two fingers down on the screen together, and up again.
async function twoFingerTap(page) {
  const box = await page.locator('#canvas').boundingBox();
  const y = box.y + box.height / 2;
  const points = [{x: box.x + box.width / 3, y, id: 1}, {x: box.x + (2 * box.width) / 3, y, id: 2}];
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: points});
  await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
}

test('on a phone the screen fills the width at 4:3 and Esc is a button or a two-finger tap', async () => {
  for (const how of ['Esc button', 'two-finger tap', 'one-finger tap']) {
    const {page, context, errors} = await openPage(kPhone);
    await waitForFire(page, isShippedFlame, kPatience.timeout);
    const box = await page.locator('#canvas').boundingBox();
    assert.ok(Math.abs(box.width - 390) <= 1, `${how}: the screen is ${box.width} wide, not the phone's 390`);
    assert.ok(Math.abs(box.width * 3 - box.height * 4) <= 3, `${how}: ${box.width}x${box.height} is not 4:3`);
    // Upright, the screen is at the top and the words and controls right below it.
    const intro = await page.locator('#intro').boundingBox();
    assert.ok(box.y <= 1, `${how}: the screen starts ${box.y} px down`);
    assert.ok(intro.y >= box.y + box.height - 1 && intro.y <= box.y + box.height + 8,
              `${how}: the words start at ${intro.y}, the screen ends at ${box.y + box.height}`);
    assert.ok(await page.isVisible('#esc'), `${how}: no Esc button`);
    const help = await page.textContent('#help');
    assert.match(help, /tap the Esc button, or tap the screen with two fingers/);
    assert.match(help, /In fullscreen a two-finger tap ends the demo/);
    assert.doesNotMatch(help, /drop|hold/, `${how}: the help speaks of what a phone has not`);
    if (how === 'Esc button') {
      await page.tap('#esc');
      await expectClosingScreen(page);
      assert.ok(!(await page.isVisible('#esc')), 'the Esc button stays when the demo has ended');
    } else if (how === 'two-finger tap') {
      await twoFingerTap(page);
      await expectClosingScreen(page);
    } else {
      // One finger is not Esc: the fire goes on.
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
      const frames = (await status(page)).frames;
      await page.waitForFunction((f) => window.zorTest.status.frames > f + 100, frames, kPatience);
      assert.equal((await status(page)).state, 'running', 'a one-finger tap ended the demo');
    }
    assert.deepEqual(errors, [], how);
    await context.close();
  }
});

// Held sideways, a phone shows the screen the whole height at 4:3 and the
// heading, description and controls beside it; a desktop's window has them
// above and below.
const kLayouts = [
  {
    name: 'a phone on its side',
    options: {viewport: {width: 844, height: 390}, deviceScaleFactor: 3, isMobile: true, hasTouch: true},
    leastHeight: 389,
    beside: true,
  },
  {
    name: 'a desktop window',
    options: {viewport: {width: 1024, height: 768}},
    leastHeight: 560,
    beside: false,
  },
];

test('the screen at 4:3 as large as the window lets it, with a heading and a description', async () => {
  for (const layout of kLayouts) {
    const {page, context, errors} = await openPage(layout.options);
    await waitForFire(page, isShippedFlame, kPatience.timeout);
    const {width: viewWidth, height: viewHeight} = layout.options.viewport;
    const box = await page.locator('#canvas').boundingBox();
    assert.ok(box.height >= layout.leastHeight, `${layout.name}: the screen is ${box.height} px high`);
    assert.ok(Math.abs(box.width * 3 - box.height * 4) <= 3,
              `${layout.name}: ${box.width}x${box.height} is not 4:3`);
    assert.ok(box.y >= 0 && box.y + box.height <= viewHeight + 0.5,
              `${layout.name}: the screen leaves the window`);
    assert.equal(await page.textContent('h1'), 'zor: a fire demo');
    assert.match(await page.textContent('#about'), /^Flames rise .* in your browser\.$/);
    for (const part of ['#intro', '#controls']) {
      const at = await page.locator(part).boundingBox();
      assert.ok(at.x >= 0 && at.x + at.width <= viewWidth + 0.5,
                `${layout.name}: ${part} is out of the window`);
      // By more than the pixel that rounding the screen to whole pixels may take.
      const overlaps = at.x < box.x + box.width - 1 && box.x < at.x + at.width - 1 &&
          at.y < box.y + box.height - 1 && box.y < at.y + at.height - 1;
      assert.ok(!overlaps, `${layout.name}: ${part} covers the screen`);
      if (layout.beside)
        assert.ok(at.x >= box.x + box.width - 1, `${layout.name}: ${part} is not beside the screen`);
    }
    assert.ok(await page.isVisible('#fullscreen'), `${layout.name}: the Fullscreen button is out of sight`);
    assert.deepEqual(errors, [], layout.name);
    await context.close();
  }
});

// Opened from disk, where the browser fetches nothing, the page runs all the
// same; served, after one visit it runs with the server gone and the
// network off.
test('the page runs opened from disk', async () => {
  const fromDisk = pathToFileURL(path.join(webDir, 'index.html')).href;
  const {page, context, errors} = await openPage(undefined, fromDisk);
  await waitForFire(page, isShippedFlame, kPatience.timeout);
  assert.equal(await page.textContent('#notice'), '');
  assert.deepEqual(errors, []);
  await context.close();
});

test('after one visit the page runs offline', async () => {
  const own = await serve(webDir, 0);
  const {page, context, errors} = await openPage(undefined, own.url);
  await waitForFire(page, isShippedFlame, kPatience.timeout);
  // The service worker has kept its copy (it takes the page once it has).
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, kPatience);
  own.server.close();
  own.server.closeAllConnections();
  await assert.rejects(fetch(own.url), 'the server is gone');
  await context.setOffline(true);
  await page.reload();
  await page.waitForFunction(
      () => window.zorTest && window.zorTest.status.state === 'running', null, kPatience);
  await waitForFire(page, isShippedFlame, kPatience.timeout);
  assert.deepEqual(errors, []);
  await context.close();
});

// In the page's fullscreen the demo ends as anywhere, and Run again is
// there, on the fullscreen screen itself, and starts it again.
test('after Esc in fullscreen, Run again is on the screen', async () => {
  for (const options of [undefined, kPhone]) {
    const {page, context, errors} = await openPage(options);
    await waitForFire(page, isShippedFlame, kPatience.timeout);
    if (options) {
      await page.tap('#fullscreen');
    } else {
      await page.click('#fullscreen');
    }
    // Ready as a user sees it: the screen full and Esc the demo's there.
    const fullscreenReady = () => window.zorTest.status.fullscreen && document.fullscreenElement !== null;
    await page.waitForFunction(fullscreenReady, null, kPatience);
    if (options) {
      await twoFingerTap(page);
    } else {
      // Where the browser keeps Esc for itself, it leaves fullscreen first:
      // then back to fullscreen, and Esc again, until one reaches the demo
      // while the screen stays full.
      for (let attempt = 0; attempt < 3; ++attempt) {
        if (!(await page.evaluate(() => !!document.fullscreenElement))) {
          await page.click('#fullscreen');
          await page.waitForFunction(fullscreenReady, null, kPatience);
        }
        await page.keyboard.press('Escape');
        await page.waitForFunction(
            () => window.zorTest.status.state === 'ended' || !document.fullscreenElement, null, kPatience);
        if ((await status(page)).state === 'ended') break;
      }
    }
    await expectClosingScreen(page);
    assert.ok(await page.evaluate(() => document.fullscreenElement !== null), 'still in fullscreen');
    assert.ok(await page.isVisible('#run-again'), 'Run again is shown');
    assert.ok(await page.evaluate(() => document.fullscreenElement.contains(document.getElementById('run-again'))),
              'Run again is inside what fills the screen');
    if (options) {
      await page.tap('#run-again');
    } else {
      await page.click('#run-again');
    }
    await page.waitForFunction(
        () => window.zorTest.status.runs === 2 && window.zorTest.status.state === 'running', null, kPatience);
    assert.ok(!(await page.isVisible('#run-again')));
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// The favicon is the fire: an icon file the browser reads, in flame colours.
test('the favicon is drawn from the fire', async () => {
  const response = await fetch(new URL('favicon.ico', pageUrl));
  assert.equal(response.status, 200);
  assert.equal(response.headers.get('content-type'), 'image/x-icon');
  const bytes = Buffer.from(await response.arrayBuffer());
  assert.equal(bytes.readUInt16LE(2), 1, 'an icon');
  const sizes = Array.from({length: bytes.readUInt16LE(4)}, (_, i) => bytes[6 + 16 * i]);
  assert.ok(sizes.includes(16) && sizes.includes(32) && sizes.every((s) => s > 0 && s <= 48), `sizes ${sizes}`);
  for (let i = 0; i < sizes.length; ++i) {
    const at = bytes.readUInt32LE(6 + 16 * i + 12);
    assert.equal(bytes.subarray(at, at + 8).toString('latin1'), '\x89PNG\r\n\x1a\n', `image ${i} is a PNG`);
  }

  const {page, context} = await openPage();
  assert.equal(await page.getAttribute('link[rel=icon]', 'href'), 'favicon.ico');
  const seen = await page.evaluate(async () => {
    const image = new Image();
    image.src = 'favicon.ico';
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const {data} = context.getImageData(0, 0, image.width, image.height);
    let lit = 0, flames = true;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] + data[i + 1] + data[i + 2] > 60) ++lit;
      flames &&= data[i] >= data[i + 1] && data[i + 1] >= data[i + 2];
    }
    return {width: image.width, lit, pixels: data.length / 4, flames};
  });
  assert.ok(seen.width >= 16, `an icon of ${seen.width}`);
  assert.ok(seen.lit > seen.pixels / 3, `only ${seen.lit} of ${seen.pixels} pixels lit`);
  assert.ok(seen.flames, "colours that are not the shipped palette's flames");
  await context.close();
});

// The PC starts at 70 frames a second; the speed control changes it while
// the demo runs, up to max (0), and hands the keys back to the demo.
test('the speed control sets the PC\'s speed, 70 at the start', async () => {
  const {page, context, errors} = await openPage();
  await page.waitForFunction(() => window.zorTest.status.frames > 0, null, kPatience);
  assert.equal((await status(page)).speed, 70);
  for (const [choice, speed] of [['5', 5], ['0', 0], ['1120', 1120]]) {
    await page.selectOption('#speed', choice);
    await page.waitForFunction((want) => window.zorTest.status.speed === want, speed, kPatience)
        .catch(async (error) => assert.fail(`${choice}: ${JSON.stringify(await status(page))} ${error}`));
  }
  assert.equal(await page.evaluate(() => document.activeElement.id), 'canvas', 'the keys are the demo\'s again');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.zorTest.status.state === 'ended', null, kPatience);
  assert.deepEqual(errors, []);
  await context.close();
});

// The canvas's pixels as one string, read once the page has drawn what the
// module last presented (it draws on the next animation frame).
async function canvasPicture(page) {
  return page.evaluate(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const canvas = document.getElementById('canvas');
    const {data} = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return Array.from(data).join(',');
  });
}

// Pause holds the PC: the screen stays as it is and no frame is drawn
// until Go on; an Esc typed while held still ends the run.
test('Pause holds the screen, Go on lets the fire rise again, Esc while paused ends the run', async () => {
  const {page, context, errors} = await openPage();
  await waitForFire(page, isShippedFlame, kPatience.timeout);
  const pauseButton = async () =>
      ({label: await page.textContent('#pause'), pressed: await page.getAttribute('#pause', 'aria-pressed')});
  assert.deepEqual(await pauseButton(), {label: 'Pause', pressed: 'false'});

  await page.click('#pause');
  await page.waitForFunction(() => window.zorTest.status.paused, null, kPatience);
  assert.deepEqual(await pauseButton(), {label: 'Go on', pressed: 'true'});
  assert.equal(await page.evaluate(() => document.activeElement.id), 'canvas', 'the keys are the demo\'s again');
  const held = {picture: await canvasPicture(page), frames: (await status(page)).frames};
  await page.waitForTimeout(1000);  // nothing may change meanwhile
  assert.equal((await status(page)).frames, held.frames, 'a frame was drawn while paused');
  assert.ok((await canvasPicture(page)) === held.picture, 'the screen changed while paused');

  await page.click('#pause');
  await page.waitForFunction(() => !window.zorTest.status.paused, null, kPatience);
  assert.deepEqual(await pauseButton(), {label: 'Pause', pressed: 'false'});
  await page.waitForFunction((f) => window.zorTest.status.frames > f + 35, held.frames, kPatience);
  assert.ok((await canvasPicture(page)) !== held.picture, 'the fire did not go on');
  await waitForFire(page, isShippedFlame, kPatience.timeout);

  await page.click('#pause');
  await page.waitForFunction(() => window.zorTest.status.paused, null, kPatience);
  await page.keyboard.press('Escape');
  await expectClosingScreen(page);
  assert.deepEqual(await pauseButton(), {label: 'Pause', pressed: 'false'});
  assert.ok(await page.isDisabled('#pause'), 'nothing to pause once the run has ended');
  assert.deepEqual(errors, []);
  await context.close();
});

// While the fire runs and nobody touches the page, only the canvas changes:
// nothing in the document is written, which would make the browser lay out
// and paint it again every frame. Paused and let go on, the Pause button
// changes and is then left alone again.
test('while the fire runs the page is not rewritten, only the canvas drawn', async () => {
  const {page, context, errors} = await openPage();
  await waitForFire(page, isShippedFlame, kPatience.timeout);
  const writesOver = (frames) => page.evaluate(async (frames) => {
    const writes = [];
    const note = (records) => {
      for (const r of records)
        writes.push(`${r.type} on ${r.target.id || r.target.parentElement?.id || r.target.nodeName}`);
    };
    const observer = new MutationObserver(note);
    observer.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
    const start = window.zorTest.status.frames;
    await new Promise((resolve) => {
      const look = () => (window.zorTest.status.frames >= start + frames ? resolve() : setTimeout(look, 20));
      look();
    });
    note(observer.takeRecords());
    observer.disconnect();
    return writes;
  }, frames);
  assert.deepEqual(await writesOver(70), [], 'the document was written while the fire ran');

  for (const paused of [true, false]) {
    await page.click('#pause');
    await page.waitForFunction((paused) => window.zorTest.status.paused === paused, paused, kPatience);
  }
  assert.equal(await page.textContent('#pause'), 'Pause');
  assert.deepEqual(await writesOver(70), [], 'the document was written after Go on');
  assert.deepEqual(errors, []);
  await context.close();
});

// PNG's CRC-32 of `bytes` (Node's own zlib.crc32 is newer than Debian 12's Node).
const kCrcTable = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = kCrcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The chunks of a PNG file, each with its type and data, once its signature
// and each chunk's CRC have been checked.
function pngChunks(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'a PNG signature');
  const chunks = [];
  for (let at = 8; at < bytes.length;) {
    const size = bytes.readUInt32BE(at);
    const type = bytes.subarray(at + 4, at + 8).toString('latin1');
    const data = bytes.subarray(at + 8, at + 8 + size);
    assert.equal(bytes.readUInt32BE(at + 8 + size), crc32(bytes.subarray(at + 4, at + 8 + size)),
                 `the CRC of ${type} at ${at}`);
    chunks.push({type, data});
    at += 12 + size;
  }
  return chunks;
}

// Record is the PC's recording key: a second press, or the run's end,
// finishes the recording, which the page offers as a download: an animated
// PNG of the frames drawn meanwhile, in the palette's colours.
const kRecordCases = [
  {name: 'Record again', finish: (page) => page.click('#record')},
  {name: 'the run\'s end', finish: (page) => page.keyboard.press('Escape')},
];

test('Record, then Record again or the run\'s end, offers an animated PNG of the frames', async () => {
  for (const {name, finish} of kRecordCases) {
    const {page, context, errors} = await openPage();
    await waitForFire(page, isShippedFlame, kPatience.timeout);
    const recordButton = async () =>
        ({label: await page.textContent('#record'), pressed: await page.getAttribute('#record', 'aria-pressed')});
    assert.deepEqual(await recordButton(), {label: 'Record', pressed: 'false'}, name);
    await page.click('#record');
    await page.waitForFunction(() => window.zorTest.status.recording, null, kPatience);
    assert.deepEqual(await recordButton(), {label: 'Stop recording', pressed: 'true'}, name);
    const {frames} = await status(page);
    await page.waitForFunction((f) => window.zorTest.status.frames > f + 30, frames, kPatience);
    const downloading = page.waitForEvent('download', kPatience);
    await finish(page);
    const download = await downloading;
    assert.equal(download.suggestedFilename(), 'zor-0001.png', name);
    await page.waitForFunction(() => !window.zorTest.status.recording, null, kPatience);
    assert.deepEqual(await recordButton(), {label: 'Record', pressed: 'false'}, name);
    const bytes = fs.readFileSync(await download.path());

    const chunks = pngChunks(bytes);
    const header = chunks[0];
    assert.equal(header.type, 'IHDR', name);
    // The recordings' own size, whatever the mode: 640x400.
    assert.deepEqual([header.data.readUInt32BE(0), header.data.readUInt32BE(4)], [640, 400], `${name}: the size`);
    const control = chunks.find((c) => c.type === 'acTL');
    assert.ok(control, `${name}: not animated`);
    const frameControls = chunks.filter((c) => c.type === 'fcTL');
    assert.equal(control.data.readUInt32BE(0), frameControls.length, `${name}: frames promised and given`);
    assert.ok(frameControls.length >= 20, `${name}: only ${frameControls.length} frames`);
    assert.equal(chunks.at(-1).type, 'IEND', name);
    // Each frame's pixels inflate (with zlib, in Node) to its rows: a
    // filter byte and the pixels, a byte each (indexed) or three (RGB).
    const pixelBytes = header.data[9] === 3 ? 1 : 3;
    const rowsSize = (width, height) => (width * pixelBytes + 1) * height;
    let fdat = rowsSize(640, 400);
    for (const chunk of chunks) {
      if (chunk.type === 'fcTL') fdat = rowsSize(chunk.data.readUInt32BE(4), chunk.data.readUInt32BE(8));
      const pixels = chunk.type === 'IDAT' ? chunk.data : chunk.type === 'fdAT' ? chunk.data.subarray(4) : null;
      if (pixels) assert.equal(zlib.inflateSync(pixels).length, fdat, `${name}: a frame's rows`);
    }

    // Chromium decodes it: the fire in the bottom band, in the palette's colours.
    const seen = await page.evaluate(async (base64) => {
      const blob = await (await fetch(`data:image/png;base64,${base64}`)).blob();
      const bitmap = await createImageBitmap(blob);
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      const {data} = context.getImageData(0, 0, bitmap.width, bitmap.height);
      const band = new Set();
      let outsideBand = 0;
      const background = data.slice(0, 3).join(',');
      for (let y = 0; y < bitmap.height; ++y) {
        for (let x = 0; x < bitmap.width; ++x) {
          const colour = data.slice((y * bitmap.width + x) * 4, (y * bitmap.width + x) * 4 + 3).join(',');
          if (colour === background) continue;
          const screenRow = Math.floor((y * 200) / bitmap.height);
          if (screenRow >= 150 && screenRow < 199) band.add(colour);
          else ++outsideBand;
        }
      }
      return {width: bitmap.width, height: bitmap.height, background, outsideBand, band: [...band].map((c) => c.split(',').map(Number))};
    }, bytes.toString('base64'));
    assert.equal(seen.width, 640, name);
    assert.equal(seen.outsideBand, 0, `${name}: flames outside the bottom band ${JSON.stringify(seen).slice(0, 400)}`);
    assert.ok(seen.band.length >= 3, `${name}: ${seen.band.length} flame colours`);
    for (const colour of seen.band) assert.ok(isShippedFlame(colour), `${name}: ${colour} is not a flame colour`);
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});
