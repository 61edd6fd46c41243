// How the site reaches the browser, from mowra-server (MOWRA_WEB_URL) and
// through the documented nginx block (deploy/nginx-mowra-site.conf, started
// here on a free loopback port in front of the same server): each file with
// its right type, the compressed copies taken, a year's caching for hashed
// names, and a reload answered by 304s. Prints the bytes and requests of a
// first load and of a reload. Run by tests/web/run; the nginx half is
// skipped when nginx is not installed.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { describe, test, before, after } = require('node:test');
const { launch } = require('./browser');

const url = process.env.MOWRA_WEB_URL;
const repo = path.resolve(__dirname, '..', '..');
const site = path.resolve(repo, process.env.MOWRA_WEB_BUILD_DIR || 'build-web', 'site');
const kNginxModules = '/usr/lib/nginx/modules';

function findNginx() {
  for (const candidate of ['/usr/sbin/nginx', '/usr/bin/nginx', '/usr/local/sbin/nginx']) {
    try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch { /* next */ }
  }
  return null;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
  });
}

function replaceOnce(text, from, to) {
  assert.ok(text.includes(from), `the nginx block has "${from}"`);
  return text.replace(from, to);
}

// nginx with the repository's block on a loopback port, serving the site and
// passing the bridge and the game's requests to the server under test.
async function startNginx(binary) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'mowra-nginx-site-'));
  const port = await freePort();
  const upstream = new URL(url).host;
  let block = fs.readFileSync(path.join(repo, 'deploy', 'nginx-mowra-site.conf'), 'utf8');
  block = replaceOnce(block, 'listen 80;', `listen 127.0.0.1:${port};`);
  block = replaceOnce(block, 'root /srv/mowra/site;', `root ${site};`);
  block = block.split('http://127.0.0.1:8080').join(`http://${upstream}`);
  const brotliModule = path.join(kNginxModules, 'ngx_http_brotli_static_module.so');
  const brotli = fs.existsSync(brotliModule);
  if (!brotli) block = replaceOnce(block, 'brotli_static on;', '');
  fs.writeFileSync(path.join(folder, 'site.conf'), block);
  // `include mime.types;` is read beside the main configuration.
  fs.copyFileSync('/etc/nginx/mime.types', path.join(folder, 'mime.types'));
  const temp = ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi']
    .map((name) => `  ${name}_temp_path ${folder}/${name};\n`).join('');
  fs.writeFileSync(path.join(folder, 'nginx.conf'),
    (brotli ? `load_module ${brotliModule};\n` : '') +
    `worker_processes 1;\ndaemon off;\npid ${folder}/nginx.pid;\nerror_log ${folder}/error.log warn;\n` +
    `events { worker_connections 256; }\nhttp {\n  access_log off;\n${temp}  include ${folder}/site.conf;\n}\n`);
  const child = spawn(binary, ['-p', folder, '-e', `${folder}/error.log`, '-c', `${folder}/nginx.conf`],
                      { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const address = `http://127.0.0.1:${port}/`;
  for (let tries = 0; tries < 100; tries++) {
    if (child.exitCode !== null) break;
    try { await fetch(address + 'files.json'); break; } catch { await new Promise((r) => setTimeout(r, 50)); }
  }
  assert.equal(child.exitCode, null, `nginx started: ${stderr}`);
  const stop = async () => {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      await new Promise((resolve) => child.once('exit', resolve));
    }
    fs.rmSync(folder, { recursive: true, force: true });
  };
  return { address, brotli, stop };
}

// Every response of one load of the page (until its first frame), with the
// bytes that crossed the wire for it (head and body, as sent).
async function load(page, action) {
  const seen = [];
  const onFinished = async (request) => {
    const response = await request.response();
    if (!response) return;
    const sizes = await request.sizes();
    seen.push({
      path: new URL(request.url()).pathname,
      status: response.status(),
      headers: response.headers(),
      // A file taken from the browser's cache has no body on the wire; Chromium
      // then reports its size less the head's, a negative number.
      body: Math.max(0, sizes.responseBodySize),
      bytes: Math.max(0, sizes.responseHeadersSize + sizes.responseBodySize),
    });
  };
  // The browser asks for the icon after the page's load event, and on a busy
  // machine that can be after the first frame: the load lasts until every
  // request started has ended and none has started for a second.
  let pending = 0;
  let lastEvent = Date.now();
  const onRequest = () => { pending++; lastEvent = Date.now(); };
  const onEnded = () => { pending--; lastEvent = Date.now(); };
  page.on('request', onRequest);
  page.on('requestfinished', onEnded);
  page.on('requestfailed', onEnded);
  page.on('requestfinished', onFinished);
  await action();
  await page.waitForFunction(() => window.mowraFigures && window.mowraFigures.firstFrame !== null, null,
                             { timeout: 60000 });
  await page.waitForLoadState('load');
  for (const start = Date.now(); Date.now() - start < 15000;) {
    if (pending <= 0 && Date.now() - lastEvent >= 1000) break;
    await page.waitForTimeout(100);
  }
  // The last fetches' events may still be on their way.
  await page.waitForTimeout(200);
  page.off('request', onRequest);
  page.off('requestfinished', onEnded);
  page.off('requestfailed', onEnded);
  page.off('requestfinished', onFinished);
  return seen;
}

