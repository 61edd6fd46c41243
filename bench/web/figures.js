// Figures of the browser build (not a test): download sizes, raw and
// compressed; the time from navigation to the menu on screen, on loopback and
// on Chromium's emulated slow and fast 3G (network and CPU throttling); bytes
// and requests of a first load and of a reload; what painting a frame costs
// the page's thread; and the CPU the whole browser uses on the still menu.
//     node bench/web/figures.js SITE_DIR URL GAME [RUNS]
// URL is the page served from SITE_DIR (scripts/web serves one); GAME is the
// native program, which draws the menu the page must show. Needs
// playwright-core from tests/web (npm ci there).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const { launch } = require('../../tests/web/browser');

const [site, url, game, runsText] = process.argv.slice(2);
if (!site || !url || !game) {
  console.error('usage: node bench/web/figures.js SITE_DIR URL GAME [RUNS]');
  process.exit(2);
}
const runs = Number(runsText) || 3;

// Chromium DevTools' own presets (bytes per second, ms), with its CPU
// slowdowns for a mid-tier and a low-end phone.
const kProfiles = [
  { name: 'loopback', network: null, cpu: 1 },
  { name: 'fast 3G, CPU / 4', network: { latency: 562.5, downloadThroughput: 180000, uploadThroughput: 84375 }, cpu: 4 },
  { name: 'slow 3G, CPU / 6', network: { latency: 2000, downloadThroughput: 50000, uploadThroughput: 50000 }, cpu: 6 },
];

function sizes() {
  const rows = [];
  for (const name of fs.readdirSync(site).sort()) {
    // The site's own files: not the served copies (hashed names, .gz, .br).
    if (!fs.statSync(path.join(site, name)).isFile() || /\.(gz|br)$|\.[0-9a-f]{10}\./.test(name)) continue;
    const bytes = fs.readFileSync(path.join(site, name));
    rows.push({ name, bytes: bytes.length, gzip: zlib.gzipSync(bytes, { level: 9 }).length,
                brotli: zlib.brotliCompressSync(bytes).length });
  }
  const total = rows.reduce((t, r) => ({ bytes: t.bytes + r.bytes, gzip: t.gzip + r.gzip, brotli: t.brotli + r.brotli }),
                            { bytes: 0, gzip: 0, brotli: 0 });
  rows.push({ name: 'total', ...total });
  return rows;
}

// The menu as the headless program draws it, as RGB rows.
function menuReference() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mowra-figures-'));
  fs.writeFileSync(path.join(dir, 'menu.script'), `wait 1500\nshot ${path.join(dir, 'menu.png')}\nclose\n`);
  execFileSync(game, [], { env: { ...process.env, MOWRA_VIDEO: 'headless', MOWRA_CLOCK: 'frames',
                                  MOWRA_SCRIPT: path.join(dir, 'menu.script') }, stdio: 'inherit' });
  return fs.readFileSync(path.join(dir, 'menu.png')).toString('base64');
}

// Watches every picture the page puts into its canvas and notes the time
// (from navigation: performance.now()) of the first that is the menu. Works
// with any page that paints with putImageData.
function watchForMenu(base64) {
  const figures = window.mowraMenuWatch = { menuAt: null, reference: null };
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  createImageBitmap(new Blob([bytes], { type: 'image/png' }), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' })
    .then((bitmap) => {
      const scratch = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = scratch.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      figures.reference = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    });
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    put.call(this, image, ...rest);
    const expected = figures.reference;
    if (figures.menuAt !== null || !expected || image.data.length !== expected.length) return;
    const shown = image.data;
    for (let i = 0; i < shown.length; i += 4) {
      if (shown[i] !== expected[i] || shown[i + 1] !== expected[i + 1] || shown[i + 2] !== expected[i + 2]) return;
    }
    figures.menuAt = performance.now();
  };
}

