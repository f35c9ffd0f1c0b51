// The page around the demo: creates one module instance per run with the
// current palette as zor.pal, hands it the keys typed on the canvas, draws
// what it presents, and restarts it with a palette the user chooses or drops.
'use strict';

(() => {
  const kAspectWidth = 320, kAspectHeight = 240;  // the screen's 4:3 shape
  const kMaxQueuedKeys = 64;

  const canvas = document.getElementById('canvas');
  const context = canvas.getContext('2d');
  const screenBox = document.getElementById('screen');
  const fileInput = document.getElementById('palette-file');
  const fullscreenButton = document.getElementById('fullscreen');
  const runAgainButton = document.getElementById('run-again');
  const notice = document.getElementById('notice');
  const speedSelect = document.getElementById('speed');
  const pauseButton = document.getElementById('pause');
  const recordButton = document.getElementById('record');
  // Where a run's recordings are made, in its module's memory.
  const kRecordingFolder = '/recordings';

  const keys = [];     // key events the running instance has not taken yet
  let run = null;      // the current run: {stop, done, ended, module}
  let palette = null;  // the bytes the next run gets as zor.pal
  let restarts = Promise.resolve();
  let pausePresses = 0;  // presses of Pause the running instance has not taken yet
  let recordPresses = 0;  // and of Record
  let recordingsOffered = 0;  // downloads so far, which number them

  // What the page's tests read: the run's state, its blit and key counts,
  // the frame rate of its loop, the PC's speed (0: max), and the fonts the
  // screen is drawn with; `fullscreen` is true once the screen fills the
  // display and Esc is the demo's there (where the browser lets the page
  // keep it); `paused` is true while the PC is held, `recording` while its
  // recording light is on.
  const status = {
    state: 'loading',
    runs: 0,
    frames: 0,
    keys: 0,
    fps: 0,
    speed: 0,
    error: '',
    fullscreen: false,
    paused: false,
    recording: false
  };
  window.zorTest = {
    status,
    font(height) {
      const module = run && run.module;
      if (!module) return null;
      const at = height === 8 ? module._ZorWebFont8x8() : module._ZorWebFont8x16();
      return Array.from(module.HEAPU8.subarray(at, at + 256 * height));
    },
  };

  // The largest 4:3 size that fits, in whole device pixels; the pixels stay
  // sharp (nearest neighbour) at any size.
  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const width = screenBox.clientWidth * ratio, height = screenBox.clientHeight * ratio;
    const fit = Math.min(width / kAspectWidth, height / kAspectHeight);
    canvas.style.width = `${Math.floor(kAspectWidth * fit) / ratio}px`;
    canvas.style.height = `${Math.floor(kAspectHeight * fit) / ratio}px`;
  }

  // The picture, drawn once a display refresh: the rows that the presents
  // since the last drawing changed, read where the module keeps its pixels.
  // The canvas has the picture's own size, which CSS scales. Presents made
  // while the loop runs from a refresh (see waitForRefresh) are drawn as it
  // waits again, in time for that refresh; others at the next refresh.
  let image = null;    // over the running module's pixels
  let imageAddress = 0;
  let firstRow = 0, endRow = 0;  // the rows not drawn yet
  let drawRequested = false;     // an animation frame will draw them
  let inRefresh = false;         // the loop runs from a refresh's callback
  function drawPicture() {
    if (endRow > firstRow) context.putImageData(image, 0, 0, 0, firstRow, image.width, endRow - firstRow);
    firstRow = endRow = 0;
  }
  function drawAtRefresh() {
    drawRequested = false;
    drawPicture();
  }
  function presentPicture(buffer, address, width, height, first, end) {
    if (!image || image.data.buffer !== buffer || imageAddress !== address || image.width !== width ||
        image.height !== height) {
      image = new ImageData(new Uint8ClampedArray(buffer, address, width * height * 4), width, height);
      imageAddress = address;
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      // A new run's first picture, or a new mode's, replaces the last at once.
      firstRow = 0;
      endRow = height;
      drawPicture();
      return;
    }
    if (end <= first) return;
    firstRow = endRow > firstRow ? Math.min(firstRow, first) : first;
    endRow = Math.max(endRow, end);
    if (!drawRequested && !inRefresh) {
      drawRequested = true;
      requestAnimationFrame(drawAtRefresh);
    }
  }

  // Frame rate of the loop over the last second or so, from the blit count:
  // the presents' times and counts in a ring, which no present allocates in.
  const kRateSamples = 256;  // more than a second's presents
  const sampleTimes = new Float64Array(kRateSamples), sampleFrames = new Float64Array(kRateSamples);
  let oldestSample = 0, samples = 0;
  function countFrames(frames) {
    const now = performance.now();
    if (samples === kRateSamples) {
      oldestSample = (oldestSample + 1) % kRateSamples;
      --samples;
    }
    const at = (oldestSample + samples++) % kRateSamples;
    sampleTimes[at] = now;
    sampleFrames[at] = frames;
    while (samples > 2 && now - sampleTimes[oldestSample] > 1000) {
      oldestSample = (oldestSample + 1) % kRateSamples;
      --samples;
    }
    const since = sampleTimes[oldestSample];
    if (now > since) status.fps = ((frames - sampleFrames[oldestSample]) * 1000) / (now - since);
    status.frames = frames;
  }

  // The loop's waits, each of which first draws what it presented from a
  // refresh. A wait for the next refresh comes back in its animation-frame
  // callbacks; the loop then steps the frames due by then and draws them
  // before it waits again: one wake-up a refresh for both. A hidden page
  // has no refreshes: there the wait is a timer, and one under way as the
  // page is hidden ends at once.
  let refreshWaiting = null;  // what resolves the loop's wait for a refresh
  function leaveRefresh() {
    if (!inRefresh) return;
    inRefresh = false;
    drawPicture();
  }
  function waitForRefresh(hiddenMs) {
    leaveRefresh();
    return new Promise((resolve) => {
      if (document.hidden) {
        setTimeout(resolve, hiddenMs);
        return;
      }
      refreshWaiting = resolve;
      requestAnimationFrame(() => {
        if (refreshWaiting !== resolve) return;
        refreshWaiting = null;
        inRefresh = true;
        resolve();
      });
    });
  }
  document.addEventListener('visibilitychange', () => {
    const resolve = refreshWaiting;
    if (!document.hidden || !resolve) return;
    refreshWaiting = null;
    resolve();
  });
  function sleep(ms) {
    leaveRefresh();
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  // A yield to the browser that returns as soon as it has run: a message
  // through a channel of the page's own (a timer would wait at least 4 ms).
  const yieldChannel = new MessageChannel();
  const yieldsWaiting = [];
  yieldChannel.port1.onmessage = () => yieldsWaiting.shift()();
  function yieldToBrowser() {
    leaveRefresh();
    return new Promise((resolve) => {
      yieldsWaiting.push(resolve);
      yieldChannel.port2.postMessage(null);
    });
  }

  // The Pause button says what a press does: "Pause" while the PC runs, "Go
  // on" while it is held.
  // Each is told the state at every yield of the loop; the buttons are
  // written only when it changes, since a write makes the browser lay out
  // and paint the page again.
  let pausedShown = false, recordingShown = false;  // as the page's buttons have it
  function showPaused(paused) {
    status.paused = paused;
    if (paused === pausedShown) return;
    pausedShown = paused;
    pauseButton.textContent = paused ? 'Go on' : 'Pause';
    pauseButton.setAttribute('aria-pressed', String(paused));
  }

  function showRecording(recording) {
    status.recording = recording;
    if (recording === recordingShown) return;
    recordingShown = recording;
    recordButton.textContent = recording ? 'Stop recording' : 'Record';
    recordButton.setAttribute('aria-pressed', String(recording));
  }

  // Offers each recording the run has finished as a download (zor-0001.png
  // and on, numbered across runs), and lets go of its memory.
  function offerRecordings(fs) {
    let names = [];
    try {
      names = fs.readdir(kRecordingFolder);
    } catch (error) {
      return;
    }
    for (const name of names.filter((n) => /^zor-\d+\.png$/.test(n)).sort()) {
      const path = `${kRecordingFolder}/${name}`;
      const bytes = fs.readFile(path);
      fs.unlink(path);
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], {type: 'image/apng'}));
      link.download = `zor-${String(++recordingsOffered).padStart(4, '0')}.png`;
      document.body.append(link);
      link.click();
      link.remove();
      // Let go once the browser has surely taken the download.
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }
  }

  function startRun() {
    const thisRun = {stop: false, done: false, module: null};
    thisRun.ended = new Promise((resolve) => {
      thisRun.finish = () => {
        thisRun.done = true;
        resolve();
      };
    });
    run = thisRun;
    keys.length = 0;
    pausePresses = recordPresses = 0;
    showPaused(false);
    showRecording(false);
    pauseButton.disabled = recordButton.disabled = false;
    samples = 0;
    inRefresh = false;
    runAgainButton.hidden = true;
    escButton.hidden = !touchScreen;
    Object.assign(status, {state: 'running', frames: 0, keys: 0, fps: 0, error: ''});
    status.runs += 1;
    const current = () => run === thisRun;

    createZor({
      preRun: [(module) => {
        module.FS.writeFile('zor.pal', palette);
        module.FS.mkdir(kRecordingFolder);
        thisRun.fs = module.FS;
      }],
      print: () => {},
      // The demo's own lines on standard error ("zor: ..." saying why it
      // failed or fell back) go to the notice area; anything else to the console.
      printErr: (text) => {
        if (text.startsWith('zor: recording saved as ')) {
          return;  // offered as a download instead
        } else if (!text.startsWith('zor: ')) {
          console.warn(text);
        } else if (current()) {
          notice.textContent += (notice.textContent ? '\n' : '') + text;
        }
      },
      zorPresent(buffer, address, width, height, first, end, frames, keysTaken, speed) {
        if (!current()) return;
        presentPicture(buffer, address, width, height, first, end);
        countFrames(frames);
        status.keys = keysTaken;
        status.speed = speed;
      },
      zorSpeed: () => Number(speedSelect.value),
      zorTakeKey: () => (current() ? keys.shift() : undefined),
      zorStopRequested: () => thisRun.stop,
      zorYield: yieldToBrowser,
      zorSleep: sleep,
      zorWaitForRefresh: waitForRefresh,
      zorTakePausePresses() {
        if (!current()) return 0;
        const presses = pausePresses;
        pausePresses = 0;
        return presses;
      },
      zorTakeRecordPresses() {
        if (!current()) return 0;
        const presses = recordPresses;
        recordPresses = 0;
        return presses;
      },
      zorShowState(paused, recording) {
        if (!current()) return;
        showPaused(paused !== 0);
        // The light goes out once the recording is finished.
        if (status.recording && recording === 0) offerRecordings(thisRun.fs);
        showRecording(recording !== 0);
      },
      zorRunEnded() {
        // The run's end finished any recording under way.
        if (thisRun.fs) offerRecordings(thisRun.fs);
        if (current()) {
          showRecording(false);
          showPaused(false);
          pauseButton.disabled = recordButton.disabled = true;
          drawPicture();  // the last picture is there as the run ends
          status.state = 'ended';
          runAgainButton.hidden = false;
          escButton.hidden = true;  // nothing left to end
        }
        thisRun.finish();
      },
      onAbort(what) {
        if (current()) {
          status.state = 'failed';
          status.error = String(what);
          notice.textContent = 'The demo stopped unexpectedly.';
          runAgainButton.hidden = false;
        }
        thisRun.finish();
      },
    })
        .then(
            (module) => {
              thisRun.module = module;
            },
            (error) => {
              if (current()) {
                status.state = 'failed';
                status.error = String(error);
                notice.textContent = 'The demo could not be started.';
                runAgainButton.hidden = false;
              }
              thisRun.finish();
            });
  }

  // Ends the running instance, if any, and starts a new one with `bytes`
  // (or the current palette) as zor.pal.
  function restart(bytes) {
    restarts = restarts.then(async () => {
      if (bytes) palette = bytes;
      if (run && !run.done) {
        run.stop = true;
        await run.ended;
      }
      notice.textContent = '';
      startRun();
      canvas.focus();
    });
  }

  async function usePaletteFile(file) {
    restart(new Uint8Array(await file.arrayBuffer()));
  }

  // The demo has the keyboard wherever the focus is on the page while it
  // runs, so that a key pressed on a button (Fullscreen, say, while the
  // screen is still filling) reaches it all the same. Controls that take
  // typing themselves (the Speed list, the file chooser) keep their keys,
  // and so does the browser its own shortcuts.
  function typesItself(element) {
    return element instanceof HTMLInputElement || element instanceof HTMLSelectElement ||
        element instanceof HTMLTextAreaElement ||
        (element instanceof HTMLElement && element.isContentEditable);
  }
  document.addEventListener('keydown', (event) => {
    if (event.isComposing || !run || run.done || typesItself(event.target)) return;
    keys.push(
        {key: event.key, code: event.code, ctrl: event.ctrlKey, alt: event.altKey, shift: event.shiftKey});
    if (keys.length > kMaxQueuedKeys) keys.shift();
    const shortcut = event.ctrlKey || event.altKey || event.metaKey || /^F\d+$/.test(event.key);
    if (!shortcut) event.preventDefault();
  });
  canvas.addEventListener('pointerdown', () => canvas.focus());

  // On a touch screen there is no Esc key: the Esc button, or a tap with two
  // fingers on the screen, sends one.
  function sendEscape() {
    keys.push({key: 'Escape', code: 'Escape', ctrl: false, alt: false, shift: false});
    if (keys.length > kMaxQueuedKeys) keys.shift();
  }
  const touchScreen = navigator.maxTouchPoints > 0 || window.matchMedia('(pointer: coarse)').matches;
  const escButton = document.getElementById('esc');
  if (touchScreen) {
    escButton.hidden = false;
    document.getElementById('end-help').textContent =
        'Esc ends the demo: tap the Esc button, or tap the screen with two fingers.';
    document.getElementById('drop-help').textContent = '';
  }
  escButton.addEventListener('click', () => {
    sendEscape();
    canvas.focus();
  });
  // A tap: two fingers down together and up again soon, without moving far.
  const kTapMilliseconds = 500, kTapTravel = 24;
  let tap = null;
  screenBox.addEventListener('touchstart', (event) => {
    if (event.touches.length === 2) {
      tap = {start: event.timeStamp, points: Array.from(event.touches, (t) => [t.clientX, t.clientY])};
      event.preventDefault();
    } else if (event.touches.length > 2) {
      tap = null;
    }
  }, {passive: false});
  screenBox.addEventListener('touchmove', (event) => {
    if (!tap) return;
    for (const t of event.touches) {
      const moved = tap.points.every(([x, y]) => Math.hypot(t.clientX - x, t.clientY - y) > kTapTravel);
      if (moved) tap = null;
      if (!tap) return;
    }
  });
  screenBox.addEventListener('touchend', (event) => {
    if (!tap || event.touches.length > 0) return;
    if (event.timeStamp - tap.start <= kTapMilliseconds) sendEscape();
    tap = null;
  });
  screenBox.addEventListener('touchcancel', () => {
    tap = null;
  });

  fileInput.addEventListener('change', () => {
    const file = fileInput.files[0];
    fileInput.value = '';
    if (file) usePaletteFile(file);
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (file) usePaletteFile(file);
  });

  runAgainButton.addEventListener('click', () => restart(null));
  // Pause holds the PC and a second press lets it go on; the label follows
  // what the PC says, which an Esc while held also lets go on.
  pauseButton.addEventListener('click', () => {
    if (run && !run.done) ++pausePresses;
    canvas.focus();
  });
  // Record starts a recording of the run, as the PC's recording key does,
  // and a second press finishes it and offers it as a download.
  recordButton.addEventListener('click', () => {
    if (run && !run.done) ++recordPresses;
    canvas.focus();
  });
  // The keys go back to the demo once a speed is chosen.
  speedSelect.addEventListener('change', () => canvas.focus());

  // Esc belongs to the demo. In fullscreen the Keyboard Lock API keeps it
  // for the page where the browser has it; elsewhere Esc leaves fullscreen.
  const canLockEscape = !!(navigator.keyboard && navigator.keyboard.lock);
  document.getElementById('fullscreen-help').textContent = touchScreen ?
      'In fullscreen a two-finger tap ends the demo, and Run again starts it again.' :
      canLockEscape ?
      'In fullscreen Esc still goes to the demo: press and hold Esc to leave fullscreen.' :
      'In fullscreen this browser keeps Esc for itself: Esc leaves fullscreen, ' +
          'and a second Esc ends the demo.';
  fullscreenButton.addEventListener('click', async () => {
    canvas.focus();
    try {
      if (document.fullscreenElement) {
        await document.exitFullscreen();
      } else {
        await screenBox.requestFullscreen();
        if (canLockEscape) await navigator.keyboard.lock(['Escape']);
        status.fullscreen = document.fullscreenElement === screenBox;
      }
    } catch (error) {
      notice.textContent = `Fullscreen is not available: ${error.message}`;
    }
  });
  document.addEventListener('fullscreenchange', () => {
    if (document.fullscreenElement) return;
    status.fullscreen = false;
    if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
  });

  new ResizeObserver(fitCanvas).observe(screenBox);
  window.addEventListener('resize', fitCanvas);
  fitCanvas();

  // The page works as it is opened, from disk as well as from a server: the
  // module and the palette come in scripts, which need no fetch. Served, a
  // service worker keeps the page for offline use.
  palette = window.zorShippedPalette;
  startRun();
  canvas.focus();
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('sw.js').catch((error) => console.warn(`no offline copy: ${error}`));
  }
})();
