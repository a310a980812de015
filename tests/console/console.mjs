// The operator console in a real browser: purrvale-server with its console listener and an
// operator, Debian's chromium driven by playwright-core, and the headless game as the player (an
// order with delivery details, and a second player, are posted to the game's endpoints exactly as
// the game posts them). An operator logs in, gives a player coins, sees the order the game then
// places, ships and completes it (the game's orders list then says complete), cancels another with
// its cost refunded, adds a picture item the game's shop then lists, takes it out of stock, bans an
// account and logs out. Requests without the session cookie or the CSRF header are refused, and
// a player's markup shows as text.
// Usage: node console.mjs PURRVALE_SERVER PURRVALE CONSOLE_ROOT [--screens DIR]. With --screens the
// pages are drawn into DIR/console-NAME.png. Exit 77 (skipped) when the npm module or chromium is
// missing.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { deflateSync } from 'node:zlib';
import { checkRunner, chromiumPath, freePort, requireChromium, skipped } from '../support/browser_test.mjs';

const operator = 'tester';
const password = 'a long test passphrase';
// The game strips spaces from the name it registers: markup without any, still live HTML.
const markupName = '<img/src=x/onerror=alert(1)>';

const [serverBinary, gameBinary, consoleRoot, ...rest] = process.argv.slice(2);
const screensDir = rest[0] === '--screens' ? path.resolve(rest[1]) : '';
if (!serverBinary || !gameBinary || !consoleRoot) {
  console.error('usage: node console.mjs PURRVALE_SERVER PURRVALE CONSOLE_ROOT [--screens DIR]');
  process.exit(2);
}

const { results, check } = checkRunner();
function fail(message) {
  throw new Error(message);
}
function expect(condition, message) {
  if (!condition) fail(message);
}

async function playwright() {
  try {
    return await import('playwright-core');
  } catch (error) {
    console.error(`console: skipped, the npm module is missing (scripts/setup installs it): ${error.message}`);
    process.exit(skipped);
  }
}

