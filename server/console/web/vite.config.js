import { defineConfig } from 'vite';

// The server's default --console-root in a build tree is <build>/server/console/web/dist; CMake
// passes that folder in PURRVALE_CONSOLE_OUT (a plain `npm run build` writes ./dist).
export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  // `npm run dev` serves the pages with the API of a running console (PURRVALE_CONSOLE_API).
  server: { proxy: { '/api': process.env.PURRVALE_CONSOLE_API || 'http://127.0.0.1:8081' } },
  build: {
    outDir: process.env.PURRVALE_CONSOLE_OUT || 'dist',
    emptyOutDir: true,
    // The polyfill would be an inline script, which the console's CSP refuses.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
});
