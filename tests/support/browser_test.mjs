// What the browser tests (tests/oidc, tests/console) share: Debian's chromium, ctest's skip code
// and a free loopback port. Depends on no npm module, so each test keeps its own node_modules.
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';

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
