// What the browser tests and the web benchmark share: a static server for
// the page on 127.0.0.1, headless Chromium through puppeteer-core, the
// runner's shots as reference pictures (as they are, and scaled as the hosts
// scale them), and reading the page's picture and canvas back. The native
// programs come from build/default (ZELKO_HEADLESS, ZELKO_WEB_PLANNER and
// ZELKO_WEB_SCALE name others), the page from build/web (ZELKO_WEB_DIR).
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const http = require("node:http");
const { execFileSync } = require("node:child_process");
const puppeteer = require("puppeteer-core");
const { PNG } = require("pngjs");

const root = path.resolve(__dirname, "..", "..");
const pageDir = process.env.ZELKO_WEB_DIR || path.join(root, "build", "web");
const headless = process.env.ZELKO_HEADLESS || path.join(root, "build", "default", "zelko-headless");
const planner = process.env.ZELKO_WEB_PLANNER || path.join(root, "build", "default", "zelko-web-planner");
const scaler = process.env.ZELKO_WEB_SCALE || path.join(root, "build", "default", "zelko-web-scale");

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".wasm": "application/wasm",
  ".webmanifest": "application/manifest+json",
  ".png": "image/png",
};

// Serves the page's folder (nothing outside it) until close(), which also
// ends the connections the browser keeps open: the page is then offline.
function serve(dir = pageDir) {
  const base = path.resolve(dir);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const file = path.resolve(base, "." + decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname));
    if (!file.startsWith(base + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream", "Cache-Control": "no-store" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const close = () =>
        new Promise((r) => {
          server.close(r);
          server.closeAllConnections();
        });
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close });
    });
  });
}

// Chromium from ZELKO_CHROMIUM, else the first chromium on the PATH.
function chromiumPath() {
  if (process.env.ZELKO_CHROMIUM) return process.env.ZELKO_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  if (fs.existsSync("/usr/bin/chromium")) return "/usr/bin/chromium";
  throw new Error("chromium not found: install Debian's chromium or set ZELKO_CHROMIUM");
}

// A fresh browser with a profile of its own, offline. close() removes it.
async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "zelko-chromium-"));
  const args = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--mute-audio",
    `--user-data-dir=${profile}`,
  ];
  if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    headless: false, // the flags above carry --headless
    ignoreDefaultArgs: true,
    args: [...args, "about:blank"],
    defaultViewport: { width: 800, height: 600 },
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// A page that records what it logs as an error: console errors, uncaught
// exceptions and failed requests.
async function openPage(browser) {
  const page = await browser.newPage();
  const errors = [];
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(`console: ${m.text()}`);
  });
  page.on("pageerror", (e) => errors.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => errors.push(`request failed: ${r.url()} ${r.failure() && r.failure().errorText}`));
  page.on("response", (r) => {
    if (r.status() >= 400) errors.push(`HTTP ${r.status()}: ${r.url()}`);
  });
  return { page, errors };
}

// Runs the native runner on SCRIPT in DIR and returns the out folder.
function runner(dir, script, out = fs.mkdtempSync(path.join(os.tmpdir(), "zelko-shots-"))) {
  const file = path.join(out, "script.txt");
  fs.writeFileSync(file, script);
  try {
    execFileSync(headless, ["--dir", dir, "--out", out, file], { stdio: ["ignore", "ignore", "pipe"] });
  } catch (e) {
    if (e.status !== 3) throw e; // 3: the script ended first, as these do
  }
  return out;
}

// A folder holding the delivered files.
function freshDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelko-dir-"));
  for (const name of ["asetus.dat", "301.dat", "501.dat"]) fs.copyFileSync(path.join(root, "data", name), path.join(dir, name));
  return dir;
}

