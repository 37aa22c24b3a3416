// The game in a real browser end to end: headless Chromium loads the page from
// loopback and plays a seeded demo match, each of the human seat's taps performed as
// a real pointer event (and the back key as the browser's back gesture). The record
// passes the validator and its first round is the headless runner's; every stage's
// screenshot shows something new; the console stays clean; a reload shows the coins
// the server holds and the match in the history. Prints the page's figures.
//
// The browser reports the page installable (manifest and service worker), and a reload
// with the network gone draws the lobby from the service worker's copy, on the device's
// coins, saying so. On the phone the match itself is played with the network cut from
// its first deal: the coins it earns wait on the device and reach the server once the
// page is online again.
//
// Environment: CB_WEB_DIR (the built page), CB_CALLBREAK_BIN, CB_SERVER_BIN (optional),
// CB_CHROMIUM, CB_ARTIFACTS (keep screenshots and figures there), CB_WEB_SIZE (the page's
// size, "1280x720" unless set; "720x1280" plays it in portrait), CB_WEB_DEVICE ("phone":
// 390x844 at 3x with a touch screen, every tap a touch).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Browser } from './Browser.mjs';
import { decodePng, colourCount, changedFraction } from './Png.mjs';
import { serve } from './Serve.mjs';

const root = resolve(new URL('../..', import.meta.url).pathname);
const webDir = resolve(process.env.CB_WEB_DIR || join(root, 'build/web'));
const callbreak = process.env.CB_CALLBREAK_BIN || join(root, 'build/test/src/app/callbreak');
const serverBin = process.env.CB_SERVER_BIN || '';
const stages = ['lobby', 'shuffle', 'deal', 'bid', 'hand', 'trick', 'collect', 'scoreboard', 'quit', 'end'];
// A slow machine stretches every tap over several frames, each of them engine time:
// the demo may take up to an hour of it.
const phone = process.env.CB_WEB_DEVICE === 'phone';
// The phone's seed is a match the human seat wins: its prize is earned offline.
const seed = phone ? 19 : 7, probeSeconds = 4, speed = 6, engineLimit = 3600;
const [width, height] = (process.env.CB_WEB_SIZE || (phone ? '390x844' : '1280x720')).split('x').map(Number);
const screen = phone ? { width, height, scale: 3, mobile: true } : { width, height };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// CPU seconds of a process and all its descendants (the browser's renderer and GPU processes).
function treeCpuSeconds(pid) {
  const ticks = 100;  // USER_HZ
  const children = new Map();
  const stat = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      stat.set(Number(name), (Number(fields[11]) + Number(fields[12])) / ticks);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch { /* gone */ }
  }
  let total = 0;
  const walk = (p) => { total += stat.get(p) || 0; for (const c of children.get(p) || []) walk(c); };
  walk(pid);
  return total;
}

// Closes the browser and the site and removes the test's folder; on a failure prints
// the page's last console lines and the server's log (and keeps them in `reportFile`).
async function tearDown(browser, site, work, ok, reportFile = null) {
  await browser.close();
  await site.close();
  if (!ok) {
    const report = `browser console: ${JSON.stringify(browser.console.slice(-30), null, 1)}\nserver: ${site.log().slice(-3000)}`;
    console.log(report);
    if (reportFile) writeFileSync(reportFile, report);
  }
  rmSync(work, { recursive: true, force: true });
}

function readLines(text) { return text.split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l)); }
// Lines before the first scored round, without the commitment (the page's salt is
// random, the runner's follows from the seed).
function firstRound(lines) {
  const out = [];
  for (const l of lines) {
    if (l.type === 'round') break;
    const { commitment, ...rest } = l;
    out.push(rest);
  }
  return out;
}
const count = (lines, type) => lines.filter((l) => l.type === type).length;
// Coin changes the page holds for the server (its ledger, in the stored preferences).
const pendingCoinChanges = (browser) => browser.eval(
  "Object.keys(JSON.parse(FS.readFile('/data/prefs.json', { encoding: 'utf8' }))).filter((k) => k.startsWith('CoinLedger.')).length");

