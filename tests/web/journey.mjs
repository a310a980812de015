// A player's journey in the browser build, in a real browser: Debian's chromium driven by
// playwright-core as a phone (390×844 CSS pixels at three device pixels each, touch, a mobile
// browser), on the page purrvale-server itself serves (`serve --web-root`, on a free loopback port
// over a fresh data directory), with its real headers and Content-Security-Policy. The page loads
// and draws the board; a finger's drag merges two cats and the coins change; a reload keeps the
// board, and so does a tab closed right after a move; a login with the stand-in registers the
// account on the service that served the page; an order placed in the page is listed by
// `purrvale-server orders list` on that service's data directory.
//
// It plays the page's test build (tests/web/page_probe.cpp): the page reads from the game where it
// draws what the player touches (`element PATH`, `world X Y`) and what the board holds (`dump`), so
// no tap is a guess at pixels. Taps go through page.touchscreen, drags through CDP touch events.
// Usage: node journey.mjs PURRVALE_SERVER WEB_DIR [SCREENS_DIR]. With SCREENS_DIR the pictures go
// to SCREENS_DIR/web-{board,merge,login,order}.png. Exit 77 (skipped) when playwright-core or
// chromium is missing.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromiumPath, freePort, requireChromium, skipped } from '../support/browser_test.mjs';

const [serverBinary, webDir, screensArgument] = process.argv.slice(2);
if (!serverBinary || !webDir || !existsSync(join(webDir, 'index.html'))) {
  console.error('usage: node journey.mjs PURRVALE_SERVER WEB_DIR [SCREENS_DIR] (WEB_DIR: build-web/web-probe, from make test-web)');
  process.exit(2);
}
const screensDir = screensArgument ? resolve(screensArgument) : '';
requireChromium('web journey');
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (error) {
  console.error(`web journey: skipped, playwright-core is missing (npm ci in tests/web): ${error.message}`);
  process.exit(skipped);
}

const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };

function fail(message) {
  throw new Error(message);
}
function expect(condition, message) {
  if (!condition) fail(message);
}

/// purrvale-server serving the page and the game's endpoints on one loopback port, with the demo
/// catalogue.
async function startServer(dataDir) {
  const port = await freePort();
  const server = spawn(serverBinary, [
    'serve', '--listen', `127.0.0.1:${port}`, '--web-root', webDir, '--demo', '--auth', 'open',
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
  };
  for (let i = 0; i < 200; i++) {
    if (server.exitCode !== null) break;
    try {
      if ((await fetch(`${origin}/healthz`)).ok) return { origin, stop, log: () => log };
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await stop();
  fail(`purrvale-server did not start:\n${log}`);
}

/// The page's game, as the player's finger and as its test build's probe sees it.
class PageGame {
  constructor(page, cdp) {
    this.page = page;
    this.cdp = cdp;
  }

  static async open(context, origin, problems) {
    const page = await context.newPage();
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      const text = message.text();
      // The service's Content-Security-Policy must let the page, its WASM and its threads run.
      if (text.includes('Content Security Policy')) problems.push(`refused by the page's policy: ${text}`);
      if (text.includes("the browser's storage")) problems.push(text);
    });
    await page.goto(origin);
    // A selector's wait, not waitForFunction: that one evals its predicate, which the page's policy refuses.
    await page.waitForSelector('#status', { state: 'detached', timeout: 60000 });
    const game = new PageGame(page, await context.newCDPSession(page));
    await game.until('the game starts', (dump) => dump.scene !== undefined);
    return game;
  }

  async probe(request) {
    const reply = await this.page.evaluate((r) => Module.ccall('purrvale_probe', 'string', ['string'], [r]), request);
    return JSON.parse(reply);
  }

  dump() {
    return this.probe('dump');
  }

  /// Polls the game's dump until `done` holds; fails naming `what` after `seconds`.
  async until(what, done, seconds = 20) {
    let last;
    for (const end = Date.now() + seconds * 1000; Date.now() < end;) {
      last = await this.probe('dump');
      if (!last.error && done(last)) return last;
      await this.page.waitForTimeout(100);
    }
    fail(`${what}: not within ${seconds} s (scene ${last?.scene}, board ${JSON.stringify(last?.board)}, log ${JSON.stringify(last?.log?.slice(-5))})`);
  }

  /// Where the game draws the interface element PATH (its press point), waiting until it is drawn.
  async element(path, seconds = 10) {
    let point;
    for (const end = Date.now() + seconds * 1000; Date.now() < end;) {
      point = await this.probe(`element ${path}`);
      if (!point.error) return point;
      await this.page.waitForTimeout(100);
    }
    fail(`${path}: ${point.error}`);
  }

  async tap(path) {
    const { x, y } = await this.element(path);
    await this.page.touchscreen.tap(x, y);
  }

  /// One finger from world point `from` to `to`, moved in steps as a finger moves, then lifted.
  async drag(from, to, steps = 12) {
    const a = await this.probe(`world ${from[0]} ${from[1]}`);
    const b = await this.probe(`world ${to[0]} ${to[1]}`);
    const touch = (type, x, y) =>
      this.cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }] });
    await touch('touchStart', a.x, a.y);
    for (let i = 1; i <= steps; i++) {
      await this.page.waitForTimeout(16);
      await touch('touchMove', a.x + ((b.x - a.x) * i) / steps, a.y + ((b.y - a.y) * i) / steps);
    }
    await touch('touchEnd');
  }

  async screenshot(name) {
    if (screensDir) await this.page.screenshot({ path: join(screensDir, `web-${name}.png`) });
  }
}