// A shot as {width, height, rgb} (3 bytes a pixel).
function readShot(file) {
  const png = PNG.sync.read(fs.readFileSync(file));
  const rgb = Buffer.alloc(png.width * png.height * 3);
  for (let i = 0, j = 0; i < png.data.length; i += 4, j += 3) {
    rgb[j] = png.data[i];
    rgb[j + 1] = png.data[i + 1];
    rgb[j + 2] = png.data[i + 2];
  }
  return { width: png.width, height: png.height, rgb };
}

// A shot scaled to w x h with the hosts' sharp scaler, as {width, height, rgb}.
function scaledShot(file, w, h) {
  const rgb = execFileSync(scaler, [file, String(w), String(h)], { maxBuffer: w * h * 3 + 1024 });
  return { width: w, height: h, rgb };
}

// The picture as the game last showed it (window.zelko.picture(), the mode's
// own size) as {width, height, rgb}; an empty one before the first.
async function readPicture(page) {
  const shot = await page.evaluate(() => {
    const p = window.zelko && window.zelko.picture && window.zelko.picture();
    if (!p) return { width: 0, height: 0, rgb: "" };
    let s = "";
    for (let i = 0; i < p.data.length; i += 4) s += String.fromCharCode(p.data[i], p.data[i + 1], p.data[i + 2]);
    return { width: p.width, height: p.height, rgb: btoa(s) };
  });
  return { width: shot.width, height: shot.height, rgb: Buffer.from(shot.rgb, "base64") };
}

// The canvas's own pixels (its box's size in device pixels) as {width, height, rgb}.
async function readCanvas(page) {
  const shot = await page.evaluate(() => {
    const c = document.getElementById("screen");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let s = "";
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return { width: c.width, height: c.height, rgb: btoa(s) };
  });
  return { width: shot.width, height: shot.height, rgb: Buffer.from(shot.rgb, "base64") };
}

function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return a.width * a.height || 1;
  let n = 0;
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) n++;
  }
  return n;
}

function writeRgbPng(file, picture) {
  const png = new PNG({ width: picture.width, height: picture.height });
  for (let i = 0, j = 0; j < picture.rgb.length; i += 4, j += 3) {
    png.data[i] = picture.rgb[j];
    png.data[i + 1] = picture.rgb[j + 1];
    png.data[i + 2] = picture.rgb[j + 2];
    png.data[i + 3] = 255;
  }
  fs.writeFileSync(file, PNG.sync.write(png));
}

// How long any wait of the tests lasts before it fails: long enough for a
// busy machine (a page's start there can take seconds), so that a wait ends
// only when its state comes, never as the test's verdict.
const patience = 30000;

// Waits until fn(...args), run in the page, gives `expected` (the same as
// JSON), or without `expected` anything true; returns what it gave. A
// promise is waited for. On timeout the error names `what` and what the page
// had instead.
async function waitFor(page, what, fn, { args = [], expected, timeout = patience } = {}) {
  const call = `Promise.resolve((${fn})(...${JSON.stringify(args)}))`;
  const test = expected === undefined ? call : `${call}.then((v) => JSON.stringify(v) === ${JSON.stringify(JSON.stringify(expected))})`;
  let handle;
  try {
    handle = await page.waitForFunction(test, { timeout, polling: 50 });
  } catch (e) {
    if (!e || e.name !== "TimeoutError") throw e;
    let had;
    try {
      had = JSON.stringify(await page.evaluate(call));
    } catch (inner) {
      had = `nothing to read (${inner.message})`;
    }
    const wanted = expected === undefined ? "" : `, not ${JSON.stringify(expected)}`;
    throw new Error(`${what}: not so within ${timeout} ms; the page has ${had}${wanted}`);
  }
  const value = expected === undefined ? await handle.jsonValue() : expected;
  await handle.dispose();
  return value;
}

