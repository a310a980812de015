// The browser build's benchmarks, on loopback in Debian's chromium (phone viewport), as `make
// bench-web` runs them:
//   - page load to the game's first frame (the page's "purrvale-first-frame" mark), with a cold
//     cache (a fresh browser profile) and a warm one (a second load in the same profile), and the
//     bytes that came over the wire each time;
//   - the size of the files a player downloads: raw, gzip -9 and brotli (goal: under 5 MB);
//   - the board bot's frame times in the browser (bench_web_bot's page) against the native
//     headless bot's (bench_game_bot), the same bot on the same board, one after the other.
// Figures to read, never pass/fail. The files are served as a plain static server would: with
// the headers of a page whose game runs threads (cross-origin isolation), the WASM's MIME type,
// and validators (ETag, Cache-Control: no-cache), so that a warm load revalidates each file.
// Usage: node run.mjs WEB_DIR BOT_DIR NATIVE_BOT [--bot-only|--no-bot]
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { extname, join, normalize } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { createServer } from 'node:http';

const [webDir, botDir, nativeBot, mode] = process.argv.slice(2);
if (!webDir || !botDir || !nativeBot || !existsSync(join(webDir, 'index.html'))) {
  console.error('usage: node run.mjs WEB_DIR BOT_DIR NATIVE_BOT [--bot-only|--no-bot] (make bench-web)');
  process.exit(2);
}
// tests/web holds the browser driver (scripts/setup web installs its locked modules).
const { chromium } = createRequire(new URL('../../tests/web/package.json', import.meta.url))('playwright-core');
const chromiumPath = '/usr/bin/chromium';

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
};
function serve(root, path, request, reply) {
  const file = normalize(join(root, path === '/' ? 'index.html' : path));
  if (!file.startsWith(normalize(root)) || !existsSync(file) || !types[extname(file)]) {
    reply.writeHead(404).end();
    return;
  }
  const { size, mtimeMs } = statSync(file);
  const tag = `"${size.toString(16)}-${Math.floor(mtimeMs).toString(16)}"`;
  const headers = {
    'Content-Type': types[extname(file)],
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'Cache-Control': 'no-cache',
    ETag: tag,
  };
  if (request.headers['if-none-match'] === tag) {
    reply.writeHead(304, headers).end();
    return;
  }
  reply.writeHead(200, headers).end(readFileSync(file));
}
const server = createServer((request, reply) => {
  const path = new URL(request.url, 'http://page').pathname;
  if (path.startsWith('/bot/')) serve(botDir, path.slice('/bot'.length), request, reply);
  else serve(webDir, path, request, reply);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: ['--no-sandbox', '--use-gl=swiftshader', '--enable-unsafe-swiftshader'],
});
const phone = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };
const megabytes = (bytes) => (bytes / 1e6).toFixed(2);
const figures = {};

/// One load of the game's page in `context`: milliseconds from navigation to the first frame, and
/// the bytes its files took over the wire.
async function loadToFirstFrame(context) {
  const page = await context.newPage();
  await page.goto(origin);
  await page.waitForFunction(() => performance.getEntriesByName('purrvale-first-frame').length > 0, null, {
    timeout: 60000,
  });
  const load = await page.evaluate(() => ({
    firstFrameMs: performance.getEntriesByName('purrvale-first-frame')[0].startTime,
    transferBytes: [performance.getEntriesByType('navigation')[0], ...performance.getEntriesByType('resource')].reduce(
      (sum, entry) => sum + entry.transferSize,
      0,
    ),
  }));
  await page.close();
  return load;
}

