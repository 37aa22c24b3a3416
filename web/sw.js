// Keeps the page's files on the device so the game opens and plays without a network.
// scripts/web.sh fills in this build's file list and version. Files whose names carry
// their content's hash are answered from the cache for good (and taken from the
// browser's HTTP cache when they are there: the page has just downloaded them); the
// page itself (and the manifest and icons) comes from the network when it answers,
// else from the cache, its request starting while the worker starts (navigation
// preload). The back-end's API is never cached.
'use strict';
var VERSION = '@VERSION@';
var FILES = @FILES@;
var CACHE = 'callbreak-' + VERSION;
var NETWORK_WAIT_MS = 4000;  // a link slower than this counts as none for the page itself

function scoped(path) { return new URL(path, self.registration.scope).href; }

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return cache.addAll(FILES.map(function (f) { return new Request(scoped(f), { cache: isHashed(f) ? 'default' : 'no-cache' }); }));
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (event) {
  var preload = self.registration.navigationPreload ? self.registration.navigationPreload.enable() : Promise.resolve();
  event.waitUntil(preload.catch(function () {}).then(function () { return caches.keys(); }).then(function (keys) {
    return Promise.all(keys.filter(function (k) { return k.indexOf('callbreak-') === 0 && k !== CACHE; })
      .map(function (k) { return caches.delete(k); }));
  }).then(function () { return self.clients.claim(); }));
});

function isHashed(path) { return /\.[0-9a-f]{8,}\.[a-z0-9]+$/.test(path); }

function fromCacheFirst(request) {
  return caches.match(request).then(function (hit) {
    return hit || fetch(request).then(function (res) {
      if (res.ok) { var copy = res.clone(); caches.open(CACHE).then(function (c) { c.put(request, copy); }); }
      return res;
    });
  });
}

// The network's answer within NETWORK_WAIT_MS (stored for next time), else the stored
// copy. preloaded: the browser's own request for a navigation, when it made one.
function fromNetworkFirst(request, key, preloaded) {
  return new Promise(function (resolve, reject) {
    var settled = false;
    function fallBack(err) {
      caches.match(key, { ignoreSearch: true }).then(function (hit) {
        if (settled) return;
        if (hit) { settled = true; resolve(hit); } else if (err) { settled = true; reject(err); }
      });
    }
    var timer = setTimeout(function () { fallBack(null); }, NETWORK_WAIT_MS);
    Promise.resolve(preloaded).then(function (res) { return res || fetch(request); }).then(function (res) {
      clearTimeout(timer);
      if (res.ok) { var copy = res.clone(); caches.open(CACHE).then(function (c) { c.put(key, copy); }); }
      if (!settled) { settled = true; resolve(res); }
    }).catch(function (err) { clearTimeout(timer); fallBack(err); });
  });
}

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET') return;
  var url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  var scope = new URL(self.registration.scope);
  if (url.pathname.indexOf(scope.pathname) !== 0) return;
  var path = url.pathname.slice(scope.pathname.length);
  if (/^(v1(\/|$)|metrics$)/.test(path)) return;
  if (request.mode === 'navigate' || path === '' || path === 'index.html') {
    event.respondWith(fromNetworkFirst(request, scoped('index.html'), request.mode === 'navigate' ? event.preloadResponse : null));
  } else if (isHashed(path)) {
    event.respondWith(fromCacheFirst(request));
  } else if (FILES.indexOf(path) >= 0) {
    event.respondWith(fromNetworkFirst(request, scoped(path)));
  }
});