// A demo's record: one whole valid match whose first round is the headless runner's
// for the seed. The demo taps CALL BREAK (even on a slow phone, where its taps land late).
function checkDemoRecord(lines, recordFile, simFile, seedOfMatch, message) {
  assert.equal(count(lines, 'match'), 1);
  const variant = lines[0].variant;
  assert.equal(variant, 'callbreak', 'the demo tapped CALL BREAK');
  assert.equal(count(lines, 'round'), 5);
  assert.equal(count(lines, 'end'), 1);
  execFileSync(callbreak, ['sim', '--check', recordFile], { stdio: 'pipe' });
  execFileSync(callbreak, ['sim', '--matches', '1', '--seed', String(seedOfMatch), '--human', 'random', '--variant', variant,
    '--record', simFile], { stdio: 'pipe' });
  assert.deepEqual(firstRound(lines), firstRound(readLines(readFileSync(simFile, 'utf8'))), message);
}

test('the browser page plays a seeded demo match through real pointer events', { timeout: 840000 }, async () => {
  assert.ok(existsSync(join(webDir, 'index.html')), `no page in ${webDir}: run scripts/web.sh`);
  const work = mkdtempSync(join(tmpdir(), 'callbreak-web-e2e-'));
  const shots = process.env.CB_ARTIFACTS ? resolve(process.env.CB_ARTIFACTS) : join(work, 'shots');
  mkdirSync(shots, { recursive: true });
  const site = await serve({ webDir, serverBin, dataDir: work });
  const browser = await Browser.launch(screen);
  const figures = {};
  let ok = false;
  try {
    // Bytes that came over the wire for the page's own files.
    const wire = new Map();
    browser.on((m) => {
      if (m.method === 'Network.responseReceived') wire.set(m.params.requestId, { url: m.params.response.url, bytes: 0 });
      if (m.method === 'Network.loadingFinished' && wire.has(m.params.requestId))
        wire.get(m.params.requestId).bytes = m.params.encodedDataLength;
    });
    const query = `?demo=1&seed=${seed}&speed=${speed}&probe=${probeSeconds}&limit=${engineLimit}${site.api ? '' : '&backend=offline'}`;
    await browser.navigate(`${site.origin}/${query}`);
    await browser.waitForGame();

    // The page's text may be zoomed; the table takes every gesture itself.
    const viewport = await browser.eval("document.querySelector('meta[name=viewport]').content");
    assert.doesNotMatch(viewport, /user-scalable\s*=\s*(no|0)|maximum-scale\s*=\s*1(\D|$)/, 'the page blocks zooming');
    assert.equal(await browser.eval("getComputedStyle(document.getElementById('ui')).touchAction"), 'none');

    const pictures = [];
    let state = {}, idleCpu = -1, wakeLockInMatch = null, cutAt = -1;
    const offlineMatch = phone && site.api;
    const until = Date.now() + 720000;
    while (Date.now() < until) {
      state = await browser.eval('cbDemo.poll()');
      if (offlineMatch && cutAt < 0 && state.scene === 'CallbreakScene') {
        cutAt = browser.console.length;
        await browser.throttle({ offline: true });
      }
      for (const a of state.actions || []) {
        if (phone && a.kind === 'down') await browser.touch('touchStart', a.x, a.y);
        else if (phone && a.kind === 'up') await browser.touch('touchEnd', a.x, a.y);
        else if (a.kind === 'down') { await browser.mouse('mouseMoved', a.x, a.y); await browser.mouse('mousePressed', a.x, a.y); }
        else if (a.kind === 'up') await browser.mouse('mouseReleased', a.x, a.y);
        else if (a.kind === 'escape') await browser.key('Escape', 'Escape', 27);
        else if (a.kind === 'back') await browser.eval('history.back()');
      }
      if (state.picture) {
        const png = await browser.screenshot();
        writeFileSync(join(shots, `${state.picture}.png`), png);
        pictures.push(state.picture);
        if (state.picture === 'hand') wakeLockInMatch = await browser.eval('CB.wakeLockHeld()');
        if (state.picture === 'bid' && idleCpu < 0) {
          // The bid panel waits for the player, at a person's pace: the whole browser
          // should do next to nothing.
          await browser.eval('cbDemo.speed(1)');
          await browser.eval('cbDemo.pictureTaken()');
          await sleep(500);
          const cpu0 = treeCpuSeconds(browser.child.pid), t0 = Date.now();
          await sleep((probeSeconds - 1) * 1000);
          idleCpu = (treeCpuSeconds(browser.child.pid) - cpu0) / ((Date.now() - t0) / 1000) * 100;
          await browser.eval(`cbDemo.speed(${speed})`);
        } else {
          await browser.eval('cbDemo.pictureTaken()');
        }
      }
      if (state.over) break;
      await sleep(25);
    }
    assert.ok(state.over, `the demo did not finish (stages so far: ${pictures.join(', ')})`);
    let earnedOffline = 0;
    if (offlineMatch) {
      assert.ok(cutAt >= 0, 'the match was played offline');
      assert.match(await browser.eval('CB.networkNotice()'), /^Offline/, 'the page says it is offline during the match');
      earnedOffline = await pendingCoinChanges(browser);
      figures.coinChangesHeldOffline = earnedOffline;
      // Only the failed requests of the missing network may complain meanwhile.
      const isNetwork = (c) => c.level === 'error' && /^network: /.test(c.text);
      browser.console = [...browser.console.slice(0, cutAt), ...browser.console.slice(cutAt).filter((c) => !isNetwork(c))];
      await browser.throttle({});
    }
    assert.equal(wakeLockInMatch, true, 'the screen is kept awake during the match');
    figures.firstLobbyFrameMs = state.firstFrameAt;
    figures.shuffleBusiestFrameMs = state.gatherWorstMs;
    figures.shuffleFrames = state.gatherFrames;
    figures.idleCpuPercentAtBidPanel = idleCpu;
    const files = [...wire.values()].filter((w) => /\/(index\.html|callbreak\.[0-9a-f]+\.(js|wasm))?$/.test(new URL(w.url).pathname));
    figures.transferredBytes = files.reduce((s, w) => s + w.bytes, 0);
    figures.gzipBytes = ['index.html', ...readdirSync(webDir).filter((f) => /^callbreak\.[0-9a-f]+\.(js|wasm)$/.test(f))]
      .reduce((s, f) => s + gzipSync(readFileSync(join(webDir, f)), { level: 9 }).length, 0);

    // The record: one valid match whose first round is the headless runner's for the seed.
    const recordText = await browser.eval('cbDemo.record()');
    const recordFile = join(work, 'page.jsonl'), simFile = join(work, 'sim.jsonl');
    writeFileSync(recordFile, recordText);
    const lines = readLines(recordText);
    checkDemoRecord(lines, recordFile, simFile, seed, 'the page played another match than the runner');
    if (offlineMatch && lines[lines.length - 1].winner === 0)
      assert.ok(earnedOffline >= 1, 'the prize won offline waits on the device for the server');
    // The page sealed the match through SubtleCrypto, and its deals check out.
    assert.match(lines[0].commitment || '', /^[0-9a-f]{64}$/);
    assert.match(lines[lines.length - 1].reveal?.salt || '', /^[0-9a-f]{32}$/);
    const verified = execFileSync(callbreak, ['verify', recordFile], { encoding: 'utf8' });
    assert.match(verified, /fair: 1; differ: 0/);

    // Every stage was pictured, shows something, and differs from the stage before.
    let previous = null;
    for (const stage of stages) {
      assert.ok(pictures.includes(stage), `no picture of ${stage}`);
      const png = decodePng(readFileSync(join(shots, `${stage}.png`)));
      assert.ok(png.width >= 640, stage);
      assert.ok(colourCount(png) > 40, `${stage} looks blank`);
      if (previous) assert.ok(changedFraction(previous, png) > 0.005, `${stage} repeats the stage before`);
      previous = png;
    }

    // A reload is a restart of the app: the coins it shows are those the server holds.
    await sleep(1500);  // the data folder is stored a second after the last frame
    await browser.navigate(`${site.origin}/?seed=${seed}${site.api ? '' : '&backend=offline'}`);
    await browser.waitForGame();
    assert.equal(await browser.eval('CB.wakeLockHeld()'), false, 'the lobby lets the screen sleep');
    let after = {};
    for (let i = 0; i < 200; ++i) {
      after = await browser.eval('cbDemo.poll()');
      if (after.scene === 'LobbyScene' && (!site.api || after.loggedIn)) break;
      await sleep(50);
    }
    await sleep(1000);  // the login's reconciliation
    // The coin changes held on the device go out after the login (a slow machine's
    // answers may take a while).
    for (let i = 0; offlineMatch && i < 300 && await pendingCoinChanges(browser) > 0; ++i) await sleep(100);
    if (offlineMatch) await sleep(1000);  // the balance read once the last change is acknowledged
    after = await browser.eval('cbDemo.poll()');
    figures.coinsAfterReload = after.coins;
    if (site.api) {
      const login = await (await fetch(`${site.origin}/v1/login`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ customId: after.deviceId, createAccount: false }) })).json();
      const inv = await (await fetch(`${site.origin}/v1/inventory`, { headers: { Authorization: `Bearer ${login.sessionTicket}` } })).json();
      figures.serverCoins = inv.virtualCurrency.GD;
      assert.equal(after.coins, inv.virtualCurrency.GD, 'the page shows the server\'s coins after a reload');
      if (offlineMatch) {
        // The coins of the offline match reached the server: it holds what the device
        // held, and the page holds no change back.
        assert.equal(inv.virtualCurrency.GD, state.coins, 'the server holds the coins the device earned offline');
        assert.equal(await pendingCoinChanges(browser), 0, 'the offline coin changes were all sent');
      }
    } else {
      assert.equal(after.coins, state.coins, 'the device balance survives a reload');
    }
    assert.equal(after.historyMatches, 1, 'the finished match is in the history after a reload');
    assert.deepEqual(browser.errors(), [], 'the console shows errors');

    // Installable: a valid manifest with its icons and a service worker that controls the page.
    const controlled = await browser.eval(
      'navigator.serviceWorker.ready.then(() => new Promise((r) => navigator.serviceWorker.controller ? r(true) : ' +
      "navigator.serviceWorker.addEventListener('controllerchange', () => r(true))))");
    assert.ok(controlled, 'the service worker controls the page');
    const { installabilityErrors } = await browser.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, [], 'the browser finds the page installable');
    const manifest = await browser.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, [], 'the manifest parses cleanly');

    // The network gone (the browser offline, the server stopped): a reload still draws
    // the lobby, on the device's balance, and says it is offline.
    const deviceCoins = after.coins;
    await site.close();
    site.close = async () => {};
    await browser.throttle({ offline: true });
    const errorsBefore = browser.errors().length;
    await browser.reload();
    await browser.waitForGame();
    let offline = {};
    for (let i = 0; i < 200; ++i) {
      offline = await browser.eval('cbDemo.poll()');
      if (offline.scene === 'LobbyScene' && offline.firstFrameAt > 0) break;
      await sleep(50);
    }
    await sleep(1000);
    offline = await browser.eval('cbDemo.poll()');
    assert.equal(offline.scene, 'LobbyScene', 'the lobby opens offline');
    assert.equal(offline.coins, deviceCoins, 'offline, the lobby shows the device balance');
    assert.match(await browser.eval('CB.networkNotice()'), /^Offline/, 'the page says it is offline');
    // The strip lies below the table, not over the lobby's foot line.
    const [tableBottom, stripTop] = await browser.eval(
      "[document.getElementById('ui').getBoundingClientRect().bottom, document.getElementById('net').getBoundingClientRect().top]");
    assert.ok(tableBottom <= stripTop + 0.5, `the offline strip (top ${stripTop}) covers the table (bottom ${tableBottom})`);
    if (site.api) {
      // The network back but the server still gone: the page says the server is not answering.
      await browser.throttle({});
      let notice = '';
      for (let i = 0; i < 100 && !/^Server not answering/.test(notice); ++i) {
        await sleep(100);
        notice = await browser.eval('CB.networkNotice()');
      }
      assert.match(notice, /^Server not answering/, 'the page says the server is not answering');
      await browser.throttle({ offline: true });
    }
    const offlinePng = await browser.screenshot();
    writeFileSync(join(shots, 'offline-lobby.png'), offlinePng);
    assert.ok(colourCount(decodePng(offlinePng)) > 40, 'the offline lobby looks blank');
    // Only the failed requests of the missing network may complain.
    const offlineErrors = browser.errors().slice(errorsBefore).filter((e) => !/^network: /.test(e.text));
    assert.deepEqual(offlineErrors, [], 'the console shows errors offline');
    figures.offlineFirstLobbyFrameMs = offline.firstFrameAt;
    ok = true;
  } finally {
    console.log(`figures: ${JSON.stringify(figures)}`);
    if (process.env.CB_ARTIFACTS) writeFileSync(join(shots, 'figures.json'), JSON.stringify(figures, null, 2));
    await tearDown(browser, site, work, ok, process.env.CB_ARTIFACTS ? join(shots, 'failure.txt') : null);
  }
});

