// The browser build's benchmarks, on loopback in Debian's chromium (phone viewport), as `make
// bench-web` runs them:
//   - page load to the game's first frame (the page's "purrvale-first-frame" mark), with a cold
//     cache (a fresh browser profile) and a warm one (a second load in the same profile), and the
//     bytes that came over the wire each time;
//   - the size of the files a player downloads: raw, gzip -9 and brotli (goal: under 5 MB);
//   - the board bot's frame times in the browser (bench_web_bot's page) against the native
//     headless bot's (bench_game_bot), the same bot on the same board, one after the other.
// Figures to read, never pass/fail. Both pages are served by purrvale-server (`serve --web-root`)
// as players get the game: the service's headers, validators (a warm load revalidates each file)
// and gzip.
// Usage: node run.mjs PURRVALE_SERVER WEB_DIR BOT_DIR NATIVE_BOT [--bot-only|--no-bot]
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { extname, join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { chromiumPath, startWebService } from '../../tests/support/browser_test.mjs';

const [serverBinary, webDir, botDir, nativeBot, mode] = process.argv.slice(2);
if (!serverBinary || !nativeBot || !existsSync(join(webDir ?? '', 'index.html')) || !existsSync(join(botDir ?? '', 'index.html'))) {
  console.error('usage: node run.mjs PURRVALE_SERVER WEB_DIR BOT_DIR NATIVE_BOT [--bot-only|--no-bot] (make bench-web)');
  process.exit(2);
}
// tests/web holds the browser driver (scripts/setup web installs its locked modules).
const { chromium } = createRequire(new URL('../../tests/web/package.json', import.meta.url))('playwright-core');

// The files of the page that a player downloads.
const pageFiles = ['.html', '.css', '.js', '.wasm', '.data'];
const game = await startWebService(serverBinary, webDir);
const bot = await startWebService(serverBinary, botDir);

const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: ['--no-sandbox', '--use-gl=swiftshader', '--enable-unsafe-swiftshader'],
});
const phone = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };
const megabytes = (bytes) => (bytes / 1e6).toFixed(2);
const figures = {};

/// Until the game's page has drawn its first frame. Polled with evaluate: waitForFunction evals its
/// predicate in the page, which the page's policy refuses.
async function firstFrame(page) {
  for (let i = 0; i < 600; i++) {
    if (await page.evaluate(() => performance.getEntriesByName('purrvale-first-frame').length > 0)) return;
    await page.waitForTimeout(50);
  }
  throw new Error('the game page drew no frame in 30 s');
}

/// One load of the game's page in `context`: milliseconds from navigation to the first frame, and
/// the bytes its files took over the wire.
async function loadToFirstFrame(context) {
  const page = await context.newPage();
  await page.goto(game.origin);
  await firstFrame(page);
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
    const files = readdirSync(webDir).filter((name) => pageFiles.includes(extname(name)));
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
    // scene and the board draw them on this viewport; the player's build has no probe to ask, as
    // tests/web/journey.mjs asks the test build), with the work
    // of every frame as the game measures it: update and draw (WebGL on SwiftShader here, so the
    // drawing is the CPU's).
    const context = await browser.newContext(phone);
    const page = await context.newPage();
    await page.goto(game.origin);
    await firstFrame(page);
    await page.waitForTimeout(1500);
    await page.mouse.click(195, 633);
    await page.waitForTimeout(800);
    await page.mouse.click(115, 492);
    await page.waitForTimeout(3000);
    const cells = [95, 195, 295].flatMap((x) => [280, 380, 480, 580].map((y) => [x, y]));
    let seed = 20261223;
    const pick = () => cells[(seed = (seed * 1103515245 + 12345) % 2 ** 31) % cells.length];
    const drags = 60;
    for (let i = 0; i < drags; i++) {
      const [[fromX, fromY], [toX, toY]] = [pick(), pick()];
      await page.mouse.move(fromX, fromY);
      await page.mouse.down();
      await page.mouse.move(toX, toY, { steps: 12 });
      await page.mouse.up();
      await page.waitForTimeout(150);
    }
    const work = await page.evaluate(() => {
      Module._purrvaleReportFrameWork();
      return Module.purrvaleFrameWork;
    });
    await context.close();
    console.log(
      `game page (start scene, board, ${drags} drags): ${work.frames} frames, update and draw median ` +
        `${work.medianMs.toFixed(3)} ms, p99 ${work.p99Ms.toFixed(3)} ms, worst ${work.worstMs.toFixed(2)} ms`,
    );
    figures.page = work;

    const botPage = await browser.newPage();
    const line = new Promise((resolve) => {
      botPage.on('console', (message) => {
        if (message.text().startsWith('{')) resolve(JSON.parse(message.text()));
      });
    });
    await botPage.goto(bot.origin);
    const web = await line;
    await botPage.close();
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
  await game.stop();
  await bot.stop();
}
console.log(JSON.stringify(figures));
