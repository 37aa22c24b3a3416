// Serves the built page on loopback for the browser test: with `callbreak-server
// --web` when that program is given (the page's API on the same origin), else with a
// plain static server of the page's files only (the page then plays offline).
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createReadStream, existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png' };

async function waitHealthy(url, child, timeoutMs) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (child.exitCode !== null) throw new Error(`callbreak-server exited with ${child.exitCode}`);
    try { if ((await fetch(url)).ok) return; } catch { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('callbreak-server did not come up');
}

export async function serve({ webDir, serverBin, dataDir, config = null }) {
  if (serverBin && existsSync(serverBin)) {
    // The server picks a free port and writes it down; config: its settings file's content.
    const portFile = join(dataDir, 'server.port');
    const args = ['--bind', '127.0.0.1', '--port', '0', '--port-file', portFile,
      '--db', `sqlite:${join(dataDir, 'server.sqlite')}`, '--web', webDir];
    // A server that keeps the daily deal's leaderboard, with the caller's settings.
    writeFileSync(join(dataDir, 'server.json'),
      JSON.stringify({ dailySecret: 'the browser test server\'s daily secret', ...(config || {}) }));
    args.push('--config', join(dataDir, 'server.json'));
    const child = spawn(serverBin, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let log = '';
    child.stdout.on('data', (d) => { log = (log + d).slice(-20000); });
    child.stderr.on('data', (d) => { log = (log + d).slice(-20000); });
    const until = Date.now() + 20000;
    while (!existsSync(portFile)) {
      if (child.exitCode !== null || Date.now() > until) throw new Error(`callbreak-server did not start: ${log}`);
      await new Promise((r) => setTimeout(r, 50));
    }
    const origin = `http://127.0.0.1:${readFileSync(portFile, 'utf8').trim()}`;
    await waitHealthy(`${origin}/v1/health`, child, 20000);
    return { origin, api: true, log: () => log, close: () => new Promise((r) => { child.on('exit', r); child.kill('SIGTERM'); }) };
  }
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(webDir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(webDir) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404, { 'Content-Type': 'application/json' });
      res.end('{"error":"NotFound","message":"no such file"}');
      return;
    }
    res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { origin: `http://127.0.0.1:${server.address().port}`, api: false, log: () => '', close: () => new Promise((r) => server.close(r)) };
}