function summary(responses) {
  return { requests: responses.length, bytes: responses.reduce((sum, r) => sum + r.bytes, 0) };
}

function checkDelivery(name, first, reload, { brotli }) {
  const byPath = (responses, p) => responses.filter((r) => r.path === p);
  const page = byPath(first, '/')[0];
  assert.ok(page, `${name}: the page was fetched`);
  assert.equal(page.status, 200);
  assert.match(page.headers['content-type'], /^text\/html/);
  assert.equal(page.headers['cache-control'], 'no-cache');
  assert.ok(page.headers.etag, `${name}: the page has an ETag`);
  const css = byPath(first, '/page.css')[0];
  assert.ok(css, `${name}: the style sheet was fetched`);
  assert.match(css.headers['content-type'], /^text\/css/);

  const wasm = first.find((r) => r.path.endsWith('.wasm'));
  assert.ok(wasm, `${name}: the module was fetched`);
  assert.equal(wasm.status, 200);
  assert.equal(wasm.headers['content-type'], 'application/wasm');
  assert.equal(wasm.headers['content-encoding'], brotli ? 'br' : 'gzip', `${name}: the module's compressed copy`);
  assert.match(wasm.headers.vary || '', /Accept-Encoding/i);
  if (/\.[0-9a-f]{10}\.wasm$/.test(wasm.path)) {
    assert.equal(wasm.headers['cache-control'], 'public, max-age=31536000, immutable');
  }
  for (const r of first) assert.ok(r.status === 200, `${name}: ${r.path} answered ${r.status} on a first load`);

  // A reload downloads no file again: each is revalidated (a 304, which
  // the browser shows as the cached 200) or taken from the cache.
  assert.ok(byPath(reload, '/')[0], `${name}: the page was asked about again`);
  for (const r of reload) assert.equal(r.body, 0, `${name}: ${r.path} came whole again (${r.bytes} B)`);
}

// What the browser shows as a cached 200, asked directly: the page's own
// validator gets a 304 without a body; HEAD gets the head.
async function checkConditional(name, address, firstPage, wasmPath) {
  const encoding = firstPage.headers['content-encoding'] || 'identity';
  const again = await fetch(address, { headers: { 'If-None-Match': firstPage.headers.etag, 'Accept-Encoding': encoding } });
  assert.equal(again.status, 304, `${name}: the page with its ETag is not modified`);
  assert.equal((await again.arrayBuffer()).byteLength, 0);
  const gzip = await fetch(new URL(wasmPath, address), { headers: { 'Accept-Encoding': 'gzip' } });
  assert.equal(gzip.headers.get('content-encoding'), 'gzip', `${name}: the gzip copy for a browser without brotli`);
  assert.equal(gzip.headers.get('content-type'), 'application/wasm');
  const head = await fetch(address, { method: 'HEAD' });
  assert.equal(head.status, 200, `${name}: HEAD /`);
  assert.match(head.headers.get('content-type'), /^text\/html/);
}

describe('delivery of the site', () => {
  let chromium;
  let nginx = null;
  const nginxBinary = findNginx();
  before(async () => {
    chromium = await launch();
    if (nginxBinary) nginx = await startNginx(nginxBinary);
  });
  after(async () => {
    await chromium.close();
    if (nginx) await nginx.stop();
  });

  const servers = [
    { name: 'mowra-server', address: () => url, brotli: () => fs.existsSync(path.join(site, 'index.html.br')) },
    { name: 'nginx', address: () => nginx && nginx.address, brotli: () => nginx.brotli },
  ];
  for (const server of servers) {
    test(`${server.name}: right types, compressed copies, a reload of 304s`, async (t) => {
      if (!server.address()) return t.skip('nginx is not installed');
      // What the server sends, so no service worker answers the reload in its place
      // (the worker's own reload is app.test.js's).
      const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
      const page = await context.newPage();
      const first = await load(page, async () => {
        // A page sent as anything but HTML never starts: say so at once.
        const response = await page.goto(server.address());
        assert.match(response.headers()['content-type'] || '', /^text\/html/, `${server.name}: the page's type`);
      });
      const reload = await load(page, () => page.reload());
      const a = summary(first);
      const b = summary(reload);
      console.log(`${server.name}: first load ${a.requests} requests, ${a.bytes} B; reload ${b.requests} requests, ${b.bytes} B`);
      checkDelivery(server.name, first, reload, { brotli: server.brotli() });
      await checkConditional(server.name, server.address(), first.find((r) => r.path === '/'),
                             first.find((r) => r.path.endsWith('.wasm')).path);
      await context.close();
    });
  }

  // Last: the flood leaves this address's budget spent for a while.
  test('nginx: one address past its burst gets 429s', async (t) => {
    if (!nginx) return t.skip('nginx is not installed');
    // 20 a second refill the budget of 40 the loads above used.
    await new Promise((resolve) => setTimeout(resolve, 2500));
    const statuses = [];
    for (let i = 0; i < 80; i++) statuses.push((await fetch(nginx.address + 'files.json')).status);
    assert.ok(statuses.slice(0, 30).every((s) => s === 200), `the burst is served: ${statuses}`);
    assert.ok(statuses.filter((s) => s === 429).length >= 10, `the flood is limited: ${statuses}`);
  });
});