// Waits until the game's picture is exactly `expected`; on timeout the
// picture is kept beside the test's output for a look, and the error says how
// far off. (The canvas holds that picture scaled: see the test of the canvas.)
async function waitForPicture(page, expected, what, timeoutMs = patience) {
  const until = Date.now() + timeoutMs;
  let actual;
  for (;;) {
    actual = await readPicture(page);
    if (differingPixels(actual, expected) === 0) return;
    if (Date.now() > until) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  const kept = path.join(os.tmpdir(), `zelko-web-${what}.png`);
  writeRgbPng(kept, actual);
  throw new Error(
    `the page does not show ${what}: ${actual.width}x${actual.height} against ${expected.width}x${expected.height}, ` +
      `${differingPixels(actual, expected)} pixels differ (picture kept as ${kept})`
  );
}

// A real key event through the browser's input pipeline, for any character
// (puppeteer's own keyboard knows only a US layout's keys).
const namedKeys = {
  Enter: { code: "Enter", keyCode: 13, text: "\r" },
  Escape: { code: "Escape", keyCode: 27 },
  Backspace: { code: "Backspace", keyCode: 8 },
  ArrowUp: { code: "ArrowUp", keyCode: 38 },
  ArrowDown: { code: "ArrowDown", keyCode: 40 },
  ArrowLeft: { code: "ArrowLeft", keyCode: 37 },
  ArrowRight: { code: "ArrowRight", keyCode: 39 },
  F5: { code: "F5", keyCode: 116 },
  Tab: { code: "Tab", keyCode: 9 },
};

async function press(page, key, modifiers = 0) {
  const session = await page.createCDPSession();
  const named = namedKeys[key];
  const base = named
    ? { key, code: named.code, windowsVirtualKeyCode: named.keyCode, modifiers }
    : { key, code: "", windowsVirtualKeyCode: key.toUpperCase().charCodeAt(0), modifiers };
  const text = named ? named.text : modifiers === 0 ? key : undefined;
  await session.send("Input.dispatchKeyEvent", { type: text ? "keyDown" : "rawKeyDown", ...base, ...(text ? { text, unmodifiedText: text } : {}) });
  await session.send("Input.dispatchKeyEvent", { type: "keyUp", ...base });
  await session.detach();
}

async function typeText(page, text) {
  for (const ch of text) await press(page, ch);
}

// The files the page keeps, straight from IndexedDB (the database "zelko",
// its store "files", a record per file name): {name: Buffer}.
async function storedFiles(page) {
  const files = await page.evaluate(
    (ms) =>
      new Promise(async (resolve, reject) => {
        let asked = "indexedDB.databases()";
        setTimeout(() => reject(new Error(`the page's IndexedDB gave no answer to ${asked} within ${ms} ms`)), ms);
        // Never made here when the page has none.
        if (!(await indexedDB.databases()).some((d) => d.name === "zelko")) return resolve({});
        asked = 'indexedDB.open("zelko")';
        const req = indexedDB.open("zelko");
        req.onerror = () => reject(req.error);
        req.onblocked = () => (asked += " (blocked)");
        req.onsuccess = () => {
          asked = "a read of the store";
          const db = req.result;
          if (!db.objectStoreNames.contains("files")) {
            db.close();
            return resolve({});
          }
          const all = {};
          const cursor = db.transaction("files").objectStore("files").openCursor();
          cursor.onsuccess = () => {
            const c = cursor.result;
            if (!c) {
              db.close();
              return resolve(all);
            }
            let s = "";
            for (const b of c.value) s += String.fromCharCode(b);
            all[c.key] = btoa(s);
            c.continue();
          };
          cursor.onerror = () => reject(cursor.error);
        };
      }),
    patience
  );
  const out = {};
  for (const [k, v] of Object.entries(files)) out[k] = Buffer.from(v, "base64");
  return out;
}

module.exports = {
  root,
  patience,
  waitFor,
  pageDir,
  planner,
  serve,
  launch,
  openPage,
  runner,
  freshDir,
  readShot,
  scaledShot,
  readPicture,
  readCanvas,
  waitForPicture,
  differingPixels,
  press,
  typeText,
  storedFiles,
};
