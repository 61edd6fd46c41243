// The browser build in Debian's Chromium: the page against the headless
// program's screens. Run by tests/web/run, which starts the server and draws
// the reference screens (MOWRA_WEB_URL, MOWRA_WEB_REFERENCES; screenshots of
// the page go to MOWRA_WEB_SHOTS when it is set).
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test, before, after } = require('node:test');
const fs = require('node:fs');
const os = require('node:os');
const { execFileSync } = require('node:child_process');
const { launch, openGame, waitForScreen, differingPixels, tap } = require('./browser');
const { journeys, settings } = require('./journeys');

const url = process.env.MOWRA_WEB_URL;
const references = process.env.MOWRA_WEB_REFERENCES;
const shots = process.env.MOWRA_WEB_SHOTS;
const resultScreen = process.env.MOWRA_RESULT_SCREEN;
const reference = (name) => path.join(references, name + '.png');
const journeyUrl = (name, base = url) => base + (settings[name] ? '?' + new URLSearchParams(settings[name]) : '');

const kDesktop = { viewport: { width: 1280, height: 800 } };
const kPhone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

// Plays a journey's taps, waiting after each for the screen it leads to.
async function play(page, steps, { touch = false } = {}) {
  for (const step of steps) {
    for (const t of step.taps) await tap(page, t.x, t.y, { touch });
    const differing = await waitForScreen(page, reference(step.shot));
    assert.equal(differing, 0, `the canvas never showed ${step.shot} (last seen: ${differing} pixels differ)`);
  }
}

async function screenshot(page, name) {
  if (shots) await page.screenshot({ path: path.join(shots, name + '.png') });
}

describe('the game in the browser', () => {
  let chromium;
  before(async () => { chromium = await launch(); });
  after(async () => { await chromium.close(); });

  test('the page shows the menu, pixel for pixel the headless program\'s', async () => {
    const page = await openGame(chromium.browser, url, kDesktop);
    await play(page, journeys.menu);
    await screenshot(page, 'desktop_menu');
    assert.deepEqual(page.mowraErrors, []);
    await page.context().close();
  });

  test('the tutorial played by mouse taps ends ten to eight', async () => {
    const page = await openGame(chromium.browser, journeyUrl('tutorial'), kDesktop);
    await play(page, journeys.tutorial);
    // The result itself, drawn by the game's own code for 10 to 8 (not only
    // what the native program showed at the same point).
    const expected = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'mowra-result-')), 'result.png');
    execFileSync(resultScreen, ['10', '8', expected]);
    assert.equal(await differingPixels(page, expected), 0, 'the tutorial ends with 10 to 8 on the result screen');
    fs.rmSync(path.dirname(expected), { recursive: true, force: true });
    await screenshot(page, 'desktop_tutorial_result');
    assert.deepEqual(page.mowraErrors, []);
    await page.context().close();
  });

  test('a level-1 move played with a finger on a phone-sized page', async () => {
    const page = await openGame(chromium.browser, url, kPhone);
    await play(page, journeys.level1, { touch: true });
    await screenshot(page, 'phone_level1');
    // The page does not scroll or zoom under the finger.
    assert.deepEqual(await page.evaluate(() => [window.scrollX, window.scrollY, visualViewport.scale]), [0, 0, 1]);
    assert.deepEqual(page.mowraErrors, []);
    await page.context().close();
  });

  test('a browser without WebAssembly is told so', async () => {
    const context = await chromium.browser.newContext(kDesktop);
    const page = await context.newPage();
    await page.addInitScript(() => { delete window.WebAssembly; });
    await page.goto(url);
    const card = page.locator('#card-text');
    await card.waitFor({ state: 'visible' });
    assert.match(await card.textContent(), /cannot run Mowra: it needs WebAssembly/);
    assert.equal(await page.locator('#card-bar').isVisible(), false);
    await context.close();
  });
});

// A phone on the same network opens the page by a name over plain HTTP: not
// a secure context, so no cross-origin isolation; the game runs all the same.
describe('the game from another origin', () => {
  let chromium;
  const lanUrl = url.replace('127.0.0.1', 'mowra.lan');
  before(async () => { chromium = await launch(['--host-resolver-rules=MAP mowra.lan 127.0.0.1']); });
  after(async () => { await chromium.close(); });

  test('a page from http://mowra.lan reaches the menu and plays a move', async () => {
    const page = await openGame(chromium.browser, lanUrl, kPhone);
    assert.deepEqual(await page.evaluate(() => [location.hostname, window.isSecureContext, window.crossOriginIsolated]),
                     ['mowra.lan', false, false]);
    await play(page, journeys.level1, { touch: true });
    assert.deepEqual(page.mowraErrors, []);
    await page.context().close();
  });
});
