// What the browser tests (tests/oidc, tests/console, tests/web) and the browser build's benchmark
// (bench/web) share: Debian's chromium, ctest's skip code, a free loopback port and purrvale-server
// serving a page. Depends on no npm module, so each test keeps its own node_modules.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/// The exit code ctest counts as skipped (SKIP_RETURN_CODE).
export const skipped = 77;
export const chromiumPath = '/usr/bin/chromium';

/// Exits as skipped, saying why, where Debian's chromium is not installed.
export function requireChromium(test) {
  if (!existsSync(chromiumPath)) {
    console.error(`${test}: skipped, ${chromiumPath} is not installed (scripts/setup installs it)`);
    process.exit(skipped);
  }
}

/// A loopback port nothing listens on now (a server started right after takes it).
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/// purrvale-server (the binary `serverBinary`) serving the files of `webRoot` at / and the game's
/// endpoints on one free loopback port over a fresh data directory, with the demo catalogue, open
/// to clients without sessions (as the game's harness runs it). Once /healthz answers: its
/// origin, data directory and `stop` (which also removes the data directory); exits the process
/// with the server's log when it never answers.
export async function startWebService(serverBinary, webRoot) {
  const dataDir = mkdtempSync(join(tmpdir(), 'purrvale-web-'));
  const port = await freePort();
  const server = spawn(serverBinary, [
    'serve', '--listen', `127.0.0.1:${port}`, '--web-root', webRoot, '--demo', '--auth', 'open',
    '--threads', '2', '--data-dir', dataDir,
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  server.stderr.on('data', (data) => (log += data));
  const origin = `http://127.0.0.1:${port}`;
  const stop = async () => {
    if (server.exitCode === null) {
      const exited = new Promise((resolve) => server.once('exit', resolve));
      server.kill('SIGTERM');
      await exited;
    }
    rmSync(dataDir, { recursive: true, force: true });
  };
  for (let i = 0; i < 200; i++) {
    if (server.exitCode !== null) break;
    try {
      if ((await fetch(`${origin}/healthz`)).ok) return { origin, dataDir, stop };
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await stop();
  console.error(`purrvale-server did not start:\n${log}`);
  process.exit(1);
}

/// Named checks run in order and counted: `check(name, body)` prints "ok: NAME", or "FAILED: NAME:
/// why" and throws again, so the test stops at its first failure (the checks after it build on it).
export function checkRunner() {
  const results = { passed: 0, failed: 0 };
  const check = async (name, body) => {
    try {
      await body();
      results.passed++;
      console.log(`ok: ${name}`);
    } catch (error) {
      results.failed++;
      console.error(`FAILED: ${name}: ${error.message}`);
      throw error;
    }
  };
  return { results, check };
}
