// The page's own script, before the game's (index.js): a file of its own, as the page's
// Content-Security-Policy allows no inline script.

// The game's data directory lives in the browser's IndexedDB (Emscripten's IDBFS): read in
// before the game starts, then written back whenever the game asks: after each file it replaces,
// and when the page is hidden or goes. A page that is going gets no more turns of its event loop,
// so a flush never waits on one: it compares the files with those it last wrote (their inode,
// time and size), and puts the changed ones and removes the gone ones in one transaction whose
// requests are all made before it returns, committed at once. IndexedDB runs such transactions in
// order, each whole or not at all. (IDBFS's own sync first reads the stored list, which a closing
// page never finishes; a write queued behind that read is lost with it.)
const dataDirectory = "/data";
let stored = new Map(); // path → version of what the last flush wrote, or what the read found

function currentFiles() {
  const files = new Map();
  const visit = (folder) => {
    for (const name of FS.readdir(folder)) {
      if (name === "." || name === "..") continue;
      const path = folder + "/" + name;
      const stat = FS.stat(path);
      files.set(path, `${stat.ino}:${stat.mtime.getTime()}:${stat.size}`);
      if (FS.isDir(stat.mode)) visit(path);
    }
  };
  visit(dataDirectory);
  return files;
}

// The log is no save: it goes with the flush of a page that is hidden or goes, not with each save
// (it may be a megabyte, the saves a few hundred bytes).
const logFolder = dataDirectory + "/logs";
const isLog = (path) => path === logFolder || path.startsWith(logFolder + "/");

function flush(withLog) {
  const db = IDBFS.dbs[dataDirectory];
  if (!db) return; // the read at the start failed: there is nowhere to write
  const files = currentFiles();
  const wanted = (path) => withLog || !isLog(path);
  const changed = [...files.keys()].filter((path) => wanted(path) && stored.get(path) !== files.get(path));
  const gone = [...stored.keys()].filter((path) => wanted(path) && !files.has(path));
  if (changed.length === 0 && gone.length === 0) return;
  const transaction = db.transaction([IDBFS.DB_STORE_NAME], "readwrite");
  transaction.onabort = () => {
    console.warn("purrvale: the browser's storage refused the save", transaction.error);
    stored = new Map(); // the next flush writes every file again
  };
  const store = transaction.objectStore(IDBFS.DB_STORE_NAME);
  for (const path of changed) {
    IDBFS.loadLocalEntry(path, (error, entry) => { if (!error) store.put(entry, path); });
    stored.set(path, files.get(path));
  }
  for (const path of gone) {
    store.delete(path);
    stored.delete(path);
  }
  if (transaction.commit) transaction.commit();
}
// A phone shows its keyboard only for a field of the page, never for the canvas: while a text
// input of the game has the focus, this field has it, and what a phone's keyboard (or an input
// method) types there goes on to the game. A key of a real keyboard reaches the game through
// SDL as before, so the field passes on only what came without one.
const typing = document.createElement("input");
typing.id = "typing";
typing.setAttribute("autocomplete", "off");
typing.setAttribute("autocapitalize", "off");
typing.setAttribute("aria-hidden", "true");
document.body.appendChild(typing);
let realKey = false;
typing.addEventListener("keydown", (event) => { realKey = event.key !== "Unidentified" && event.keyCode !== 229; });
typing.addEventListener("input", (event) => {
  if (!realKey) {
    if (event.inputType === "deleteContentBackward") Module._purrvale_page_typed(8);
    else for (const character of event.data || "") Module._purrvale_page_typed(character.codePointAt(0));
  }
  realKey = false;
  typing.value = "";
});
function followTyping(on) {
  if (on) typing.focus({ preventScroll: true });
  else typing.blur();
}

// One game on one data directory, as on the desktop (its lock file): two tabs would each write
// their own board over the other's. The page holds a Web Lock for its whole life before it reads
// the saves; a tab that cannot have it says why, waits, and starts once the other is closed. A
// browser without Web Locks starts at once, as before.
const statusLine = document.getElementById("status");
function takeDataDirectory(start) {
  if (!navigator.locks) {
    start();
    return;
  }
  const name = "purrvale " + dataDirectory;
  const hold = () => {
    start();
    return new Promise(() => {});
  };
  navigator.locks.request(name, { ifAvailable: true }, (lock) => {
    if (lock) return hold();
    statusLine.textContent = "Purrvale is open in another tab. Play there, or close it and the game starts here.";
    navigator.locks.request(name, () => {
      statusLine.textContent = "Loading…";
      return hold();
    });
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
    // Read only once the lock is ours: what another tab wrote until it closed is in by then.
    takeDataDirectory(() => FS.syncfs(true, (error) => {
      if (error) console.warn("purrvale: the browser's storage does not open", error);
      else stored = currentFiles();
      Module.removeRunDependency("storage");
    }));
  }],
  onRuntimeInitialized: () => { statusLine.remove(); },
  purrvaleFlush: flush,
  purrvaleTyping: followTyping,
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
};
// SDL's sound asks for this helper of newer Emscriptens: browsers start sound only after a gesture.
function autoResumeAudioContext(context) {
  const resume = () => { if (context.state === "suspended") context.resume(); };
  for (const event of ["pointerdown", "touchend", "keydown"]) document.addEventListener(event, resume, { once: true });
}
// Kept when the browser runs short of room, where it lets the page ask.
if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});
const canvas = document.getElementById("canvas");
canvas.addEventListener("contextmenu", (event) => event.preventDefault());
function fit() {
  canvas.width = Math.round(canvas.clientWidth * devicePixelRatio);
  canvas.height = Math.round(canvas.clientHeight * devicePixelRatio);
}
fit();
window.addEventListener("resize", fit);
