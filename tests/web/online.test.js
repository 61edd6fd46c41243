// An online game from the page, through the WebSocket bridge, against the
// server's computer partner, played to its end; the result screen must show
// the stores the server logged. tests/web/run passes the server's log
// (MOWRA_SERVER_LOG) and the helper that draws a result screen
// (MOWRA_RESULT_SCREEN).
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { describe, test, before, after } = require('node:test');
const { launch, openGame, waitForScreen, tap } = require('./browser');
const { at, row } = require('./journeys');

const url = process.env.MOWRA_WEB_URL;
const serverLog = process.env.MOWRA_SERVER_LOG;
const resultScreen = process.env.MOWRA_RESULT_SCREEN;
const kOnlineItem = at(55, 215);

const logText = () => fs.readFileSync(serverLog, 'utf8');

// Waits until `find` returns something for the server's log; null after `timeoutMs`.
async function waitForLog(page, find, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const found = find(logText());
    if (found || Date.now() > end) return found || null;
    await page.waitForTimeout(50);
  }
}

describe('online play in the browser', () => {
  let chromium;
  before(async () => { chromium = await launch(); });
  after(async () => { await chromium.close(); });

  test('a game against the computer partner through the bridge, played to its end', async () => {
    // The 888 format, so the result screen compares with the one the game's
    // own drawing code gives for the logged stores.
    const page = await openGame(chromium.browser, url + '?MOWRA_PIXEL_FORMAT=888', { viewport: { width: 1280, height: 800 } });
    await tap(page, kOnlineItem.x, kOnlineItem.y);

    const registered = await waitForLog(page, (log) => log.match(/registered (ZELQ_\d+) from/), 60000);
    assert.ok(registered, 'the page registered with the server');
    const me = registered[1];
    const started = await waitForLog(page, (log) => log.match(new RegExp(`game (\\d+) started: .*${me}`)), 60000);
    assert.ok(started, 'the computer partner joined');
    const game = started[1];
    const overPattern = new RegExp(`game ${game} over: (\\S+) (\\d+), (\\S+) (\\d+)`);
    const myPlays = () => (logText().match(new RegExp(`game ${game}: ${me} plays`, 'g')) || []).length;

    // The player's turns: a tap on each of its rows in turn; a tap on an empty
    // pit, or while the partner moves, is ignored by the game, and a tap
    // that plays shows in the server's log.
    let over = null;
    for (let taps = 0; !(over = logText().match(overPattern)); taps++) {
      assert.ok(taps < 600, 'the game ends');
      const before = myPlays();
      const pit = taps % 6;
      await tap(page, row(pit).x, row(pit).y);
      await waitForLog(page, (log) => myPlays() > before || overPattern.test(log), 1000);
    }

    const [, first, firstStore, , secondStore] = over;
    const mine = first === me ? Number(firstStore) : Number(secondStore);
    const theirs = first === me ? Number(secondStore) : Number(firstStore);
    assert.equal(mine + theirs, 72, 'every seed (six a pit online) ends in a store');
    const expected = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'mowra-result-')), 'result.png');
    execFileSync(resultScreen, [String(mine), String(theirs), expected]);
    const differing = await waitForScreen(page, expected);
    assert.equal(differing, 0, `the result screen shows ${mine} to ${theirs}`);
    if (process.env.MOWRA_WEB_SHOTS) await page.screenshot({ path: path.join(process.env.MOWRA_WEB_SHOTS, 'desktop_online_result.png') });
    fs.rmSync(path.dirname(expected), { recursive: true, force: true });
    await page.context().close();
  });
});
