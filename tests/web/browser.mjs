// Starting the system's Chromium for the page's tests and benchmark: the
// chromium found on PATH (or ZOR_CHROMIUM), never a downloaded browser, with
// a fresh profile and no background traffic.
import fs from 'node:fs';
import path from 'node:path';

// The full path of the browser to drive, or null when there is none.
export function findChromium() {
  if (process.env.ZOR_CHROMIUM) return process.env.ZOR_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
      }
    }
  }
  return null;
}

// Headless, through playwright-core's `chromium`; Playwright itself passes
// --no-sandbox and a new empty profile directory.
export function launchChromium(chromium, executablePath) {
  return chromium.launch({
    executablePath,
    headless: true,
    args: [
      '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'
    ],
  });
}
