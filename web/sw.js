// The offline cache: after one visit the game starts without the network
// (against the computer and the tutorial; online play needs the server).
// Everything of one build lives in one cache, named after a hash of the
// build's files that the build writes below; a new build is a new worker,
// which fetches the new files, takes over and drops the old cache.
'use strict';
const kBuild = '@MOWRA_BUILD@';
const kCache = 'mowra-' + kBuild;
// Where the page keeps the game's files on its very first visit, before
// this worker runs: taken over on first use.
const kFirstVisit = 'mowra-first-visit';
const kShell = ['./', 'index.html', 'page.js', 'page.css', 'manifest.json', 'icon-32.png', 'icon-192.png'];
const kGameFiles = ['mowra.js', 'mowra.wasm', 'sc1_data.pak', 'sc1_ftdat.pak', 'sc1_reg.pak', 'sc1_tut.pak'];

// The names this build's game files are served under (files.json), or their own.
async function servedNames(cache) {
  const list = await cache.match('files.json');
  const map = list ? await list.json().catch(() => null) : null;
  return kGameFiles.map((name) => (map && map[name] && typeof map[name].name === 'string' ? map[name].name : name));
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    await cache.addAll(kShell.map((url) => new Request(url, { cache: 'no-cache' })));
    const list = await fetch('files.json', { cache: 'no-cache' }).catch(() => null);
    if (list && list.ok) await cache.put('files.json', list);
    // An update: the new game files now, so that the next start offline has
    // them. On a first visit the page is fetching them already.
    const earlier = (await caches.keys()).some((name) => name.startsWith('mowra-') && name !== kCache && name !== kFirstVisit);
    if (earlier) await cache.addAll((await servedNames(cache)).map((url) => new Request(url, { cache: 'no-cache' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('mowra-') && name !== kCache && name !== kFirstVisit) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// What the cache holds, else the first visit's copy, else the network (kept).
async function answer(request) {
  const cache = await caches.open(kCache);
  const url = new URL(request.url);
  if (url.pathname.endsWith('/files.json')) {
    // The list says which build is served: the network's when there is one.
    try {
      const response = await fetch(request, { cache: 'no-cache' });
      if (response.ok) await cache.put('files.json', response.clone());
      return response;
    } catch (error) {
      return (await cache.match('files.json')) || new Response('', { status: 404 });
    }
  }
  const kept = await cache.match(request, { ignoreSearch: request.mode === 'navigate' });
  if (kept) return kept;
  const first = await caches.open(kFirstVisit).then((c) => c.match(request));
  if (first) {
    await cache.put(request, first.clone());
    return first;
  }
  const response = await fetch(request);
  if (response.ok && response.type === 'basic') await cache.put(request, response.clone());
  return response;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  // Only the site's own files: not the game's requests, nor other origins.
  if (request.method !== 'GET' || url.origin !== self.location.origin || url.pathname.startsWith('/mowra/')) return;
  if (url.pathname.endsWith('/sw.js')) return;
  event.respondWith(answer(request));
});
