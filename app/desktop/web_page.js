// The page's own script, before the game's (index.js): a file of its own, as the page's
// Content-Security-Policy allows no inline script.

// The game's data directory lives in the browser's IndexedDB: read in before the game starts,
// written back while it plays (one write at a time) and when the page is hidden or closed.
const dataDirectory = "/data";
let flushing = false, flushAgain = false;
function flush() {
  if (flushing) { flushAgain = true; return; }
  flushing = true;
  FS.syncfs(false, (error) => {
    flushing = false;
    if (error) console.warn("purrvale: the browser's storage refused the save", error);
    if (flushAgain) { flushAgain = false; flush(); }
  });
}
var Module = {
  canvas: document.getElementById("canvas"),
  // The page always talks to the service that served it.
  arguments: ["--data-dir", dataDirectory, "--set", "ServiceBaseUrl=" + location.origin],
  preRun: [() => {
    FS.mkdir(dataDirectory);
    FS.mount(IDBFS, {}, dataDirectory);
    Module.addRunDependency("storage");
    FS.syncfs(true, (error) => {
      if (error) console.warn("purrvale: the browser's storage does not open", error);
      Module.removeRunDependency("storage");
    });
  }],
  onRuntimeInitialized: () => { document.getElementById("status").remove(); },
  purrvaleFlush: flush,
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
};
// SDL's sound asks for this helper of newer Emscriptens: browsers start sound only after a gesture.
function autoResumeAudioContext(context) {
  const resume = () => { if (context.state === "suspended") context.resume(); };
  for (const event of ["pointerdown", "touchend", "keydown"]) document.addEventListener(event, resume, { once: true });
}
document.addEventListener("visibilitychange", () => { if (document.hidden) flush(); });
window.addEventListener("pagehide", flush);
const canvas = document.getElementById("canvas");
canvas.addEventListener("contextmenu", (event) => event.preventDefault());
function fit() {
  canvas.width = Math.round(canvas.clientWidth * devicePixelRatio);
  canvas.height = Math.round(canvas.clientHeight * devicePixelRatio);
}
fit();
window.addEventListener("resize", fit);
