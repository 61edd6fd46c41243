// The page as a web app: a cancelled touch, loading with its failures and
// retries, leaving and playing again, installing, starting offline and
// updating. Run by tests/web/run (MOWRA_WEB_URL, MOWRA_WEB_REFERENCES;
// MOWRA_WEB_SITE is the built site, MOWRA_SERVER the game server, for a
// copy served on its own; screenshots go to MOWRA_WEB_SHOTS when set).
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { spawn, execFileSync } = require('node:child_process');
const { describe, test, before, after } = require('node:test');
const { launch, launchProfile, openGame, waitForScreen, differingPixels, tap, pagePoint } = require('./browser');
const { journeys, at, row, kLevel1 } = require('./journeys');

const url = process.env.MOWRA_WEB_URL;
const references = process.env.MOWRA_WEB_REFERENCES;
const shots = process.env.MOWRA_WEB_SHOTS;
const reference = (name) => path.join(references, name + '.png');
const kDesktop = { viewport: { width: 1280, height: 800 } };
const kPhone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const kPhoneLandscape = { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const kQuit = at(150, 91);
const kOnline = at(55, 215);
const kGameFiles = ['mowra.js', 'mowra.wasm', 'sc1_data.pak', 'sc1_ftdat.pak', 'sc1_reg.pak', 'sc1_tut.pak'];

async function screenshot(page, name) {
  if (shots) await page.screenshot({ path: path.join(shots, name + '.png') });
}

async function expectScreen(page, name) {
  assert.equal(await waitForScreen(page, reference(name)), 0, `the canvas shows ${name}`);
}

// The requests a context makes over the network (not answered by the
// service worker), by path, with the bytes that came.
function countRequests(context) {
  const seen = { byPath: {}, bytes: 0, pending: [] };
  context.on('requestfinished', (request) => seen.pending.push((async () => {
    const response = await request.response();
    if (!response || response.fromServiceWorker()) return;
    const { pathname } = new URL(request.url());
    seen.byPath[pathname] = (seen.byPath[pathname] || 0) + 1;
    const sizes = await request.sizes();
    seen.bytes += sizes.responseHeadersSize + sizes.responseBodySize;
  })().catch(() => {})));
  seen.settle = () => Promise.all(seen.pending);
  return seen;
}

// A finger put on screen pixel (x, y), then taken over by the phone.
async function cancelledTouch(page, x, y, heldMs) {
  const cdp = await page.context().newCDPSession(page);
  const p = await pagePoint(page, x, y);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: p.x, y: p.y }] });
  await page.waitForTimeout(heldMs);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] });
  await cdp.detach();
}

