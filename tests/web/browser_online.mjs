// Online play in real browsers: callbreak-server serves the page and referees one
// table; one page (1280x720, mouse) makes the table through PLAY ONLINE and CREATE
// TABLE, a phone's page (390x844 at 3x, touch) joins it by typing the code on the
// letter pad, two headless `callbreak online` clients fill the other seats, and the
// match plays to its end on every client. Each page's taps are real pointer events.
//
// Environment: CB_WEB_DIR (the built page), CB_CALLBREAK_BIN, CB_SERVER_BIN, CB_CHROMIUM,
// CB_ARTIFACTS (keep the screenshots there).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Browser } from './Browser.mjs';
import { decodePng, colourCount } from './Png.mjs';
import { serve } from './Serve.mjs';

const root = resolve(new URL('../..', import.meta.url).pathname);
const webDir = resolve(process.env.CB_WEB_DIR || join(root, 'build/web'));
const callbreak = process.env.CB_CALLBREAK_BIN || join(root, 'build/test/src/app/callbreak');
const serverBin = process.env.CB_SERVER_BIN || '';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One page's demo: polled, its taps performed, its pictures saved under its name.
class Page {
  constructor(name, browser, touch, shots) { Object.assign(this, { name, browser, touch, shots, state: {}, pictures: [] }); }
  async step() {
    this.state = await this.browser.eval('cbDemo.poll()');
    for (const a of this.state.actions || []) {
      if (this.touch && a.kind === 'down') await this.browser.touch('touchStart', a.x, a.y);
      else if (this.touch && a.kind === 'up') await this.browser.touch('touchEnd', a.x, a.y);
      else if (a.kind === 'down') { await this.browser.mouse('mouseMoved', a.x, a.y); await this.browser.mouse('mousePressed', a.x, a.y); }
      else if (a.kind === 'up') await this.browser.mouse('mouseReleased', a.x, a.y);
      else if (a.kind === 'escape') await this.browser.key('Escape', 'Escape', 27);
      else if (a.kind === 'back') await this.browser.eval('history.back()');
    }
    if (this.state.picture) {
      writeFileSync(join(this.shots, `${this.name}-${this.state.picture}.png`), await this.browser.screenshot());
      this.pictures.push(this.state.picture);
      await this.browser.eval('cbDemo.pictureTaken()');
    }
  }
}

function client(name, origin, code, work) {
  const dir = join(work, name);
  mkdirSync(dir, { recursive: true });
  const child = spawn(callbreak, ['online', '--server', origin, '--join', code, '--human', 'ai', '--name', name,
    '--data-dir', dir, '--record', join(dir, 'record.jsonl')], { stdio: ['ignore', 'pipe', 'pipe'] });
  child.out = '';
  child.stdout.on('data', (d) => { child.out += d; });
  child.stderr.on('data', (d) => { child.out += d; });
  child.done = new Promise((r) => child.on('exit', (code) => r(code)));
  return child;
}

test('two pages and two headless clients play one online match to its end', { timeout: 840000 }, async (t) => {
  if (!serverBin || !existsSync(serverBin)) { t.skip('needs CB_SERVER_BIN (the page plays online against its server)'); return; }
  assert.ok(existsSync(join(webDir, 'index.html')), `no page in ${webDir}: run scripts/web.sh`);
  const work = mkdtempSync(join(tmpdir(), 'callbreak-web-online-'));
  const shots = process.env.CB_ARTIFACTS ? resolve(process.env.CB_ARTIFACTS) : join(work, 'shots');
  mkdirSync(shots, { recursive: true });
  // New accounts hold the entry fee; the bots and the scoreboard keep a brisk pace.
  const site = await serve({ webDir, serverBin, dataDir: work,
    config: { startingBalance: 1000, online: { botDelayMs: 200, roundPauseMs: 2000 } } });
  const host = new Page('host', await Browser.launch({ width: 1280, height: 720 }), false, shots);
  let guest = null, ok = false;
  const clients = [];
  try {
    const query = 'demo=1&online=1&speed=8&limit=7200';
    // The host starts the match once the table is full.
    await host.browser.navigate(`${site.origin}/?${query}&seed=3&wait=600`);
    await host.browser.waitForGame();
    const until = Date.now() + 780000;
    while (Date.now() < until) {
      await host.step();
      const code = host.state.onlineCode;
      if (code && !guest) {
        assert.match(code, /^[23456789ABCDEFGHJKLMNPQRSTUVWXYZ]{6}$/);
        guest = new Page('phone', await Browser.launch({ width: 390, height: 844, scale: 3, mobile: true }), true, shots);
        await guest.browser.navigate(`${site.origin}/?${query}&seed=4&join=${code}`);
        await guest.browser.waitForGame();
      }
      if (guest) {
        await guest.step();
        // Once the phone sits at the table, two people on headless clients take the last seats.
        if (clients.length === 0 && guest.state.onlineCode === host.state.onlineCode && guest.state.onlineState === 'waiting')
          clients.push(client('Asha', site.origin, host.state.onlineCode, work), client('Ravi', site.origin, host.state.onlineCode, work));
      }
      if (host.state.over && guest?.state.over) break;
      await sleep(25);
    }
    assert.ok(host.state.over && guest?.state.over,
      `the pages did not finish (host: ${host.pictures.join(', ')}; phone: ${guest?.pictures.join(', ')})`);
    assert.ok(host.state.onlineOver && guest.state.onlineOver, 'the server ended the match for both pages');
    for (const c of clients) assert.equal(await c.done, 0, c.out);
    // Each headless client's record of the match checks out.
    for (const name of ['Asha', 'Ravi']) {
      const file = join(work, name, 'record.jsonl');
      assert.ok(readFileSync(file, 'utf8').length > 0, `${name} kept no record`);
    }
    for (const [page, stages] of [[host, ['lobby', 'online', 'waiting', 'bid', 'hand', 'end']],
                                  [guest, ['lobby', 'online', 'code', 'bid', 'hand', 'end']]]) {
      for (const stage of stages) {
        const file = join(shots, `${page.name}-${stage}.png`);
        assert.ok(existsSync(file), `${page.name}: no ${stage} picture (${page.pictures.join(', ')})`);
        assert.ok(colourCount(decodePng(readFileSync(file))) > 20, `${page.name}-${stage} shows nothing`);
      }
      assert.deepEqual(page.browser.errors(), [], `${page.name}: the console has errors`);
    }
    ok = true;
  } finally {
    for (const c of clients) c.kill('SIGKILL');
    await host.browser.close();
    if (guest) await guest.browser.close();
    await site.close();
    if (!ok) console.log(site.log());
    if (ok && !process.env.CB_ARTIFACTS) rmSync(work, { recursive: true, force: true });
  }
});
