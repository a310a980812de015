// The browser login from end to end: a real OpenID provider (oidc-provider, with a test client
// and any test user) on loopback, Debian's chromium driven by playwright-core as the player's
// browser, and the headless game with its embedded service. The game starts the login, the
// browser signs in and consents, the game takes the code, the service verifies the ID token and
// the account is registered; the next start restores the login without the browser.
// Usage: node journey.mjs PURRVALE_BINARY. Exit 77 (skipped) when the npm modules or chromium
// are not installed (scripts/setup installs both).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromiumPath, freePort, requireChromium, skipped } from '../support/browser_test.mjs';

const clientId = 'purrvale-desktop';

function fail(message) {
  console.error(`journey: ${message}`);
  process.exit(1);
}

async function modules() {
  try {
    return { Provider: (await import('oidc-provider')).default, chromium: (await import('playwright-core')).chromium };
  } catch (error) {
    console.error(`journey: skipped, the npm modules are missing (scripts/setup installs them): ${error.message}`);
    process.exit(skipped);
  }
}

async function startProvider(Provider) {
  const port = await freePort();
  const issuer = `http://127.0.0.1:${port}`;
  const provider = new Provider(issuer, {
    clients: [{
      client_id: clientId,
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
      redirect_uris: ['http://127.0.0.1/callback'],
    }],
    // Any login name is a test user; its name claim is the one the game registers.
    findAccount: async (ctx, id) => ({ accountId: id, claims: async () => ({ sub: id, name: 'Blue Fox' }) }),
    claims: { openid: ['sub'], profile: ['name'] },
    // The game reads the profile from the ID token, as many providers hand it out there.
    conformIdTokenClaims: false,
    cookies: { keys: ['journey-cookie-key'] },
    features: { devInteractions: { enabled: true } },
  });
  const server = provider.listen(port, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  return { issuer, server };
}

/// Runs the headless game on `script`; `onLine` sees each line it writes. Resolves with its exit
/// code and its output.
function runGame(binary, dataDir, issuer, script, onLine) {
  const scriptFile = path.join(dataDir, '..', `script-${Date.now()}.txt`);
  writeFileSync(scriptFile, script);
  const game = spawn(binary, [
    '--headless', '--verbose', '--data-dir', dataDir, '--script', scriptFile,
    '--set', 'Login.Provider=oidc', '--set', `Login.Issuer=${issuer}`, '--set', `Login.ClientId=${clientId}`,
  ]);
  const lines = [];
  for (const stream of [game.stdout, game.stderr]) {
    readline.createInterface({ input: stream }).on('line', (line) => {
      lines.push(line);
      onLine(line);
    });
  }
  return new Promise((resolve) => game.on('close', (code) => resolve({ code, lines })));
}

function lastDump(lines) {
  const dumps = lines.filter((line) => line.startsWith('{') && line.includes('"prefs"'));
  if (dumps.length === 0) {
    fail(`the game wrote no dump:\n${lines.join('\n')}`);
  }
  return JSON.parse(dumps[dumps.length - 1]);
}

async function signInAndConsent(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.fill('input[name="login"]', 'bluefox');
  await page.fill('input[name="password"]', 'any password');
  await page.click('button[type="submit"]');
  await page.waitForSelector('button[type="submit"]');
  await page.click('button[type="submit"]');
  await page.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/callback/);
  const text = await page.textContent('body');
  await page.close();
  if (!text.includes('You can close this tab.')) {
    fail(`the game's redirect page says: ${text}`);
  }
}

const binary = process.argv[2] || fail('usage: node journey.mjs PURRVALE_BINARY');
const { Provider, chromium } = await modules();
requireChromium('journey');
const { issuer, server } = await startProvider(Provider);
// Started before the game, so the game's settle only waits for the pages, not the browser's start.
const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox'] });
const folder = mkdtempSync(path.join(tmpdir(), 'purrvale-oidc-'));
const dataDir = path.join(folder, 'data');
try {
  let signedIn = null;
  const first = await runGame(binary, dataDir, issuer,
    'control FBLoginScript.FBLogin\nsettle\nframes 30\nsettle\nframes 30\nsettle\ndump\n', (line) => {
      const opened = line.match(/browser: would open (\S+)/);
      if (opened && !signedIn) {
        signedIn = signInAndConsent(browser, opened[1]).catch((error) => fail(`the browser's step: ${error.message}`));
      }
    });
  if (!signedIn) {
    fail(`the game never opened the browser:\n${first.lines.join('\n')}`);
  }
  await signedIn;
  if (first.code !== 0) {
    fail(`the first start exited ${first.code}:\n${first.lines.join('\n')}`);
  }
  const registered = lastDump(first.lines).prefs;
  if (registered.FBID !== 'bluefox' || registered.fbservername !== 'BlueFox' || registered.FirstTime !== 1 ||
      !String(registered.fbserverreference).startsWith('bluefox')) {
    fail(`the account is not registered: ${JSON.stringify(registered)}\n${first.lines.join('\n')}`);
  }
  const second = await runGame(binary, dataDir, issuer, 'frames 30\nsettle\nframes 30\nsettle\ndump\n', () => {});
  if (second.code !== 0) {
    fail(`the next start exited ${second.code}:\n${second.lines.join('\n')}`);
  }
  if (second.lines.some((line) => line.includes('browser: would open'))) {
    fail('the next start opened the browser again');
  }
  const restored = lastDump(second.lines).prefs;
  if (restored.fetchData !== 1 || restored.fbservername !== 'BlueFox') {
    fail(`the next start did not restore the login: ${JSON.stringify(restored)}\n${second.lines.join('\n')}`);
  }
  console.log('journey: registered through the browser login and restored at the next start');
} finally {
  await browser.close();
  server.close();
  rmSync(folder, { recursive: true, force: true });
}