// A page that opens offline (from the service worker's copy) logs in once the network
// is back, without a reload: the entry fee it took offline reaches the server.
test('a page that starts offline logs in when the network returns', { skip: !phone && 'the phone plays it', timeout: 300000 }, async (t) => {
  assert.ok(existsSync(join(webDir, 'index.html')), `no page in ${webDir}: run scripts/web.sh`);
  const work = mkdtempSync(join(tmpdir(), 'callbreak-web-online-'));
  const site = await serve({ webDir, serverBin, dataDir: work });
  if (!site.api) {
    await site.close();
    rmSync(work, { recursive: true, force: true });
    t.skip('no server to log in to');
    return;
  }
  const browser = await Browser.launch(screen);
  const serverCoins = async (deviceId) => {
    const login = await (await fetch(`${site.origin}/v1/login`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ customId: deviceId, createAccount: false }) })).json();
    const inv = await (await fetch(`${site.origin}/v1/inventory`, { headers: { Authorization: `Bearer ${login.sessionTicket}` } })).json();
    return inv.virtualCurrency.GD;
  };
  let ok = false;
  try {
    // A first visit online: the account, and the page's files kept by its service worker.
    await browser.navigate(`${site.origin}/?seed=3`);
    await browser.waitForGame();
    let state = {};
    for (let i = 0; i < 400 && !state.loggedIn; ++i) { state = await browser.eval('cbDemo.poll()'); await sleep(50); }
    assert.ok(state.loggedIn, 'the first visit logged in');
    assert.ok(await browser.eval(
      'navigator.serviceWorker.ready.then(() => new Promise((r) => navigator.serviceWorker.controller ? r(true) : ' +
      "navigator.serviceWorker.addEventListener('controllerchange', () => r(true))))"), 'the service worker controls the page');
    await sleep(1500);  // the data folder is stored a second after the last frame
    const before = await serverCoins(state.deviceId);

    // The demo goes on meanwhile: its taps performed, its pictures let go at once.
    const step = async () => {
      const s = await browser.eval('cbDemo.poll()');
      for (const a of s.actions || []) {
        if (a.kind === 'down') await browser.touch('touchStart', a.x, a.y);
        else if (a.kind === 'up') await browser.touch('touchEnd', a.x, a.y);
      }
      if (s.picture) await browser.eval('cbDemo.pictureTaken()');
      return s;
    };
    // Offline from the start: the demo taps CALL BREAK, and the fee waits on the device.
    await browser.throttle({ offline: true });
    await browser.navigate(`${site.origin}/?demo=1&seed=3&speed=${speed}`);
    await browser.waitForGame();
    const until = Date.now() + 120000;
    while (Date.now() < until) {
      state = await step();
      if (state.scene === 'CallbreakScene' && await pendingCoinChanges(browser) > 0) break;
      await sleep(25);
    }
    assert.equal(state.scene, 'CallbreakScene', 'the demo started a match offline');
    assert.equal(state.loggedIn, false, 'logged in while offline');
    assert.ok(state.coins < before, 'the entry fee was taken on the device');
    assert.equal(await serverCoins(state.deviceId), before, 'the server heard of the fee while the page was offline');

    // The network back, no reload: the page logs in and its ledger drains.
    await browser.throttle({});
    let coins = -1, pending = -1;
    for (let i = 0; i < 300; ++i) {
      await sleep(100);
      state = await step();
      pending = await pendingCoinChanges(browser);
      if (state.loggedIn && pending === 0 && (coins = await serverCoins(state.deviceId)) === state.coins) break;
    }
    assert.ok(state.loggedIn, 'the page did not log in when the network returned');
    assert.equal(pending, 0, 'the coin changes held offline were not sent');
    assert.equal(coins, state.coins, 'the server holds the device\'s coins');
    const errors = browser.errors().filter((e) => !/^network: /.test(e.text));
    assert.deepEqual(errors, [], 'the console shows errors');
    ok = true;
  } finally {
    await tearDown(browser, site, work, ok);
  }
});