describe('the page as a web app', () => {
  let chromium;
  before(async () => { chromium = await launch(); });
  after(async () => { await chromium.close(); });

  test('a cancelled touch chooses nothing, early or held', async () => {
    const page = await openGame(chromium.browser, url, kPhone);
    await expectScreen(page, 'menu');
    // The phone takes over a touch on Level 1 at once (the notification shade).
    await cancelledTouch(page, kLevel1.x, kLevel1.y, 100);
    await page.waitForTimeout(1500);
    assert.equal(await differingPixels(page, reference('menu')), 0, 'the menu is still shown');
    await tap(page, kLevel1.x, kLevel1.y, { touch: true });
    await expectScreen(page, 'level1_board');
    // A finger held on a row, then taken over: the row is not played.
    await cancelledTouch(page, row(2).x, row(2).y, 800);
    await page.waitForTimeout(2500);
    assert.equal(await differingPixels(page, reference('level1_board')), 0, 'the board is as it was');
    await tap(page, row(2).x, row(2).y, { touch: true });
    await expectScreen(page, 'level1_moved');
    await page.context().close();
  });

  test('the screen takes the window by whole device pixels, with a help line for the device', async () => {
    for (const [name, options, factor, words] of [['phone_portrait', kPhone, 4, /Tap the game with your finger/],
                                                  ['phone_landscape', kPhoneLandscape, 3, /Tap the game with your finger/],
                                                  ['desktop', kDesktop, 2, /Click on the game with the mouse/]]) {
      const page = await openGame(chromium.browser, url, options);
      await expectScreen(page, 'menu');
      const box = await page.locator('#screen').boundingBox();
      const ratio = options.deviceScaleFactor || 1;
      assert.deepEqual([Math.round(box.width * ratio), Math.round(box.height * ratio)], [240 * factor, 320 * factor], name);
      const help = await page.locator('#help').textContent();
      assert.match(help, words);
      assert.doesNotMatch(help, /F1|Return|arrow/i, 'no keys the menu and the board ignore');
      await screenshot(page, name);
      await page.context().close();
    }
  });

  test('a file that fails names itself and loads on Retry, each file fetched once', async () => {
    const context = await chromium.browser.newContext(kDesktop);
    const page = await context.newPage();
    const seen = countRequests(context);
    let fail = true;
    await page.route(/\/sc1_tut(\.[0-9a-f]+)?\.pak$/, (route) => (fail ? route.fulfill({ status: 503, body: 'busy' }) : route.continue()));
    await page.goto(url);
    const card = page.locator('#card');
    await page.locator('#card-button', { hasText: 'Retry' }).waitFor({ state: 'visible' });
    assert.match(await card.textContent(), /Could not load sc1_tut\.pak: the server answered 503/);
    await screenshot(page, 'failed_load');
    fail = false;
    await page.locator('#card-button').click();
    await page.waitForFunction(() => window.mowraFigures.firstFrame !== null, null, { timeout: 60000 });
    await expectScreen(page, 'menu');
    await seen.settle();
    const byName = {};  // by logical name: files.json may give the files hashed names
    for (const [file, count] of Object.entries(seen.byPath)) {
      const name = file.slice(1).replace(/\.[0-9a-f]{10}\./, '.');
      byName[name] = (byName[name] || 0) + count;
    }
    for (const name of kGameFiles) {
      assert.equal(byName[name], name === 'sc1_tut.pak' ? 2 : 1, `${name} fetched once (twice when it failed)`);
    }
    await context.close();
  });

  test('the game\'s own start-up complaint is shown, not a status', async () => {
    const page = await (await chromium.browser.newContext(kDesktop)).newPage();
    await page.goto(url + '?MOWRA_PIXEL_FORMAT=999');
    await page.locator('#card-button', { hasText: 'Play again' }).waitFor({ state: 'visible' });
    const text = await page.locator('#card-text').textContent();
    assert.match(text, /MOWRA_PIXEL_FORMAT/);
    assert.doesNotMatch(text, /status/);
    await page.context().close();
  });

  test('leaving a match asks first; Quit leads to Play again, which downloads nothing', async () => {
    const context = await chromium.browser.newContext(kDesktop);
    const seen = countRequests(context);
    const game = await context.newPage();
    await game.goto(url);
    await game.waitForFunction(() => window.mowraFigures.firstFrame !== null, null, { timeout: 60000 });
    await expectScreen(game, 'menu');
    // On the menu the page may be left without a word.
    const dialogs = [];
    context.on('dialog', (dialog) => { dialogs.push(dialog.type()); dialog.dismiss(); });
    await tap(game, kLevel1.x, kLevel1.y);
    await expectScreen(game, 'level1_board');
    await game.close({ runBeforeUnload: true });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(dialogs, ['beforeunload'], 'leaving a match asks');
    assert.equal(game.isClosed(), false, 'the player chose to stay');

    // Quit from the menu (the computer's match is left with the board's exit first).
    const again = await context.newPage();
    await again.goto(url);
    await again.waitForFunction(() => window.mowraFigures.firstFrame !== null, null, { timeout: 60000 });
    await expectScreen(again, 'menu');
    await seen.settle();
    const before = { ...seen.byPath };
    await tap(again, kQuit.x, kQuit.y);
    const playAgain = again.locator('#card-button', { hasText: 'Play again' });
    await playAgain.waitFor({ state: 'visible' });
    await screenshot(again, 'start_card_after_quit');
    await playAgain.click();
    await again.waitForFunction(() => window.mowraFigures.starts === 2, null, { timeout: 30000 });
    await expectScreen(again, 'menu');
    await seen.settle();
    assert.deepEqual(seen.byPath, before, 'Play again fetched nothing');
    const closed = again.waitForEvent('close', { timeout: 10000 });
    await again.close({ runBeforeUnload: true });
    await closed;
    assert.deepEqual(dialogs, ['beforeunload'], 'the menu is left without a question');
    await context.close();
  });

  test('the manifest passes Chromium\'s installability check', async () => {
    // Not in an incognito context (which never installs): a profile of its own.
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'mowra-profile-'));
    const context = await launchProfile(profile);
    try {
      const page = context.pages()[0] || await context.newPage();
      await page.goto(url);
      await page.waitForFunction(() => window.mowraFigures.firstFrame !== null, null, { timeout: 60000 });
      await page.evaluate(() => navigator.serviceWorker.ready);
      const cdp = await context.newCDPSession(page);
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, []);
      const manifest = await cdp.send('Page.getAppManifest');
      assert.deepEqual(manifest.errors, []);
    } finally {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
  });

  test('after one visit the game starts offline and plays against the computer; Online says it needs the server', async () => {
    const context = await chromium.browser.newContext(kDesktop);
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.mowraFigures.firstFrame !== null, null, { timeout: 60000 });
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 10000 });
    // A reload comes from the worker: each file once at most, and little over the network.
    const seen = countRequests(context);
    await page.reload();
    await page.waitForFunction(() => window.mowraFigures.firstFrame !== null, null, { timeout: 60000 });
    await expectScreen(page, 'menu');
    await page.waitForTimeout(500);
    await seen.settle();
    assert.ok(seen.bytes < 50 * 1024, `a reload took ${seen.bytes} bytes over the network`);
    for (const [file, count] of Object.entries(seen.byPath)) assert.ok(count <= 1, `${file} fetched ${count} times`);

    await context.setOffline(true);
    await page.reload();
    await page.waitForFunction(() => window.mowraFigures.firstFrame !== null, null, { timeout: 60000 });
    await play(page, journeys.level1);
    await page.reload();
    await page.waitForFunction(() => window.mowraFigures.firstFrame !== null, null, { timeout: 60000 });
    await expectScreen(page, 'menu');
    await tap(page, kOnline.x, kOnline.y);
    await page.locator('#message').waitFor({ state: 'visible', timeout: 30000 });
    assert.match(await page.locator('#message').textContent(), /Online play needs the game server/);
    await context.close();
  });

  test('a new build served is taken up by the next loads', async () => {
    const site = fs.mkdtempSync(path.join(os.tmpdir(), 'mowra-update-'));
    // Times kept: the copies are older than what the next build writes.
    fs.cpSync(process.env.MOWRA_WEB_SITE, site, { recursive: true, preserveTimestamps: true });
    const server = await serve(site);
    try {
      const context = await chromium.browser.newContext(kDesktop);
      const page = await context.newPage();
      await page.goto(server.url);
      await page.waitForFunction(() => window.mowraFigures.firstFrame !== null, null, { timeout: 60000 });
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 10000 });
      // The next build: another page script, so another worker, published
      // as the build does (its compressed copies made anew).
      fs.appendFileSync(path.join(site, 'page.js'), '\nwindow.mowraBuildMark = "next";\n');
      const web = path.join(__dirname, '..', '..', 'web');
      execFileSync('cmake', [`-DSITE=${site}`, `-DSOURCE=${path.join(web, 'sw.js')}`, '-P', path.join(web, 'stamp_worker.cmake')]);
      const brotli = fs.existsSync('/usr/bin/brotli') ? ['-DBROTLI=/usr/bin/brotli'] : [];
      execFileSync('cmake', [`-DSITE=${site}`, ...brotli, '-P', path.join(web, 'publish_site.cmake')]);
      let mark;
      for (let load = 0; load < 4 && mark !== 'next'; load++) {
        await page.reload();
        await page.waitForFunction(() => window.mowraFigures.firstFrame !== null, null, { timeout: 60000 });
        mark = await page.evaluate(() => window.mowraBuildMark);
        if (mark !== 'next') await page.waitForTimeout(1000);
      }
      assert.equal(mark, 'next', 'the new build runs after a reload or two');
      await expectScreen(page, 'menu');
      await context.close();
    } finally {
      await server.stop();
      fs.rmSync(site, { recursive: true, force: true });
    }
  });
});

async function play(page, steps) {
  for (const step of steps) {
    for (const t of step.taps) await tap(page, t.x, t.y);
    await expectScreen(page, step.shot);
  }
}

// A game server of its own over `site`, on a free loopback port.
async function serve(site) {
  const port = await new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port: free } = probe.address();
      probe.close(() => resolve(free));
    });
  });
  const child = spawn(process.env.MOWRA_SERVER, ['--listen', `127.0.0.1:${port}`, '--web', site], { stdio: 'ignore' });
  for (let tries = 0; tries < 100; tries++) {
    const up = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (up) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return {
    url: `http://127.0.0.1:${port}/`,
    stop: () => new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGTERM'); }),
  };
}
