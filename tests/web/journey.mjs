// A player's journey in the browser build, in a real browser: Debian's chromium driven by
// playwright-core as a phone (390×844 CSS pixels at three device pixels each, touch, a mobile
// browser), on the page purrvale-server itself serves (`serve --web-root`, on a free loopback port
// over a fresh data directory), with its real headers and Content-Security-Policy. The page loads
// and draws the board; a finger's drag merges two cats and the coins change; a reload keeps the
// board, and so does a tab closed right after a move; a second tab of the game waits until the
// first is closed, then plays its board; a login with the stand-in registers the
// account on the service that served the page; an order placed in the page is listed by
// `purrvale-server orders list` on that service's data directory.
//
// It plays the page's test build (tests/web/page_probe.cpp): the page reads from the game where it
// draws what the player touches (`element PATH`, `world X Y`) and what the board holds (`dump`), so
// no tap is a guess at pixels. Taps go through page.touchscreen, drags through CDP touch events.
// Usage: node journey.mjs PURRVALE_SERVER WEB_DIR [SCREENS_DIR]. With SCREENS_DIR the pictures go
// to SCREENS_DIR/web-{board,merge,second-tab,login,order}.png. Exit 77 (skipped) when playwright-core or
// chromium is missing.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { checkRunner, chromiumPath, requireChromium, skipped, startWebService } from '../support/browser_test.mjs';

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

/// The page's game, as the player's finger and as its test build's probe sees it.
class PageGame {
  constructor(page, cdp) {
    this.page = page;
    this.cdp = cdp;
  }