// Plays the page's demo until `stop(state, pictures)` says so or the match is over,
// performing its taps and taking its pictures; returns the last state.
async function playDemo(browser, stop, timeoutMs = 300000) {
  const pictures = [];
  let state = {};
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    state = await browser.eval('cbDemo.poll()');
    for (const a of state.actions || []) {
      if (a.kind === 'down') { await browser.mouse('mouseMoved', a.x, a.y); await browser.mouse('mousePressed', a.x, a.y); }
      else if (a.kind === 'up') await browser.mouse('mouseReleased', a.x, a.y);
      else if (a.kind === 'escape') await browser.key('Escape', 'Escape', 27);
      else if (a.kind === 'back') await browser.eval('history.back()');
    }
    if (state.picture) {
      pictures.push(state.picture);
      // Held at the picture (no frame runs): the caller may leave the page here.
      if (await stop(state, pictures)) return state;
      await browser.eval('cbDemo.pictureTaken()');
    }
    if (state.over) return state;
    await sleep(25);
  }
  return state;
}

test('a page reloaded mid-match resumes the same match and finishes it', { timeout: 600000 }, async () => {
  assert.ok(existsSync(join(webDir, 'index.html')), `no page in ${webDir}: run scripts/web.sh`);
  const work = mkdtempSync(join(tmpdir(), 'callbreak-web-resume-'));
  const site = await serve({ webDir, serverBin, dataDir: work });
  const browser = await Browser.launch({ width, height });
  const reloadSeed = 12;
  let ok = false;
  try {
    const query = `?demo=1&seed=${reloadSeed}&speed=${speed}${site.api ? '' : '&backend=offline'}`;
    await browser.navigate(`${site.origin}/${query}`);
    await browser.waitForGame();
    // Into the first round: the human has called and played its first card.
    const held = await playDemo(browser, (s, pictures) => pictures.includes('collect'));
    assert.ok(!held.over, 'the match ended before the reload');
    await sleep(1500);  // the data folder is stored a second after the last frame
    await browser.navigate(`${site.origin}/${query}`);
    await browser.waitForGame();
    const end = await playDemo(browser, () => false);
    assert.ok(end.over, 'the resumed match did not finish');
    const recordText = await browser.eval('cbDemo.record()');
    const recordFile = join(work, 'resumed.jsonl'), simFile = join(work, 'sim.jsonl');
    writeFileSync(recordFile, recordText);
    const lines = readLines(recordText);
    checkDemoRecord(lines, recordFile, simFile, reloadSeed, 'the resumed match is not the match that was left');
    // The resumed match keeps the seal it committed to before the reload.
    const verified = execFileSync(callbreak, ['verify', recordFile], { encoding: 'utf8' });
    assert.match(verified, /fair: 1; differ: 0/);
    const unfit = browser.console.filter((m) => /does not fit the match/.test(JSON.stringify(m)));
    assert.deepEqual(unfit, [], 'the journal did not fit the resumed match');
    assert.deepEqual(browser.errors(), [], 'the console shows errors');
    ok = true;
  } finally {
    await tearDown(browser, site, work, ok);
  }
});

