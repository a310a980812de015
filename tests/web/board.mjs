// The browser build in a real browser: Debian's chromium, driven by playwright-core as a player on
// a phone (phone-sized viewport, touch), loads the page that `make web` built, plays without an
// account and sees the board drawn. The page is served by purrvale-server itself (`serve
// --web-root`, on a free loopback port over a fresh data directory), with the headers a page whose
// game runs threads needs (cross-origin isolation) and the WASM with its own MIME type.
// Usage: node board.mjs PURRVALE_SERVER WEB_DIR [SCREENSHOT.png]. Exit 77 (skipped) when
// playwright-core or chromium is missing.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startWebService } from '../support/browser_test.mjs';

const chromiumPath = '/usr/bin/chromium';
const [serverBinary, webDir, screenshotPath] = process.argv.slice(2);
if (!serverBinary || !webDir || !existsSync(join(webDir, 'index.html'))) {
  console.error('usage: node board.mjs PURRVALE_SERVER WEB_DIR [SCREENSHOT.png] (WEB_DIR from make web: build-web/web)');
  process.exit(2);
}
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  console.log('skipped: playwright-core is missing (npm ci in tests/web)');
  process.exit(77);
}
if (!existsSync(chromiumPath)) {
  console.log('skipped: Debian chromium is missing');
  process.exit(77);
}

const service = await startWebService(serverBinary, webDir);
const origin = service.origin;

const failures = [];
const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: ['--no-sandbox', '--use-gl=swiftshader', '--enable-unsafe-swiftshader'],
});
try {
  const page = await browser.newPage({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  // The service's Content-Security-Policy must let the page, its WASM and its threads run.
  page.on('console', (message) => {
    if (message.text().includes('Content Security Policy')) failures.push(`refused by the page's policy: ${message.text()}`);
  });
  await page.goto(origin);
  // A selector's wait, not waitForFunction: that one evals its predicate, which the page's policy refuses.
  await page.waitForSelector('#status', { state: 'detached', timeout: 30000 });
  await page.waitForTimeout(1500);
  const title = await page.screenshot();
  // "Play without an account", then the dialog's "Play": where the start scene draws them on
  // this viewport. A mouse's clicks: the page does not pass taps to the game yet.
  await page.mouse.click(195, 633);
  await page.waitForTimeout(800);
  await page.mouse.click(115, 492);
  await page.waitForTimeout(3000);
  const board = await page.screenshot(screenshotPath ? { path: screenshotPath } : {});
  if (board.equals(title)) {
    failures.push('the board did not draw: the page still shows the start scene');
  }
  if (!(await page.evaluate(() => crossOriginIsolated))) {
    failures.push('the page is not cross-origin isolated: the game cannot start its threads');
  }
} finally {
  await browser.close();
  await service.stop();
}
for (const failure of failures) console.error(failure);
console.log(failures.length === 0 ? '1 passed, 0 failed' : '0 passed, 1 failed');
process.exit(failures.length === 0 ? 0 : 1);