// One load in `context`: ms from navigation to the menu, bytes and requests
// that went over the network (the service worker's answers cost none).
async function load(context, profile, reference, reload) {
  const page = reload ? context.pages()[0] : await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: false });
  if (profile.network) await cdp.send('Network.emulateNetworkConditions', { offline: false, ...profile.network });
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: profile.cpu });
  // Every request of the page and its workers, as Playwright sees them;
  // answers of the service worker and of the disk cache cost nothing.
  let bytes = 0;
  let requests = 0;
  const counted = [];
  const onFinished = (request) => counted.push((async () => {
    const response = await request.response();
    if (!response || response.fromServiceWorker()) return;
    const sizes = await request.sizes();
    if (sizes.responseBodySize === 0 && response.status() === 200 && (await response.headerValue('content-length')) !== '0') return;
    bytes += sizes.responseHeadersSize + sizes.responseBodySize;
    requests++;
  })().catch(() => {}));
  context.on('requestfinished', onFinished);
  if (!reload) await page.addInitScript(watchForMenu, reference);
  if (reload) await page.reload(); else await page.goto(url);
  await page.waitForFunction(() => window.mowraMenuWatch && window.mowraMenuWatch.menuAt !== null, null,
                             { timeout: 180000, polling: 100 });
  const menuAt = await page.evaluate(() => window.mowraMenuWatch.menuAt);
  await page.waitForTimeout(500);  // late requests count too
  context.off('requestfinished', onFinished);
  await Promise.all(counted);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  await cdp.detach();
  return { menuAt, bytes, requests, page };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

(async () => {
  console.log('Download (bytes, raw / gzip -9 / brotli):');
  for (const r of sizes()) console.log(`  ${r.name.padEnd(26)} ${String(r.bytes).padStart(8)} ${String(r.gzip).padStart(8)} ${String(r.brotli).padStart(8)}`);
  const reference = menuReference();

  const chromium = await launch();
  console.log(`From navigation to the menu on screen (ms; ${runs} fresh profiles each; median [all]), bytes and requests:`);
  for (const profile of kProfiles) {
    const first = [];
    const again = [];
    for (let run = 0; run < runs; run++) {
      const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
      first.push(await load(context, profile, reference, false));
      again.push(await load(context, profile, reference, true));
      await context.close();
    }
    const line = (label, rows) => `    ${label.padEnd(7)} ${String(Math.round(median(rows.map((r) => r.menuAt)))).padStart(6)} ms ` +
      `[${rows.map((r) => Math.round(r.menuAt)).join(', ')}], ${median(rows.map((r) => r.bytes))} B in ${median(rows.map((r) => r.requests))} requests`;
    console.log(`  ${profile.name}:`);
    console.log(line('first', first));
    console.log(line('reload', again));
  }

  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const { page } = await load(context, kProfiles[0], reference, false);
  await page.waitForTimeout(3000);  // the menu is still now
  const hasCost = await page.evaluate(() => Boolean(window.mowra && window.mowra.mowraPaintCost));
  const before = hasCost ? await page.evaluate(() => ({ ...window.mowra.mowraPaintCost, at: performance.now() })) : null;
  const browserPid = findBrowserPid();
  const cpuBefore = treeCpuSeconds(browserPid);
  const wallBefore = Date.now();
  await page.waitForTimeout(10000);
  const cpu = treeCpuSeconds(browserPid) - cpuBefore;
  const wall = (Date.now() - wallBefore) / 1000;
  if (hasCost) {
    const after = await page.evaluate(() => ({ ...window.mowra.mowraPaintCost, at: performance.now() }));
    const frames = after.frames - before.frames;
    console.log(`Frames painted on the still menu: ${(frames / ((after.at - before.at) / 1000)).toFixed(1)} per second`);
    console.log(`Painting a frame on the page's thread (take, copy, putImageData): ${((after.ms - before.ms) / Math.max(1, frames)).toFixed(3)} ms`);
  }
  console.log(`CPU of the whole browser on the still menu: ${(100 * cpu / wall).toFixed(1)} % of one core (${cpu.toFixed(2)} s in ${wall.toFixed(1)} s)`);
  await chromium.close();
})().catch((error) => { console.error(error); process.exit(1); });

// CPU seconds used so far by a process and all its descendants.
function treeCpuSeconds(rootPid) {
  const ticks = Number(execFileSync('getconf', ['CLK_TCK']).toString());
  const children = new Map();
  const stats = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      stats.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / ticks);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch (e) { /* gone meanwhile */ }
  }
  let total = 0;
  const stack = [rootPid];
  while (stack.length) {
    const pid = stack.pop();
    total += stats.get(pid) || 0;
    stack.push(...(children.get(pid) || []));
  }
  return total;
}

// The Chromium started by this process: our child named chromium.
function findBrowserPid() {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === process.pid && stat.includes('chrom')) return Number(entry);
    } catch (e) { /* gone */ }
  }
  return process.pid;
}