/// A PNG of `size` × `size` pixels: a warm disc on a light ground, so a scaled copy still shows it.
function pngPicture(size) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 3);
    for (let x = 0; x < size; x++) {
      const inside = (x - size / 2) ** 2 + (y - size / 2) ** 2 < (size * 0.4) ** 2;
      row.set(inside ? [230, 140, 60] : [240, 236, 228], 1 + x * 3);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const pngWidth = (base64) => Buffer.from(base64, 'base64').readUInt32BE(16);

/// purrvale-server with the demo catalogue, the game's port open to clients without sessions (as
/// the game's harness runs it) and the console on a port of its own.
async function startServer(dataDir) {
  const admin = spawnSync(serverBinary, ['operators', 'add', operator, '--password-file', path.join(dataDir, '..', 'password'), '--data-dir', dataDir], { encoding: 'utf8' });
  expect(admin.status === 0, `operators add: ${admin.stderr}`);
  const gamePort = await freePort();
  const consolePort = await freePort();
  const server = spawn(serverBinary, [
    'serve', '--listen', `127.0.0.1:${gamePort}`, '--console-listen', `127.0.0.1:${consolePort}`,
    '--console-root', consoleRoot, '--demo', '--auth', 'open', '--threads', '2', '--data-dir', dataDir,
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  server.stderr.on('data', (data) => (log += data));
  const game = `http://127.0.0.1:${gamePort}`;
  const consoleUrl = `http://127.0.0.1:${consolePort}`;
  for (let i = 0; i < 200; i++) {
    if (server.exitCode !== null) fail(`purrvale-server stopped (exit ${server.exitCode}):\n${log}`);
    try {
      const [health, session] = await Promise.all([fetch(`${game}/healthz`), fetch(`${consoleUrl}/api/session`)]);
      if (health.ok && session.status === 401) return { server, game, consoleUrl, log: () => log };
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  fail(`purrvale-server did not answer on both ports:\n${log}`);
}

/// Posts a game endpoint as the game does: one multipart text section per field, in order.
async function gamePost(game, endpoint, fields) {
  const form = new FormData();
  for (const [name, value] of fields) form.append(name, value);
  const reply = await fetch(`${game}/LoginData/${endpoint}`, { method: 'POST', body: form });
  const text = await reply.text();
  expect(reply.ok, `${endpoint} answered ${reply.status}: ${text}`);
  return text;
}

/// The game's shop once `holds` is true of it: the service rebuilds its catalogue reply at most
/// once a second, so a change reaches the game within a second or two.
async function shopOnce(game, holds, what) {
  let items = [];
  for (let i = 0; i < 50; i++) {
    items = await shop(game);
    if (holds(items)) return items;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  fail(`${what}; the shop lists ${items.map((item) => `${item.id} ${item.title} (${item.coins})`).join(', ')}`);
}

async function shop(game) {
  const reply = await fetch(`${game}/LoginData/SelectData.php`);
  expect(reply.ok, `SelectData answered ${reply.status}`);
  return reply.json();
}

async function registerPlayer(game, id, name, code) {
  expect((await gamePost(game, 'checkuser.php', [['fbid', id]])) === '0', `account ${id} already exists`);
  const reply = await gamePost(game, 'InsertData.php', [['fbid', id], ['name', name], ['userimage', ''], ['referencecode', code]]);
  expect(reply === '1', `InsertData answered ${reply}`);
}

async function placeOrder(game, id, code, item, delivery) {
  return gamePost(game, 'InsertBuyerOrderOnlineDelivery.php', [
    ['buyerfbid', id], ['buyerreferencecode', code], ['buyitemid', item.id], ['buyitemtitle', item.title],
    ['itemcost', item.coins], ['UserName', delivery.name], ['UserCity', delivery.city],
    ['UserPhone', delivery.phone], ['UserAddress', delivery.address],
  ]);
}

/// Waits until `rows` are one a text of `texts`, in that order.
async function expectRows(rows, texts, what) {
  for (let i = 0; i < 50; i++) {
    const seen = await rows.allInnerTexts();
    if (seen.length === texts.length && texts.every((text, n) => seen[n].includes(text))) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  fail(`${what}: the rows are ${JSON.stringify(await rows.allInnerTexts())}, not ${JSON.stringify(texts)}`);
}

/// A device of the player's: a data directory whose settings log in the stand-in's player `id`
/// (named `name`) against the service at `game`.
function device(folder, game, id, name) {
  mkdirSync(folder);
  writeFileSync(path.join(folder, 'settings.json'), JSON.stringify({
    'SocialStandIn.Id': id, 'SocialStandIn.Name': name, 'SocialStandIn.DelaySeconds': 0, ServiceBaseUrl: game,
  }));
  return folder;
}

/// Runs the headless game on a device over the harness lines `script`; returns its dumps.
function play(dataDir, script) {
  const file = path.join(dataDir, 'run.script.txt');
  writeFileSync(file, `${script.trim()}\ndump\nquit\n`);
  const run = spawnSync(gameBinary, ['--headless', '--script', file, '--data-dir', dataDir, '--seed', '1'], { encoding: 'utf8', timeout: 120000 });
  expect(run.status === 0, `the game exited with ${run.status}: ${run.stderr.trim().split("\n").at(-1)}`);
  return run.stdout.split('\n').filter((line) => line.startsWith('{')).map((line) => JSON.parse(line));
}

// What the player does in the game: log in with the stand-in and play; a restored login's start;
// buy the shop's first item; open the orders list.
const logIn = `
click BGSound/fbPanel/LoginBox/LoginButton
wait 1
settle
click BGSound/playPanel/PlayButton
wait 2
settle`;
const comeBack = `
wait 2
settle
click BGSound/playPanel/PlayButton
wait 2
settle`;
const buyFirstItem = `
click Canvas/ShopButton
wait 1
settle
frames 10
click Shop/Frame/ListView/Entries/shop entry/BuyButton
frames 10
click Shop/BuyPanel/OrderButton
wait 1
settle`;
const openOrders = `
click Canvas/OrdersButton
wait 1
settle
frames 10`;

async function main() {
  const { chromium, request } = await playwright();
  requireChromium('console');
  expect(existsSync(path.join(consoleRoot, 'index.html')), `${consoleRoot}/index.html is missing: build the console_web target`);
  const scratch = mkdtempSync(path.join(tmpdir(), 'purrvale-console-'));
  const dataDir = path.join(scratch, 'data');
  writeFileSync(path.join(scratch, 'password'), `${password}\n`, { mode: 0o600 });
  let service;
  let browser;
  try {
    service = await startServer(dataDir);
    browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox'] });
    await journey(browser, request, service, scratch);
  } finally {
    if (browser) await browser.close();
    if (service) {
      service.server.kill('SIGTERM');
      await new Promise((resolve) => (service.server.exitCode !== null ? resolve() : service.server.once('exit', resolve)));
      if (results.failed) console.error(`purrvale-server's log:\n${service.log()}`);
    }
    rmSync(scratch, { recursive: true, force: true });
  }
}

async function journey(browser, request, { game, consoleUrl }, scratch) {
  const context = await browser.newContext({ baseURL: consoleUrl, viewport: { width: 1360, height: 860 } });
  const page = await context.newPage();
  // What the page must never do: break the CSP, run a player's markup, or fail a script.
  const trouble = [];
  page.on('console', (message) => {
    if (message.type() === 'error' && !/the server responded with a status of 4\d\d/.test(message.text())) {
      trouble.push(`console error: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => trouble.push(`page error: ${error.message}`));
  page.on('dialog', (dialog) => {
    trouble.push(`a dialog opened: ${dialog.message()}`);
    dialog.dismiss();
  });
  const screen = async (name) => {
    if (!screensDir) return;
    await page.waitForLoadState('networkidle');
    await page.mouse.move(0, 0);
    await page.screenshot({ path: path.join(screensDir, `console-${name}.png`), fullPage: true });
  };
  const api = async (method, url, csrf, data) => {
    const reply = await page.request.fetch(`/api${url}`, { method, headers: { 'X-CSRF-Token': csrf }, data });
    expect(reply.ok(), `${method} ${url} answered ${reply.status()}: ${await reply.text()}`);
    return reply.status() === 204 ? null : reply.json();
  };

  // The player logs in on one device and registers; the coins given later reach the game on a
  // second device, whose login fetches the account (the first keeps and sends its own board).
  const player = { id: '7001' };
  const firstItem = (await shop(game))[0];
  expect(firstItem, 'the demo catalogue is empty');
  const registered = play(device(path.join(scratch, 'phone'), game, player.id, markupName), logIn).at(-1);
  expect(registered.prefs.FBID === player.id, `the game did not log in: ${JSON.stringify(registered.prefs)}`);
  player.code = registered.prefs.fbserverreference;
  const tablet = device(path.join(scratch, 'tablet'), game, player.id, markupName);
  await registerPlayer(game, '7002', 'Bo', 'Bo7002');

  await check('every /api/ path without the session cookie is refused', async () => {
    const stranger = await request.newContext({ baseURL: consoleUrl });
    for (const [method, url] of [['GET', '/api/orders'], ['GET', '/api/accounts/7001'], ['POST', '/api/catalogue'], ['GET', '/api/orders.csv']]) {
      const reply = await stranger.fetch(url, { method, headers: { 'X-CSRF-Token': 'guess' }, data: method === 'POST' ? {} : undefined });
      expect(reply.status() === 401, `${method} ${url} without a cookie answered ${reply.status()}`);
    }
    const page = await stranger.get('/');
    const policy = page.headers()['content-security-policy'] || '';
    expect(policy.includes("script-src 'self'") && !policy.includes('unsafe-inline'), `the page's CSP: ${policy}`);
    await stranger.dispose();
  });

  await check('a wrong password shows the API\'s error and no session', async () => {
    await page.goto('/');
    await screen('login');
    await page.getByLabel('Name').fill(operator);
    await page.getByLabel('Password').fill('not the password');
    await page.getByRole('button', { name: 'Log in' }).click();
    await page.getByRole('alert').filter({ hasText: 'wrong name or password' }).waitFor();
  });

  let csrf = '';
  await check('the operator logs in and the page says who is logged in', async () => {
    await page.getByLabel('Password').fill(password);
    await page.getByRole('button', { name: 'Log in' }).click();
    await page.getByText(`logged in as ${operator}`).waitFor();
    const cookie = (await context.cookies()).find((c) => c.name === 'purrvale_console');
    expect(cookie && cookie.httpOnly && cookie.sameSite === 'Strict', `the session cookie: ${JSON.stringify(cookie)}`);
    csrf = (await api('GET', '/session', '')).csrf;
    expect(csrf, 'no CSRF token in /api/session');
    // A reload keeps the session.
    await page.reload();
    await page.getByText(`logged in as ${operator}`).waitFor();
  });

  await check('an unsafe request with the cookie but without the right CSRF header is refused', async () => {
    for (const headers of [{}, { 'X-CSRF-Token': 'wrong' }]) {
      const reply = await page.request.post('/api/catalogue', { headers, data: { title: 'Forged', coins: 1, price: '' } });
      expect(reply.status() === 403, `a POST with ${JSON.stringify(headers)} answered ${reply.status()}`);
    }
    expect(!(await shop(game)).some((item) => item.title === 'Forged'), 'the forged item reached the shop');
  });

  await check('the player\'s markup name is shown as text, and coins are given with a reason', async () => {
    await page.getByRole('link', { name: 'Accounts' }).click();
    await page.getByLabel('Name, account id or code').fill(player.id);
    await page.getByRole('button', { name: 'Search' }).click();
    await page.getByRole('link', { name: markupName }).click();
    await page.getByRole('heading', { name: markupName }).waitFor();
    expect((await page.locator('img[src="x"]').count()) === 0, 'the player name became an element');
    await page.getByLabel('Coins', { exact: true }).fill('40');
    await page.getByLabel('Reason (kept in the audit log)').fill('prize of the spring contest');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.locator('.facts dd').filter({ hasText: /^40$/ }).waitFor();
    await page.locator('table').last().getByText('edit').first().waitFor();
  });

  let orderId = 0;
  await check('the order the game places appears in the queue', async () => {
    const bought = play(tablet, logIn + buyFirstItem).at(-1);
    expect(bought.board.coins === 40 - Number(firstItem.coins), `the game's coins after buying: ${bought.board.coins}`);
    await page.getByRole('link', { name: 'Orders' }).click();
    const row = page.locator('table.orders tbody tr').filter({ hasText: firstItem.title });
    await row.getByText(markupName, { exact: true }).waitFor();
    await row.getByText('pending', { exact: true }).waitFor();
    orderId = Number((await row.locator('td').first().innerText()).replace('#', ''));
    expect(orderId > 0, 'no order number in the row');
  });

  let deliveryOrder = 0;
  await check('delivery details with markup show as text', async () => {
    const delivery = { name: 'Ann <b>Lee</b>', city: 'Lyon', phone: '+33 1 23 45 67 89', address: '4 rue des Chats' };
    expect((await placeOrder(game, player.id, player.code, firstItem, delivery)) === '1', 'the order with delivery was refused');
    await page.getByRole('button', { name: 'Show' }).click();
    const row = page.locator('table.orders tbody tr').filter({ hasText: 'Ann <b>Lee</b>' });
    for (const text of Object.values(delivery)) await row.getByText(text, { exact: true }).waitFor();
    expect((await page.locator('img[src="x"], b').count()) === 0, 'player text became elements');
    deliveryOrder = Number((await row.locator('td').first().innerText()).replace('#', ''));
  });

  await check('the queue\'s filters and search narrow it', async () => {
    const items = await shop(game);
    const others = [
      { id: '7003', name: 'Nova', item: items[1], delivery: { name: 'Nova Martin', city: 'Grenoble', phone: '+33 4 76 00 11 22', address: '12 avenue Alsace-Lorraine' } },
      { id: '7004', name: 'Mika', item: items[2], delivery: { name: 'Mika Kato', city: 'Osaka', phone: '+81 6 1234 5678', address: '3-1 Umeda, Kita-ku' } },
    ];
    for (const other of others) {
      await registerPlayer(game, other.id, other.name, `${other.name}${other.id}`);
      await api('PATCH', `/accounts/${other.id}`, csrf, { coins: 100, reason: 'welcome gift' });
      expect((await placeOrder(game, other.id, `${other.name}${other.id}`, other.item, other.delivery)) === '1', `${other.name}'s order was refused`);
    }
    const rows = page.locator('table.orders tbody tr');
    const cases = [
      [{ State: 'pending', 'Account id': '7003' }, ['Nova Martin']],
      [{ State: '', Search: 'osaka' }, ['Mika Kato']],
      [{ State: 'pending', Item: others[1].item.title }, ['Mika Kato']],
      [{ State: 'pending', Search: player.id }, ['Ann <b>Lee</b>', 'none given']],
      [{ State: 'shipped' }, ['No orders match.']],
    ];
    for (const [filters, shown] of cases) {
      await page.getByRole('button', { name: 'Clear' }).click();
      for (const [label, value] of Object.entries(filters)) {
        const field = page.locator('form.filters').getByLabel(label);
        if (label === 'State' || label === 'Item') await field.selectOption({ label: value || 'any' });
        else await field.fill(value);
      }
      await page.getByRole('button', { name: 'Show' }).click();
      await expectRows(rows, shown, JSON.stringify(filters));
    }
    // The export link carries the filters shown: here, Nova's orders only.
    await page.getByRole('button', { name: 'Clear' }).click();
    await page.locator('form.filters').getByLabel('Account id').fill('7003');
    await page.getByRole('button', { name: 'Show' }).click();
    await expectRows(rows, ['Nova Martin'], 'account 7003');
    const csv = await page.request.get(await page.getByRole('link', { name: 'Export CSV' }).getAttribute('href'));
    const text = await csv.text();
    expect(csv.ok() && csv.headers()['content-type'].startsWith('text/csv'), `the export answered ${csv.status()} ${csv.headers()['content-type']}`);
    expect(text.includes('Nova Martin') && !text.includes('Mika Kato') && text.trim().split('\n').length === 2, `the export: ${text}`);
    await page.getByRole('button', { name: 'Clear' }).click();
    await expectRows(rows, ['Mika Kato', 'Nova Martin', 'Ann <b>Lee</b>', 'none given'], 'no filter');
    await screen('orders');
  });

  await check('shipping and completing the order: the game\'s orders list says complete', async () => {
    await page.getByRole('link', { name: `#${orderId}` }).click();
    await page.getByRole('heading', { name: `Order #${orderId}` }).waitFor();
    await page.getByLabel('Tracking').fill('PARCEL 0042');
    await page.getByRole('button', { name: 'Ship' }).click();
    await page.locator('h1 .tag').filter({ hasText: 'shipped' }).waitFor();
    await page.locator('.facts').getByText('PARCEL 0042').waitFor();
    await page.getByRole('button', { name: 'Complete' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Complete' }).click();
    await page.locator('h1 .tag').filter({ hasText: 'complete' }).waitFor();
    const listed = play(tablet, comeBack + openOrders).at(-1);
    const states = listed.objects.filter((o) => o.path.endsWith('order entry/State') && o.active).map((o) => o.text);
    expect(states.length === 2 && states.includes('Process Complete'), `the game's orders list: ${states}`);
  });

  await check('cancelling an order asks for a reason and returns its cost', async () => {
    const before = (await api('GET', `/accounts/${player.id}`, csrf)).account.coins;
    await page.goto(`/#/orders/${deliveryOrder}`);
    await page.getByRole('heading', { name: `Order #${deliveryOrder}` }).waitFor();
    await screen('order');
    await page.getByRole('button', { name: 'Cancel…' }).click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.getByRole('button', { name: 'Cancel the order' }).isDisabled(), 'cancel without a reason is possible');
    await dialog.getByLabel('Reason').fill('out of mugs');
    await dialog.getByRole('button', { name: 'Cancel the order' }).click();
    await page.locator('h1 .tag').filter({ hasText: 'cancelled' }).waitFor();
    await page.locator('table').last().getByText('refund').first().waitFor();
    const after = (await api('GET', `/accounts/${player.id}`, csrf)).account.coins;
    expect(after === before + Number(firstItem.coins), `coins before ${before}, after the cancel ${after}`);
    // Reopened, it is pending again and takes its cost once more.
    await page.getByRole('button', { name: 'Reopen' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Reopen' }).click();
    await page.locator('h1 .tag').filter({ hasText: 'pending' }).waitFor();
    const reopened = (await api('GET', `/accounts/${player.id}`, csrf)).account.coins;
    expect(reopened === before, `coins after the reopen ${reopened}, before the cancel ${before}`);
    await page.goto(`/#/accounts/${player.id}`);
    await page.locator('table.orders tbody tr').nth(1).waitFor();
    await screen('account');
  });

  await check('an item added with a large picture is in the game\'s shop, scaled down, and leaves it when out of stock', async () => {
    const picture = path.join(scratch, 'lamp.png');
    writeFileSync(picture, pngPicture(1600));
    await page.getByRole('link', { name: 'Catalogue' }).click();
    const form = page.getByRole('form', { name: 'Add an item' });
    await form.getByLabel('Title').fill('Cat Lamp');
    await form.getByLabel('Coins').fill('12');
    await form.getByLabel('Price shown').fill('14 EUR');
    await form.getByLabel('Picture').setInputFiles(picture);
    await form.locator('img[alt="preview"]').waitFor();
    await form.getByRole('button', { name: 'Add item' }).click();
    const row = page.locator('table.catalogue tbody tr').filter({ hasText: 'Cat Lamp' });
    await row.locator('img.thumb').waitFor();
    const lampOf = (items) => items.find((item) => item.title === 'Cat Lamp');
    const lamp = lampOf(await shopOnce(game, lampOf, 'the added item is not in the shop'));
    expect(lamp.coins === '12' && lamp.price === '14 EUR' && lamp.images, `SelectData: ${JSON.stringify(lamp).slice(0, 200)}`);
    expect(lamp.images.startsWith('iVBORw0KGgo') && pngWidth(lamp.images) < 1600, `the stored picture is not a scaled PNG (${pngWidth(lamp.images)} px wide)`);
    // Edited in place: the item keeps its number.
    await row.getByRole('button', { name: 'Edit' }).click();
    const edit = page.getByRole('form', { name: /^Edit item/ });
    await edit.getByLabel('Coins').fill('15');
    await edit.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Cat Lamp saved.').waitFor();
    await shopOnce(game, (items) => lampOf(items)?.coins === '15' && lampOf(items).id === lamp.id, `the edited item is not item ${lamp.id} at 15 coins`);
    await screen('catalogue');
    const before = (await shop(game)).map((item) => item.title);
    await page.getByRole('button', { name: 'Move Cat Lamp up' }).click();
    await page.locator('table.catalogue tbody tr').nth(before.length - 2).filter({ hasText: 'Cat Lamp' }).waitFor();
    await shopOnce(game, (items) => items.at(-2)?.title === 'Cat Lamp' && items.at(-1)?.title === before.at(-2), 'the shop\'s order is not the moved one');
    await row.getByRole('button', { name: 'Mark out of stock' }).click();
    await page.getByText('Cat Lamp is out of stock.').waitFor();
    await shopOnce(game, (items) => !lampOf(items), 'an out-of-stock item is still in the shop');
    await row.getByRole('button', { name: 'Remove' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Remove' }).click();
    await page.getByText('Cat Lamp removed.').waitFor();
    expect(!(await api('GET', '/catalogue', csrf)).items.some((item) => item.title === 'Cat Lamp'), 'the removed item is still listed');
  });

  await check('banning an account asks for a reason and marks it', async () => {
    await page.goto('/#/accounts/7002');
    await page.getByRole('button', { name: 'Ban…' }).click();
    await page.getByRole('dialog').getByLabel('Reason').fill('sold the account');
    await page.getByRole('dialog').getByRole('button', { name: 'Ban' }).click();
    await page.locator('h1 .tag').filter({ hasText: 'banned' }).waitFor();
    expect((await api('GET', '/accounts/7002', csrf)).account.banned === true, 'the account is not banned');
  });

  await check('the audit log names the operator', async () => {
    await page.getByRole('link', { name: 'Audit log' }).click();
    await page.locator('table tbody tr').filter({ hasText: `operator ${operator}` }).first().waitFor();
    await screen('audit');
  });

  await check('accounts the earn check holds show their evidence; clearing releases an order, rejecting refunds it', async () => {
    // Each reports far more coins than play pays, then orders: the order is held.
    const held = [
      { id: '7005', name: 'Zed', move: 'Clear', done: 'Zed cleared.', state: 'pending' },
      { id: '7006', name: 'Yan', move: 'Reject…', done: "Yan's held orders rejected.", state: 'cancelled' },
    ];
    for (const player of held) {
      const code = `${player.name}${player.id}`;
      await registerPlayer(game, player.id, player.name, code);
      await gamePost(game, 'UpdateData.php', [['referencecode', code], ['updatecoins', '90000'], ['updatelevel', '1']]);
      expect((await placeOrder(game, player.id, code, firstItem, { name: `${player.name} Doe`, city: 'Bern', phone: '+41 31 000 00 00', address: '1 Marktgasse' })) === '1', `${player.name}'s order was refused`);
    }
    await page.getByRole('link', { name: 'Review', exact: true }).click();
    for (const player of held) await page.locator('article.review').filter({ hasText: player.name }).locator('.evidence li').first().waitFor();
    await screen('review');
    for (const player of held) {
      const card = page.locator('article.review').filter({ hasText: player.name });
      await card.getByRole('button', { name: player.move }).click();
      const dialog = page.getByRole('dialog');
      if (player.move === 'Reject…') await dialog.getByLabel('Reason').fill('coins not earned');
      await dialog.getByRole('button', { name: player.move.replace('…', '') }).click();
      await page.getByText(player.done).waitFor();
      const orders = (await api('GET', `/orders?account=${player.id}`, csrf)).orders;
      expect(orders.length === 1 && orders[0].state === player.state, `${player.name}'s order after ${player.move}: ${orders.map((o) => o.state)}`);
    }
  });

  await check('the dashboard draws two weeks of orders', async () => {
    await page.getByRole('link', { name: 'Dashboard' }).click();
    await page.locator('svg.chart rect.bar').first().waitFor({ state: 'attached' });
    expect((await page.locator('svg.chart rect.bar').count()) === 14, 'the chart has not 14 days');
    await screen('dashboard');
  });

  await check('logging out ends the session, and a lost session leads back to the login', async () => {
    await page.getByRole('button', { name: 'Log out' }).click();
    await page.getByRole('button', { name: 'Log in' }).waitFor();
    const reply = await page.request.get('/api/session');
    expect(reply.status() === 401, `/api/session after logging out answered ${reply.status()}`);
    await page.getByLabel('Name').fill(operator);
    await page.getByLabel('Password').fill(password);
    await page.getByRole('button', { name: 'Log in' }).click();
    await page.getByText(`logged in as ${operator}`).waitFor();
    await context.clearCookies();
    // The next call finds no session: the page asks for the login again, whichever call it was
    // (the dashboard refreshes itself too).
    await page.evaluate(() => (location.hash = '#/accounts'));
    await page.getByText('Your session has ended; log in again.').waitFor();
  });

  await check('no CSP violation, script error or player script on any page', async () => {
    expect(trouble.length === 0, trouble.join('\n'));
  });
  await context.close();
}

main().then(
  () => {
    console.log(`console: ${results.passed} passed, ${results.failed} failed`);
    process.exit(0);
  },
  (error) => {
    if (!results.failed) console.error(`console: ${error.stack || error.message}`);
    console.log(`console: ${results.passed} passed, ${results.failed || 1} failed`);
    process.exit(1);
  },
);
