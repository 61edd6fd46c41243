// Debian's Chromium driven by Playwright (playwright-core: no browser of its
// own), and what the tests read off the game's canvas.
'use strict';
const fs = require('fs');
const { chromium } = require('playwright-core');

const kChromium = process.env.MOWRA_CHROMIUM || '/usr/bin/chromium';
const kScreen = { width: 240, height: 320 };
const kSwitches = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                   '--disable-component-update', '--disable-sync'];

// A browser with a fresh profile (Playwright's own temporary one); `args`
// are more command-line switches.
async function launch(args = []) {
  const browser = await chromium.launch({
    executablePath: kChromium,
    headless: true,
    args: [...kSwitches, ...args],
  });
  return { browser, close: () => browser.close() };
}

// A browser on a profile of its own in `dir` (not incognito): its one context.
function launchProfile(dir, args = []) {
  return chromium.launchPersistentContext(dir, {
    executablePath: kChromium,
    headless: true,
    args: [...kSwitches, ...args],
  });
}

// Opens the game's page and waits for its first painted frame. Errors on the
// page are collected in page.mowraErrors.
async function openGame(browser, url, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  const page = await context.newPage();
  page.mowraErrors = [];
  page.on('pageerror', (error) => page.mowraErrors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') page.mowraErrors.push(message.text()); });
  await page.goto(url);
  await page.waitForFunction(() => window.mowraFigures && window.mowraFigures.firstFrame !== null, null,
                             { timeout: 60000 });
  return page;
}

// Pixels of the canvas that differ from a PNG (the headless program's shot),
// both as RGB; -1 when the sizes differ. The PNG is decoded by the browser
// without colour management.
async function differingPixels(page, pngFile) {
  const png = fs.readFileSync(pngFile).toString('base64');
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
                                           { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = document.getElementById('screen');
    if (bitmap.width !== canvas.width || bitmap.height !== canvas.height) return -1;
    const scratch = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = scratch.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const expected = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const shown = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let differing = 0;
    for (let i = 0; i < shown.length; i += 4) {
      if (shown[i] !== expected[i] || shown[i + 1] !== expected[i + 1] || shown[i + 2] !== expected[i + 2]) differing++;
    }
    return differing;
  }, png);
}

// Waits until the canvas shows exactly the picture in `pngFile`: the event a
// step of a test waits for. Resolves to the last count of differing pixels.
async function waitForScreen(page, pngFile, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  let differing;
  for (;;) {
    differing = await differingPixels(page, pngFile);
    if (differing === 0 || Date.now() > end) return differing;
    await page.waitForFunction((seen) => window.mowraFigures.framesPainted !== seen, await framesPainted(page),
                               { timeout: Math.max(1, end - Date.now()) }).catch(() => {});
  }
}

function framesPainted(page) {
  return page.evaluate(() => window.mowraFigures.framesPainted);
}

// The page coordinates of a screen pixel's centre (the canvas is scaled).
async function pagePoint(page, x, y) {
  const box = await page.locator('#screen').boundingBox();
  return { x: box.x + (x + 0.5) * box.width / kScreen.width, y: box.y + (y + 0.5) * box.height / kScreen.height };
}

// A tap at screen pixel (x, y): mouse press and release, or a finger.
async function tap(page, x, y, { touch = false } = {}) {
  const p = await pagePoint(page, x, y);
  if (touch) {
    await page.touchscreen.tap(p.x, p.y);
  } else {
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.up();
  }
}

module.exports = { launch, launchProfile, openGame, differingPixels, waitForScreen, tap, pagePoint, kScreen };
