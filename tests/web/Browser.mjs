// A headless Chromium driven over the DevTools protocol through a pipe (no network
// port of its own, no package): pages, input, screenshots, console and metrics.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function chromiumPath() {
  return process.env.CB_CHROMIUM || '/usr/bin/chromium';
}

class CallTimeout extends Error {}

export class Browser {
  // scale: device pixels per CSS pixel; mobile: a phone's viewport and touch screen.
  static async launch({ width = 1280, height = 720, scale = 1, mobile = false } = {}) {
    const profile = mkdtempSync(join(tmpdir(), 'callbreak-chromium-'));
    const args = [
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--enable-unsafe-swiftshader', '--disable-extensions', '--mute-audio',
      '--disable-features=Translate,MediaRouter,OptimizationHints', '--no-default-browser-check',
      `--user-data-dir=${profile}`, `--window-size=${width},${height}`, '--remote-debugging-pipe', 'about:blank',
    ];
    // The sandbox needs a user of its own: only a root run goes without it.
    if (process.geteuid && process.geteuid() === 0) args.unshift('--no-sandbox');
    const child = spawn(chromiumPath(), args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    const b = new Browser(child, profile);
    await b.attachFirstPage(width, height, scale, mobile);
    return b;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.waiting = new Map();
    this.listeners = [];
    this.stderr = '';
    this.buffer = Buffer.alloc(0);
    child.stderr.on('data', (d) => { this.stderr = (this.stderr + d).slice(-20000); });
    child.stdio[4].on('data', (chunk) => this.onData(chunk));
    this.exited = new Promise((resolve) => child.on('exit', resolve));
  }

  onData(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    for (let end; (end = this.buffer.indexOf(0)) >= 0;) {
      const msg = JSON.parse(this.buffer.subarray(0, end).toString('utf8'));
      this.buffer = this.buffer.subarray(end + 1);
      if (msg.id && this.waiting.has(msg.id)) {
        const { resolve, reject, method } = this.waiting.get(msg.id);
        this.waiting.delete(msg.id);
        if (msg.error) reject(new Error(`${method}: ${msg.error.message}`));
        else resolve(msg.result);
      } else if (msg.method) {
        for (const l of this.listeners) l(msg);
      }
    }
  }

  // Every call is bounded: a browser that stops answering fails the test with the
  // call's name instead of hanging it until its timeout.
  send(method, params = {}, sessionId = this.session, timeoutMs = 120000) {
    const id = this.nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(id);
        reject(new CallTimeout(`${method}: no answer from the browser in ${timeoutMs / 1000} s`));
      }, timeoutMs);
      const done = (f) => (v) => { clearTimeout(timer); f(v); };
      this.waiting.set(id, { resolve: done(resolve), reject: done(reject), method });
      this.child.stdio[3].write(JSON.stringify(msg) + '\0');
    });
  }

  // Returns a function that stops the listener.
  on(fn) {
    this.listeners.push(fn);
    return () => { this.listeners = this.listeners.filter((l) => l !== fn); };
  }

  async attachFirstPage(width, height, scale, mobile) {
    const { targetInfos } = await this.send('Target.getTargets', {}, null);
    const page = targetInfos.find((t) => t.type === 'page');
    const { sessionId } = await this.send('Target.attachToTarget', { targetId: page.targetId, flatten: true }, null);
    this.session = sessionId;
    this.console = [];
    this.on((m) => {
      if (m.sessionId !== this.session) return;
      if (m.method === 'Runtime.consoleAPICalled')
        this.console.push({ level: m.params.type, text: m.params.args.map((a) => a.value ?? a.description).join(' ') });
      if (m.method === 'Runtime.exceptionThrown')
        this.console.push({ level: 'error', text: m.params.exceptionDetails.exception?.description || m.params.exceptionDetails.text });
      if (m.method === 'Log.entryAdded')
        this.console.push({ level: m.params.entry.level, text: `${m.params.entry.source}: ${m.params.entry.text} ${m.params.entry.url || ''}` });
    });
    await this.send('Page.enable');
    await this.send('Runtime.enable');
    await this.send('Log.enable');
    await this.send('Network.enable');
    await this.send('Performance.enable');
    await this.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: scale, mobile });
    if (mobile) await this.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    // A phone grants a visible page its screen wake lock.
    await this.send('Browser.grantPermissions', { permissions: ['wakeLockScreen'] }, null);
  }

  // A mid-range phone: `cpu` times slower, and a link of the given round trip (ms) and
  // speeds (bytes per second); nothing given is no throttle. offline cuts the link.
  async throttle({ cpu = 1, latency = 0, down = -1, up = -1, offline = false } = {}) {
    await this.send('Emulation.setCPUThrottlingRate', { rate: cpu });
    await this.send('Network.emulateNetworkConditions',
      { offline, latency, downloadThroughput: down, uploadThroughput: up });
  }

  errors() { return this.console.filter((c) => c.level === 'error'); }

  waitFor(pred, timeoutMs, what) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), timeoutMs);
      this.on((m) => {
        if (m.sessionId === this.session && pred(m)) { clearTimeout(timer); resolve(m); }
      });
    });
  }

  async navigate(url) {
    const loaded = this.waitFor((m) => m.method === 'Page.loadEventFired', 60000, `load of ${url}`);
    await this.send('Page.navigate', { url });
    await loaded;
  }

  // Waits until the game's frame loop runs in the page.
  async waitForGame(timeoutMs = 30000) {
    const until = Date.now() + timeoutMs;
    while (Date.now() < until) {
      if (await this.eval("typeof CB !== 'undefined' && CB.started === true")) return;
      await new Promise((r) => setTimeout(r, 20));
    }
    throw new Error('the game did not start in the page');
  }

  async reload() {
    const loaded = this.waitFor((m) => m.method === 'Page.loadEventFired', 60000, 'reload');
    await this.send('Page.reload', { ignoreCache: false });
    await loaded;
  }

  async eval(expression) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error(`page script failed: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}`);
    return r.result.value;
  }

  async mouse(type, x, y) {
    await this.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', buttons: type === 'mouseReleased' ? 0 : 1, clickCount: 1, pointerType: 'mouse' });
  }

  // One finger: touchStart, touchMove or touchEnd at CSS pixels.
  async touch(type, x, y) {
    await this.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }] });
  }

  async key(key, code, keyCode) {
    for (const type of ['keyDown', 'keyUp'])
      await this.send('Input.dispatchKeyEvent', { type, key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode });
  }

  // A capture waits for a compositor frame; a page that holds its frames (the demo at
  // a picture) can leave the compositor idle so that none comes. Then a short
  // screencast wakes it and the capture is asked for again.
  async screenshot() {
    for (let attempt = 1; ; ++attempt) {
      try {
        const { data } = await this.send('Page.captureScreenshot', { format: 'png' }, this.session, 15000);
        return Buffer.from(data, 'base64');
      } catch (e) {
        if (!(e instanceof CallTimeout) || attempt === 4) throw e;
        console.log(`screenshot: no frame after ${attempt} asks; waking the compositor`);
        await this.send('Page.startScreencast', { format: 'jpeg', quality: 10, everyNthFrame: 1 });
        await new Promise((r) => setTimeout(r, 250));
        await this.send('Page.stopScreencast');
      }
    }
  }

  async close() {
    try { await this.send('Browser.close', {}, null); } catch { /* already gone */ }
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(timer);
    rmSync(this.profile, { recursive: true, force: true });
  }
}
