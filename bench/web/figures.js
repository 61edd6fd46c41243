// Figures of the browser build (not a test): download sizes, raw and
// compressed; time to the first frame; what painting a frame costs the
// page's thread; and the CPU the whole browser uses on the still menu.
//     node bench/web/figures.js SITE_DIR URL
// URL is the page served from SITE_DIR (scripts/web serves one). Needs
// playwright-core from tests/web (npm ci there).
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { launch, openGame } = require('../../tests/web/browser');

const [site, url] = process.argv.slice(2);
if (!site || !url) {
  console.error('usage: node bench/web/figures.js SITE_DIR URL');
  process.exit(2);
}

function sizes() {
  const rows = [];
  for (const name of fs.readdirSync(site).sort()) {
    const bytes = fs.readFileSync(path.join(site, name));
    rows.push({ name, bytes: bytes.length, gzip: zlib.gzipSync(bytes, { level: 9 }).length,
                brotli: zlib.brotliCompressSync(bytes).length });
  }
  const total = rows.reduce((t, r) => ({ bytes: t.bytes + r.bytes, gzip: t.gzip + r.gzip, brotli: t.brotli + r.brotli }),
                            { bytes: 0, gzip: 0, brotli: 0 });
  rows.push({ name: 'total', ...total });
  return rows;
}

// CPU seconds used so far by a process and all its descendants.
function treeCpuSeconds(rootPid) {
  const ticks = Number(require('child_process').execSync('getconf CLK_TCK').toString());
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

(async () => {
  console.log('Download (bytes, raw / gzip -9 / brotli):');
  for (const r of sizes()) console.log(`  ${r.name.padEnd(16)} ${String(r.bytes).padStart(8)} ${String(r.gzip).padStart(8)} ${String(r.brotli).padStart(8)}`);

  const chromium = await launch();
  const firstFrames = [];
  for (let run = 0; run < 3; run++) {
    const page = await openGame(chromium.browser, url, { viewport: { width: 1280, height: 800 } });
    firstFrames.push(await page.evaluate(() => window.mowraFigures.firstFrame));
    if (run < 2) await page.context().close();
  }
  console.log(`Time to the first frame (ms, page start to first painted frame, 3 loads): ${firstFrames.map((t) => t.toFixed(0)).join(', ')}`);

  const page = chromium.browser.contexts()[0].pages()[0];
  await page.waitForTimeout(3000);  // the menu is still now
  const before = await page.evaluate(() => ({ ...window.mowra.mowraPaintCost, at: performance.now() }));
  const browserPid = findBrowserPid();
  const cpuBefore = treeCpuSeconds(browserPid);
  const wallBefore = Date.now();
  await page.waitForTimeout(10000);
  const cpu = treeCpuSeconds(browserPid) - cpuBefore;
  const wall = (Date.now() - wallBefore) / 1000;
  const after = await page.evaluate(() => ({ ...window.mowra.mowraPaintCost, at: performance.now() }));
  const frames = after.frames - before.frames;
  console.log(`Frames painted on the still menu: ${(frames / ((after.at - before.at) / 1000)).toFixed(1)} per second`);
  console.log(`Painting a frame on the page's thread (take, copy, putImageData): ${((after.ms - before.ms) / Math.max(1, frames)).toFixed(3)} ms`);
  console.log(`CPU of the whole browser on the still menu: ${(100 * cpu / wall).toFixed(1)} % of one core (${cpu.toFixed(2)} s in ${wall.toFixed(1)} s)`);
  await chromium.close();
})();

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
