// The browser build in Debian's Chromium: the page against the headless
// program's screens. Run by tests/web/run, which starts the server and draws
// the reference screens (MOWRA_WEB_URL, MOWRA_WEB_REFERENCES; screenshots of
// the page go to MOWRA_WEB_SHOTS when it is set).
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test, before, after } = require('node:test');
const { launch, openGame, waitForScreen, differingPixels, tap } = require('./browser');
const { journeys } = require('./journeys');

const url = process.env.MOWRA_WEB_URL;
const references = process.env.MOWRA_WEB_REFERENCES;
const shots = process.env.MOWRA_WEB_SHOTS;
const reference = (name) => path.join(references, name + '.png');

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
    assert.equal(await page.evaluate(() => window.crossOriginIsolated), true);
    await play(page, journeys.menu);
    await screenshot(page, 'desktop_menu');
    assert.deepEqual(page.mowraErrors, []);
    await page.context().close();
  });

  test('the tutorial played by mouse taps ends ten to eight', async () => {
    const page = await openGame(chromium.browser, url, kDesktop);
    await play(page, journeys.tutorial);
    assert.equal(await differingPixels(page, reference('tutorial_result')), 0);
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

  test('a browser that cannot run threads is told so', async () => {
    const context = await chromium.browser.newContext(kDesktop);
    const page = await context.newPage();
    // The same files without the isolation headers: no SharedArrayBuffer.
    await page.route('**/*', async (route) => {
      const response = await route.fetch();
      const headers = { ...response.headers() };
      delete headers['cross-origin-opener-policy'];
      delete headers['cross-origin-embedder-policy'];
      await route.fulfill({ response, headers });
    });
    await page.goto(url);
    const message = page.locator('#message');
    await message.waitFor({ state: 'visible' });
    assert.match(await message.textContent(), /cannot run Mowra: it needs WebAssembly with threads/);
    assert.equal(await page.locator('#loading').isVisible(), false);
    await context.close();
  });
});
