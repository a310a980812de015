import { defineConfig } from 'vite';

// The server's default --console-root in a build tree is <build>/server/console/web/dist; CMake
// passes that folder in PURRVALE_CONSOLE_OUT (a plain `npm run build` writes ./dist).
export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: process.env.PURRVALE_CONSOLE_OUT || 'dist',
    emptyOutDir: true,
    // The polyfill would be an inline script, which the console's CSP refuses.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
});
