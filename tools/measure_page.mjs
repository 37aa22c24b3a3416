#!/usr/bin/env node
// Page load to the first lobby frame as a phone sees it: headless Chromium loads the
// built page from callbreak-server on loopback and reads the page's own first-frame
// stamp (milliseconds from the navigation's start). Each case is a fresh browser
// profile (a first visit) followed by a second load in the same profile (a repeat
// visit: the service worker's cache or the HTTP cache); prints the median of the runs
// and the bytes that came over the wire for each.
//
//   node tools/measure_page.mjs [--web build/web] [--server build/dev/src/callbreak-server] [--runs 5]
//                               [--cases throttle] (only the cases whose names contain it)
//
// Cases: desktop 1280x720; phone 390x844 at 3x with touch; the phone with Chromium's
// 4x CPU throttle; the throttled phone on a mobile link (150 ms round trip,
// 1.6 Mbit/s down, 750 kbit/s up).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Browser } from '../tests/web/Browser.mjs';
import { serve } from '../tests/web/Serve.mjs';

const root = resolve(new URL('..', import.meta.url).pathname);
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 && args[at + 1] ? args[at + 1] : fallback;
};
const webDir = resolve(option('web', join(root, 'build/web')));
const serverBin = resolve(option('server', join(root, 'build/dev/src/callbreak-server')));
const runs = Number(option('runs', '5'));
const only = option('cases', '');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const phone = { width: 390, height: 844, scale: 3, mobile: true };
const mobileLink = { latency: 150, down: 1.6e6 / 8, up: 750e3 / 8 };
const cases = [
  { name: 'desktop 1280x720', screen: { width: 1280, height: 720 }, throttle: {} },
  { name: 'phone 390x844 3x', screen: phone, throttle: {} },
  { name: 'phone, 4x CPU throttle', screen: phone, throttle: { cpu: 4 } },
  { name: 'phone, 4x CPU, mobile link', screen: phone, throttle: { cpu: 4, ...mobileLink } },
];

async function firstFrame(browser, url) {
  const wire = new Map();
  const stop = browser.on((m) => {
    if (m.method === 'Network.loadingFinished') wire.set(m.params.requestId, m.params.encodedDataLength);
  });
  await browser.navigate(url);
  let at = -1;
  for (let i = 0; i < 600 && at < 0; ++i) {
    at = await browser.eval("typeof CB !== 'undefined' && CB.started === true ? cbDemo.poll().firstFrameAt : -1");
    if (at < 0) await sleep(25);
  }
  await sleep(300);  // late requests of the load (the back-end's login is not counted)
  stop();
  return { ms: at, bytes: [...wire.values()].reduce((s, b) => s + b, 0) };
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const work = mkdtempSync(join(tmpdir(), 'callbreak-measure-'));
const site = await serve({ webDir, serverBin, dataDir: work });
const url = `${site.origin}/?seed=1`;
const rows = [];
try {
  for (const c of cases.filter((k) => k.name.includes(only))) {
    const first = [], repeat = [];
    for (let r = 0; r < runs; ++r) {
      const browser = await Browser.launch(c.screen);
      try {
        await browser.throttle(c.throttle);
        first.push(await firstFrame(browser, url));
        // The service worker (when the page has one) has its files before the next visit.
        await browser.eval("navigator.serviceWorker ? navigator.serviceWorker.getRegistration().then((r) => r ? navigator.serviceWorker.ready : null).then(() => true) : true");
        await sleep(500);
        repeat.push(await firstFrame(browser, url));
      } finally {
        await browser.close();
      }
    }
    rows.push({
      case: c.name,
      firstVisitMs: Math.round(median(first.map((x) => x.ms))),
      firstVisitBytes: median(first.map((x) => x.bytes)),
      repeatVisitMs: Math.round(median(repeat.map((x) => x.ms))),
      repeatVisitBytes: median(repeat.map((x) => x.bytes)),
    });
    console.log(JSON.stringify(rows[rows.length - 1]));
  }
} finally {
  await site.close();
  rmSync(work, { recursive: true, force: true });
}
console.table(rows);