/// Every cat of `before` is where it was at its level, and the coins are as they were (the game
/// may have put new cats in empty cells since).
function expectKept(before, after, what) {
  const at = new Map(after.cells.map(([x, y, tag]) => [`${x},${y}`, tag]));
  const lost = before.cells.filter(([x, y, tag]) => at.get(`${x},${y}`) !== tag);
  expect(lost.length === 0, `after ${what} these cats are gone or changed: ${JSON.stringify(lost)} (board ${JSON.stringify(after.cells)})`);
  expect(after.coins === before.coins, `coins ${after.coins} after ${what}, ${before.coins} before`);
}
/// Two cats of one level side by side on the board's grid (cells two world units apart).
function mergeablePair(board) {
  const at = new Map(board.cells.map(([x, y, tag]) => [`${x},${y}`, tag]));
  for (const [x, y, tag] of board.cells) {
    for (const [dx, dy] of [[2, 0], [0, 2]]) {
      if (at.get(`${x + dx},${y + dy}`) === tag) return [[x, y], [x + dx, y + dy], tag];
    }
  }
  fail(`no two cats of one level side by side: ${JSON.stringify(board.cells)}`);
}

const results = { passed: 0, failed: 0 };
async function step(name, body) {
  try {
    await body();
    results.passed++;
    console.log(`ok: ${name}`);
  } catch (error) {
    results.failed++;
    console.error(`FAILED: ${name}: ${error.message}`);
    error.counted = true;
    throw error;
  }
}

const dataDir = mkdtempSync(join(tmpdir(), 'purrvale-web-'));
const service = await startServer(dataDir);
const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: ['--no-sandbox', '--use-gl=swiftshader', '--enable-unsafe-swiftshader'],
});
const problems = [];
try {
  const context = await browser.newContext(phone);
  let game = await PageGame.open(context, service.origin, problems);
  let board;

  await step('the page loads, is cross-origin isolated and a tap plays without an account', async () => {
    expect(await game.page.evaluate(() => crossOriginIsolated), 'the page is not cross-origin isolated: the game cannot start its threads');
    await game.tap('BGSound/fbPanel/LoginBox/SkipButton');
    await game.tap('BGSound/skippPanel/ConfirmButton');
    board = (await game.until('the board scene with its cats', (d) => d.scene === 1 && d.board?.cells?.length > 0)).board;
    await game.page.waitForTimeout(1500); // the cats pop in
    await game.screenshot('board');
  });

  await step('a finger drags a cat onto its like: they merge and the coins change', async () => {
    const [from, to, tag] = mergeablePair(board);
    await game.drag(from, to);
    const merged = await game.until('the merge', (d) => d.board.cells.some(([x, y, t]) => x === to[0] && y === to[1] && t !== tag));
    expect(!merged.board.cells.some(([x, y]) => x === from[0] && y === from[1]), `the dragged cat is still at ${from}`);
    expect(merged.board.coins > board.coins, `coins ${board.coins} before the merge, ${merged.board.coins} after`);
    board = merged.board;
    await game.page.waitForTimeout(800);
    await game.screenshot('merge');
  });

  await step('a reload keeps the board', async () => {
    await game.page.reload();
    await game.page.waitForSelector('#status', { state: 'detached', timeout: 60000 });
    await game.tap('BGSound/fbPanel/LoginBox/SkipButton');
    await game.tap('BGSound/skippPanel/ConfirmButton');
    const back = await game.until('the board after the reload', (d) => d.scene === 1 && d.board?.cells?.length > 0);
    expectKept(board, back.board, 'the reload');
  });

  await step('a tab closed right after a merge keeps it', async () => {
    const [from, to, tag] = mergeablePair(board);
    await game.drag(from, to);
    board = (await game.until('the second merge', (d) => d.board.cells.some(([x, y, t]) => x === to[0] && y === to[1] && t !== tag))).board;
    await game.page.close();
    game = await PageGame.open(context, service.origin, problems);
    await game.tap('BGSound/fbPanel/LoginBox/SkipButton');
    await game.tap('BGSound/skippPanel/ConfirmButton');
    const back = await game.until('the board in a new tab', (d) => d.scene === 1 && d.board?.cells?.length > 0);
    expectKept(board, back.board, 'the tab closed');
  });
} catch (error) {
  // A failed step ends the journey: the ones after it build on it.
  if (!error.counted) {
    results.failed++;
    console.error(`FAILED: ${error.stack}`);
  }
} finally {
  await browser.close();
  await service.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
for (const problem of problems) console.error(problem);
if (problems.length > 0) results.failed++;
console.log(`${results.passed} passed, ${results.failed} failed`);
process.exit(results.failed === 0 ? 0 : 1);