  /// The page in a new tab of `context`; the game started unless `start` is false.
  static async open(context, origin, problems, { start = true } = {}) {
    const page = await context.newPage();
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      const text = message.text();
      // The service's Content-Security-Policy must let the page, its WASM and its threads run.
      if (text.includes('Content Security Policy')) problems.push(`refused by the page's policy: ${text}`);
      if (text.includes("the browser's storage")) problems.push(text);
    });
    await page.goto(origin);
    const game = new PageGame(page, await context.newCDPSession(page));
    if (start) await game.started();
    return game;
  }

  async started() {
    // A selector's wait, not waitForFunction: that one evals its predicate, which the page's policy refuses.
    await this.page.waitForSelector('#status', { state: 'detached', timeout: 60000 });
    await this.until('the game starts', (dump) => dump.scene !== undefined);
  }

  async reload() {
    await this.page.reload();
    await this.started();
  }

  /// "Play without an account", then the dialog's "Play"; the board as it comes up.
  async playAsGuest() {
    await this.tap('BGSound/fbPanel/LoginBox/SkipButton');
    await this.tap('BGSound/skippPanel/ConfirmButton');
    return (await this.until('the board scene with its cats', (d) => d.scene === 1 && d.board?.cells?.length > 0)).board;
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

  async tap(path, seconds) {
    const { x, y } = await this.element(path, seconds);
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
    if (screensDir) await this.page.screenshot({ path: join(screensDir, `web-${name}.png`), scale: 'css' });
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
/// Drags a cat of `board` onto its like and waits for the merge; the board after it.
async function mergeOnce(game, board, what) {
  const [from, to, tag] = mergeablePair(board);
  await game.drag(from, to);
  return (await game.until(what, (d) => d.board.cells.some(([x, y, t]) => x === to[0] && y === to[1] && t !== tag))).board;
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

const playerName = 'Web Tabby';
let accountId;
/// The stand-in's login as a player makes it: the start scene's login button, a name typed into
/// the stand-in's dialog (its picture taken as `screenshot`), its Log in button. The name comes
/// from a keyboard's keys, or `onScreen` as a phone's keyboard types: text with no key events.
async function logIn(game, { screenshot, onScreen } = {}) {
  await game.tap('BGSound/fbPanel/LoginBox/LoginButton');
  await game.tap('SocialLoginDialog/Box/DisplayName');
  if (onScreen) {
    expect(await game.page.evaluate(() => document.activeElement?.id === 'typing'), 'the page gave no field the focus for a phone\'s keyboard');
    await game.page.keyboard.insertText(playerName);
  } else {
    await game.page.keyboard.type(playerName);
  }
  if (screenshot) await game.screenshot(screenshot);
  await game.tap('SocialLoginDialog/Box/LogIn');
}

/// An admin command of purrvale-server on the service's data directory, as an operator runs it.
function cli(...words) {
  const run = spawnSync(serverBinary, [...words, '--data-dir', service.dataDir], { encoding: 'utf8' });
  expect(run.status === 0, `purrvale-server ${words.join(' ')}: exit ${run.status}: ${run.stderr}`);
  return run.stdout;
}

const { results, check: step } = checkRunner();

const service = await startWebService(serverBinary, webDir);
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
    board = await game.playAsGuest();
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
    await game.reload();
    expectKept(board, await game.playAsGuest(), 'the reload');
  });

  await step('a tab closed right after a merge keeps it', async () => {
    board = await mergeOnce(game, board, 'the second merge');
    await game.page.close();
    game = await PageGame.open(context, service.origin, problems);
    expectKept(board, await game.playAsGuest(), 'the tab closed');
  });

  await step('a second tab waits with a message and no game, and plays the first\'s board once it is closed', async () => {
    const second = await PageGame.open(context, service.origin, problems, { start: false });
    await second.page.waitForSelector('#status >> text=open in another tab', { timeout: 30000 });
    await second.page.waitForTimeout(1500);
    expect(await second.page.evaluate(() => !Module.calledRun), 'the second tab started the game beside the first');
    await second.screenshot('second-tab');
    // A merge the first makes while the second waits: the second must read the saves after it.
    board = await mergeOnce(game, board, 'the merge while a second tab waits');
    await game.page.close();
    game = second;
    await game.started();
    expectKept(board, await game.playAsGuest(), 'the first tab closed');
  });

  await step('a login with the stand-in registers the account on the service that served the page', async () => {
    await game.reload();
    await logIn(game, { screenshot: 'login' });
    await game.until('the registration', (d) => d.log.some((line) => line.startsWith('login: InsertData replied')));
    const account = JSON.parse(cli('accounts', 'list', '--format', 'json')).find((a) => a.name === playerName.replace(/ /g, ''));
    expect(account, `no account named ${playerName} on the service`);
    accountId = account.id;
  });

  await step('an order placed in the page is in the orders list of the service', async () => {
    // The coins an operator gives reach the game on a second phone, whose login fetches the
    // account (the first keeps and sends its own board); its keyboard is a phone's.
    cli('accounts', 'edit', accountId, '--coins', '100', '--reason', 'the web journey buys with these');
    await game.page.close();
    game = await PageGame.open(await browser.newContext(phone), service.origin, problems);
    await logIn(game, { onScreen: true });
    await game.tap('BGSound/playPanel/PlayButton', 20);
    await game.until('the board with the coins given', (d) => d.scene === 1 && d.board?.coins === 100, 30);
    // Each panel slides in: the probe knows where it comes to rest, so the tap waits for that.
    await game.tap('Canvas/ShopButton');
    await game.page.waitForTimeout(1000);
    await game.tap('Shop/Frame/ListView/Entries/shop entry/BuyButton', 20);
    await game.page.waitForTimeout(1000);
    await game.tap('Shop/BuyPanel/OrderButton');
    await game.until('the order placed', (d) => d.objects.some((o) => o.path === 'Shop/ContactPanel' && o.active));
    await game.page.waitForTimeout(500);
    await game.screenshot('order');
    const orders = JSON.parse(cli('orders', 'list', '--account', accountId, '--format', 'json'));
    expect(orders.length === 1 && orders[0].state === 'pending',
      `orders list shows the player's orders as ${JSON.stringify(orders)}, not one pending order`);
    await game.until('the coins taken', (d) => d.board.coins === 100 - orders[0].itemCost);
  });

  await step('an invitation shared in a browser without a share sheet goes to the clipboard', async () => {
    expect(!(await game.page.evaluate(() => 'share' in navigator)), 'this chromium has a share sheet: the clipboard is not used');
    await game.page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: service.origin });
    for (const path of ['Shop/ContactPanel/CloseButton', 'Shop/Frame/CloseButton', 'Canvas/FriendsButton', 'MLM/Frame/TabButton']) {
      await game.tap(path);
      await game.page.waitForTimeout(700);
    }
    const code = (await game.dump()).prefs.fbserverreference;
    await game.tap('Canvas/ReferralPanel/ShareButton');
    await game.element('ShareConfirmation/Box/OK');
    const copied = await game.page.evaluate(() => navigator.clipboard.readText());
    expect(code && copied.includes(code), `the clipboard holds ${JSON.stringify(copied)}, not the invitation with the code ${code}`);
    await game.tap('ShareConfirmation/Box/OK');
  });
} catch (error) {
  // A failed step has said why; anything else fails the journey here.
  if (results.failed === 0) {
    results.failed++;
    console.error(`FAILED: ${error.stack}`);
  }
} finally {
  await browser.close();
  await service.stop();
}
for (const problem of problems) console.error(problem);
if (problems.length > 0) results.failed++;
console.log(`${results.passed} passed, ${results.failed} failed`);
process.exit(results.failed === 0 ? 0 : 1);