// Today's daily deal in the page against the server: the demo opens DAILY DEAL, plays
// the Call Break deal from the server's seed (three Hard seats, no fee), looks at what
// the bots knew, and the lobby it comes back to shows the leaderboard, which the server
// holds with the page's result.
test('the page plays today\'s daily deal against the server and shows its leaderboard', { timeout: 600000 }, async (t) => {
  assert.ok(existsSync(join(webDir, 'index.html')), `no page in ${webDir}: run scripts/web.sh`);
  const work = mkdtempSync(join(tmpdir(), 'callbreak-web-daily-'));
  const site = await serve({ webDir, serverBin, dataDir: work });
  if (!site.api) {
    await site.close();
    t.skip('the daily deal needs callbreak-server (CB_SERVER_BIN)');
    return;
  }
  const shots = process.env.CB_ARTIFACTS ? resolve(process.env.CB_ARTIFACTS) : join(work, 'shots');
  mkdirSync(shots, { recursive: true });
  const browser = await Browser.launch(screen);
  let ok = false;
  try {
    await browser.navigate(`${site.origin}/?demo=1&daily=1&seed=${seed}&speed=${speed}&limit=${engineLimit}`);
    await browser.waitForGame();
    const pictured = [];
    const end = await playDemo(browser, async (s) => {
      if (['daily', 'end', 'bots-knew', 'daily-board'].includes(s.picture)) {
        pictured.push(s.picture);
        writeFileSync(join(shots, `daily-deal-${s.picture}.png`), await browser.screenshot());
      }
      return false;
    }, 480000);
    assert.ok(end.over, `the daily demo did not finish: ${JSON.stringify(end)}`);
    for (const name of ['daily', 'end', 'bots-knew', 'daily-board']) assert.ok(pictured.includes(name), `no picture of ${name}`);
    const record = readLines(await browser.eval('cbDemo.record()'));
    assert.deepEqual(record[0].levels.slice(1), ['hard', 'hard', 'hard'], 'three Hard seats');
    const login = await (await fetch(`${site.origin}/v1/login`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ customId: end.deviceId, createAccount: false }) })).json();
    const day = new Date().toISOString().slice(0, 10);
    const board = await (await fetch(`${site.origin}/v1/daily/${day}/callbreak/leaderboard`,
      { headers: { Authorization: `Bearer ${login.sessionTicket}` } })).json();
    assert.equal(board.top.length, 1, 'the server holds the page\'s result');
    assert.equal(board.top[0].playerId, login.playerId);
    assert.equal(board.top[0].total, record[record.length - 1].totals[0], 'the server works out the page\'s total');
    assert.equal(board.you.rank, 1);
    assert.deepEqual(browser.errors(), [], 'the console shows errors');
    ok = true;
  } finally {
    await tearDown(browser, site, work, ok);
  }
});
