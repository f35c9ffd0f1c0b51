// The page's service worker: keeps a copy of every file of the page, so that
// after one visit it runs offline too. Each request goes to the network
// first, whose answer also renews the copy; the copy answers only when the
// network does not.
'use strict';

const kCache = 'zor-page';
const kFiles = [
  './', 'index.html', 'zor.js', 'zor_palette.js', 'zor_page.js', 'favicon.ico', 'manifest.webmanifest',
  'icon-128.png', 'icon-256.png'
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      const copy = await cache.match(request, {ignoreSearch: true});
      if (copy) return copy;
      throw error;
    }
  })());
});
