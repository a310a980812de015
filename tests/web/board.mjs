// The browser build in a real browser: Debian's chromium, driven by playwright-core as a player on
// a phone (phone-sized viewport, touch), loads the page that `make web` built, plays without an
// account and sees the board drawn. The page is served from loopback with the headers a page
// whose game runs threads needs (cross-origin isolation), and the WASM with its own MIME type.
// Usage: node board.mjs WEB_DIR [SCREENSHOT.png]. Exit 77 (skipped) when playwright-core or
// chromium is missing.
import { createServer } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';

const chromiumPath = '/usr/bin/chromium';
const [webDir, screenshotPath] = process.argv.slice(2);
if (!webDir || !existsSync(join(webDir, 'index.html'))) {
  console.error('usage: node board.mjs WEB_DIR [SCREENSHOT.png] (WEB_DIR from make web: build-web/web)');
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

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.data': 'application/octet-stream' };
const server = createServer((request, reply) => {
  const name = new URL(request.url, 'http://page').pathname;
  const file = normalize(join(webDir, name === '/' ? 'index.html' : name));
  if (!file.startsWith(normalize(webDir)) || !existsSync(file) || !types[extname(file)]) {
    reply.writeHead(404).end();
    return;
  }
  reply.writeHead(200, {
    'Content-Type': types[extname(file)],
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
  });
  reply.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const failures = [];
const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: ['--no-sandbox', '--use-gl=swiftshader', '--enable-unsafe-swiftshader'],
});
try {
  const page = await browser.newPage({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  await page.goto(origin);
  await page.waitForFunction(() => !document.getElementById('status'), null, { timeout: 30000 });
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
  server.close();
}
for (const failure of failures) console.error(failure);
console.log(failures.length === 0 ? '1 passed, 0 failed' : '0 passed, 1 failed');
process.exit(failures.length === 0 ? 0 : 1);