try {
  if (mode !== '--bot-only') {
    const files = readdirSync(webDir).filter((name) => types[extname(name)]);
    const sizes = { raw: 0, gzip: 0, brotli: 0 };
    for (const name of files) {
      const bytes = readFileSync(join(webDir, name));
      sizes.raw += bytes.length;
      sizes.gzip += gzipSync(bytes, { level: 9 }).length;
      sizes.brotli += brotliCompressSync(bytes, {
        params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
      }).length;
    }
    console.log(
      `download (${files.join(', ')}): ${megabytes(sizes.raw)} MB raw, ${megabytes(sizes.gzip)} MB gzip, ` +
        `${megabytes(sizes.brotli)} MB brotli (goal: under 5 MB)`,
    );
    figures.downloadMegabytes = { raw: +megabytes(sizes.raw), gzip: +megabytes(sizes.gzip), brotli: +megabytes(sizes.brotli) };

    const rounds = 3;
    const cold = [];
    const warm = [];
    for (let round = 0; round < rounds; round++) {
      const context = await browser.newContext(phone);
      cold.push(await loadToFirstFrame(context));
      warm.push(await loadToFirstFrame(context));
      await context.close();
    }
    const median = (loads, key) => loads.map((load) => load[key]).sort((a, b) => a - b)[Math.floor(loads.length / 2)];
    for (const [name, loads] of [['cold', cold], ['warm', warm]]) {
      console.log(
        `load to first frame, ${name} cache: median ${median(loads, 'firstFrameMs').toFixed(0)} ms of ${rounds} ` +
          `(${loads.map((load) => load.firstFrameMs.toFixed(0)).join(', ')}), ` +
          `${megabytes(median(loads, 'transferBytes'))} MB over the wire`,
      );
      figures[`${name}LoadMs`] = Math.round(median(loads, 'firstFrameMs'));
    }
  }

  if (mode !== '--no-bot') {
    // The game's own page played by touch-free drags between the board's cells (where the start
    // scene and the board draw them on this viewport, as in tests/web/board.mjs), with the work
    // of every frame as the game measures it: update and draw (WebGL on SwiftShader here, so the
    // drawing is the CPU's).
    const context = await browser.newContext(phone);
    const game = await context.newPage();
    await game.goto(origin);
    await game.waitForFunction(() => performance.getEntriesByName('purrvale-first-frame').length > 0);
    await game.waitForTimeout(1500);
    await game.mouse.click(195, 633);
    await game.waitForTimeout(800);
    await game.mouse.click(115, 492);
    await game.waitForTimeout(3000);
    const cells = [95, 195, 295].flatMap((x) => [280, 380, 480, 580].map((y) => [x, y]));
    let seed = 20261223;
    const pick = () => cells[(seed = (seed * 1103515245 + 12345) % 2 ** 31) % cells.length];
    const drags = 60;
    for (let i = 0; i < drags; i++) {
      const [[fromX, fromY], [toX, toY]] = [pick(), pick()];
      await game.mouse.move(fromX, fromY);
      await game.mouse.down();
      await game.mouse.move(toX, toY, { steps: 12 });
      await game.mouse.up();
      await game.waitForTimeout(150);
    }
    const work = await game.evaluate(() => {
      Module._purrvaleReportFrameWork();
      return Module.purrvaleFrameWork;
    });
    await context.close();
    console.log(
      `game page (start scene, board, ${drags} drags): ${work.frames} frames, update and draw median ` +
        `${work.medianMs.toFixed(3)} ms, p99 ${work.p99Ms.toFixed(3)} ms, worst ${work.worstMs.toFixed(2)} ms`,
    );
    figures.page = work;

    const page = await browser.newPage();
    const line = new Promise((resolve) => {
      page.on('console', (message) => {
        if (message.text().startsWith('{')) resolve(JSON.parse(message.text()));
      });
    });
    await page.goto(`${origin}/bot/bot.html`);
    const web = await line;
    await page.close();
    if (web.error) throw new Error(`the board bot in the browser: ${web.error}`);
    const report = JSON.parse(execFileSync(nativeBot, ['--benchmark_format=json'], { encoding: 'utf8' }));
    const native = report.benchmarks[0];
    for (const [name, run] of [['browser', web], ['native', native]]) {
      console.log(
        `board bot, ${name}: ${run.frames} frames, ${run.merges} merges, median ${(run.median_us / 1000).toFixed(3)} ms, ` +
          `p99 ${(run.p99_us / 1000).toFixed(3)} ms, worst ${(run.max_us / 1000).toFixed(2)} ms, ` +
          `start-up frame ${(run.startup_frame_us / 1000).toFixed(1)} ms`,
      );
    }
    console.log(
      `board bot, browser against native: median ×${(web.median_us / native.median_us).toFixed(2)}, ` +
        `p99 ×${(web.p99_us / native.p99_us).toFixed(2)}`,
    );
    figures.bot = { browser: web, native: Object.fromEntries(
      ['frames', 'merges', 'median_us', 'p99_us', 'max_us', 'startup_frame_us'].map((key) => [key, native[key]]),
    ) };
  }
} finally {
  await browser.close();
  server.close();
}
console.log(JSON.stringify(figures));
