// The page in headless Chromium: the game's picture has the same pixels as
// the runner's shots after the same keys, and the canvas holds it scaled
// sharply to its box's device pixels; real key events reach the game (and
// only the game's keys are kept from the browser), the files survive a
// reload in IndexedDB, a refused storage ends in the fatal error report at
// the first save, and the ends offer a new start. No test may leave an error
// in the page's log.
"use strict";

const { test, before, after, beforeEach, afterEach } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const lib = require("./lib.js");

let server;
let chromium;
let context;
let page;
let errors;

before(async () => {
  server = await lib.serve();
  chromium = await lib.launch();
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.close();
});

// Every test in a browser context of its own: empty storage, a first visit.
beforeEach(async () => {
  context = await chromium.browser.createBrowserContext();
  ({ page, errors } = await lib.openPage(context));
});

afterEach(async () => {
  const logged = errors;
  await context.close();
  assert.deepEqual(logged, [], "the page logged errors");
});

// The runner's pictures after each step of `steps` ([keys, shot name]),
// in a fresh folder (or `dir`).
function shots(steps, dir = lib.freshDir()) {
  const keys = { ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right", Enter: "enter", Escape: "esc", Backspace: "backspace" };
  let script = "wait 3\n";
  for (const [names, shot] of steps) {
    for (const k of names) script += keys[k] ? `key ${keys[k]}\n` : `key ${k}\n`;
    script += `wait 1\nshot ${shot}\n`;
  }
  const out = lib.runner(dir, script);
  const pictures = {};
  for (const [, shot] of steps) pictures[shot] = lib.readShot(path.join(out, `${shot}.png`));
  return { pictures, dir, out };
}

async function openGame() {
  await page.goto(server.url);
}

async function play(steps, pictures) {
  for (const [names, shot] of steps) {
    for (const k of names) await lib.press(page, k);
    await lib.waitForPicture(page, pictures[shot], shot);
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The keys that turn the sound off in the settings menu and go back.
const soundOff = [["ArrowDown", "Enter", "ArrowDown", "Enter", "ArrowDown", "ArrowDown", "ArrowDown", "Enter"], "changed"];
// From the main menu into the settings menu.
const intoSettings = [["ArrowDown", "Enter"], "settings"];

// Waits until the page's storage, as {name: bytes}, passes `check`; on
// timeout `describe` says what it held.
async function waitForStorage(check, what, describe = (files) => JSON.stringify(Object.keys(files))) {
  const until = Date.now() + lib.patience;
  for (;;) {
    const files = await lib.storedFiles(page);
    if (check(files)) return files;
    if (Date.now() > until) assert.fail(`${what}: not so within ${lib.patience} ms; the storage holds ${describe(files)}`);
    await sleep(100);
  }
}

// Waits until the page's storage holds `bytes` as `name`.
function waitForStored(name, bytes, what = name) {
  return waitForStorage(
    (files) => files[name] !== undefined && files[name].equals(bytes),
    `${what} in the storage`,
    (files) => (files[name] ? JSON.stringify(files[name].toString("latin1")) : `no ${name}`)
  );
}

// Lets the page tell how the game waits, from page scripts loaded after it:
// it gives the browser its turn with Module.zk.wake set while the wait lasts,
// and a wait with a deadline sets its wake-up as a timer at once, which
// zelkoWaits.onTimer(wake, ms) hears of. zelkoWaits.forKey(): the game waits
// with no deadline, for a key (or any event); idle(): so, with no key queued.
function watchWaits() {
  return page.evaluateOnNewDocument(() => {
    const setTimer = window.setTimeout;
    const game = () => (window.Module && Module.zk) || null;
    const waits = (window.zelkoWaits = {
      timed: null,
      onTimer: () => {},
      forKey: () => !!(game() && game().wake && game().wake !== waits.timed),
      idle: () => waits.forKey() && game().keys.length === 0,
    });
    window.setTimeout = function (f, ms, ...rest) {
      if (game() && f === game().wake) {
        waits.timed = f;
        waits.onTimer(f, ms);
      }
      return setTimer.call(this, f, ms, ...rest);
    };
  });
}

// Waits until the element `selector` of `p` has `value` as its property,
// or else its attribute, `name` ("hidden", "textContent", "aria-pressed" ...).
function waitForElement(selector, name, value, what = `${selector} with ${name} ${JSON.stringify(value)}`, p = page) {
  return lib.waitFor(
    p,
    what,
    (s, n) => {
      const e = document.querySelector(s);
      if (e === null) return `no ${s}`;
      return n in e ? e[n] : e.getAttribute(n);
    },
    { args: [selector, name], expected: value }
  );
}

// Waits until the text of the element `selector` of `p` matches `pattern`.
function waitForText(selector, pattern, p = page) {
  return lib.waitFor(
    p,
    `${selector} saying ${pattern}`,
    (s, source, flags) => {
      const e = document.querySelector(s);
      const text = e === null ? `no ${s}` : e.textContent;
      return new RegExp(source, flags).test(text) || text;
    },
    { args: [selector, pattern.source, pattern.flags], expected: true }
  );
}

// What the page logs as warnings (the fatal report's line among them), each
// with the time it came.
function warningsOf(p) {
  const warnings = [];
  p.on("console", (m) => m.type() === "warn" && warnings.push({ text: m.text(), at: Date.now() }));
  return warnings;
}

async function waitForWarning(warnings, part) {
  const until = Date.now() + lib.patience;
  for (;;) {
    const w = warnings.find((x) => x.text.includes(part));
    if (w) return w;
    if (Date.now() > until) break;
    await sleep(100);
  }
  assert.fail(`no warning with ${JSON.stringify(part)} within ${lib.patience} ms in ${JSON.stringify(warnings.map((w) => w.text))}`);
}

// After the fatal report: a key ends it, the page offers a new start, and a
// key starts the game again at its main menu.
async function restartAfterReport(menu) {
  await lib.press(page, "x");
  await waitForElement("#message", "hidden", false, "the offer of a new start");
  await lib.press(page, "x");
  await lib.waitForPicture(page, menu, "menu after a new start");
}

test("the web host's page side is plain JavaScript: node parses it without emscripten's preprocessor", () => {
  // emscripten would also take lines of "#if" and the like; a linter would not.
  const library = path.join(lib.root, "src", "host", "web", "web_host.js");
  execFileSync(process.execPath, ["--check", library], { stdio: ["ignore", "ignore", "pipe"] });
});

test("the canvas shows the runner's pictures: main menu, after Down, settings menu, dartboard with a typed name", async () => {
  // "€" has no code page 437 byte and is dropped; the Finnish letters arrive
  // as the events' characters, whatever the layout.
  const steps = [
    [[], "menu"],
    [["ArrowDown"], "down"],
    [["Enter"], "settings"],
    [["ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown", "Enter"], "back"],
    [["ArrowUp", "Enter"], "board"],
    [["Ä", "€", "i", "j", "ä"], "named"],
  ];
  const reference = shots(steps.map(([k, s]) => [k.filter((c) => c !== "€"), s]));
  await openGame();
  await play(steps, reference.pictures);
  const picture = await lib.readPicture(page);
  assert.equal(`${picture.width}x${picture.height}`, "640x480");
});

// Waits until the canvas holds the shot `file` as the hosts' sharp scaler
// draws it at the canvas's size, which must be its box's in device pixels.
async function waitForCanvas(file, what) {
  const until = Date.now() + lib.patience;
  for (;;) {
    // The box in device pixels as the browser itself counts them.
    const box = await page.$eval(
      "#screen",
      (c) =>
        new Promise((resolve) => {
          const o = new ResizeObserver((entries) => {
            o.disconnect();
            const d = entries[0].devicePixelContentBoxSize[0];
            resolve({ width: d.inlineSize, height: d.blockSize });
          });
          o.observe(c, { box: "device-pixel-content-box" });
        })
    );
    const canvas = await lib.readCanvas(page);
    const sized = canvas.width === box.width && canvas.height === box.height;
    const differing = sized ? lib.differingPixels(canvas, lib.scaledShot(file, canvas.width, canvas.height)) : -1;
    if (differing === 0) return;
    if (Date.now() > until) {
      assert.fail(`the canvas does not hold ${what}: ${canvas.width}x${canvas.height} in a box of ${box.width}x${box.height}` +
        (sized ? `, ${differing} pixels differ` : ""));
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

test("the canvas holds the picture scaled sharply to its box's device pixels, at any window size and pixel ratio", async () => {
  const reference = shots([[[], "menu"], [["Enter"], "board"]]);
  const menu = path.join(reference.out, "menu.png");
  await openGame();
  await lib.waitForPicture(page, reference.pictures.menu, "menu");
  const windows = [
    [800, 600, 1],
    [1000, 600, 1],
    [640, 800, 1],
    [700, 500, 2],
    [333, 250, 1.5],
  ];
  for (const [width, height, deviceScaleFactor] of windows) {
    await page.setViewport({ width, height, deviceScaleFactor });
    await waitForCanvas(menu, `the menu in a ${width}x${height} window at ${deviceScaleFactor} pixels a point`);
  }
  // Another mode: the board at 640x480, its boxes drawn as they change.
  await lib.press(page, "Enter");
  await lib.waitForPicture(page, reference.pictures.board, "board");
  await waitForCanvas(path.join(reference.out, "board.png"), "the board");
});

test("the game's keys are kept from the browser; F5, Ctrl+R and F12 are left to it", async () => {
  await watchWaits();
  await openGame();
  await lib.waitForPicture(page, shots([[[], "menu"]]).pictures.menu, "menu");
  await page.evaluate(() => {
    window.zelkoSeen = [];
    window.addEventListener("keydown", (e) => window.zelkoSeen.push([e.key, e.ctrlKey, e.defaultPrevented]));
  });
  const presses = [
    ["ArrowDown", 0],
    ["ArrowUp", 0],
    [" ", 0],
    ["x", 0],
    ["F5", 0],
    ["r", 2], // Ctrl+R
    ["F12", 0],
  ];
  for (const [key, modifiers] of presses) {
    if (key === "F5") {
      // The browser's own reload must not happen here; look at the event only.
      await page.evaluate(() => window.addEventListener("keydown", (e) => e.key === "F5" && e.preventDefault(), { once: true }));
    }
    await lib.press(page, key, modifiers);
  }
  await lib.waitFor(
    page,
    "the key events as the page saw them",
    () => window.zelkoSeen.map(([key, ctrl, prevented]) => `${ctrl ? "Ctrl+" : ""}${key} ${prevented ? "kept" : "left"}`),
    { expected: ["ArrowDown kept", "ArrowUp kept", "  kept", "x kept", "F5 left", "Ctrl+r left", "F12 left"] }
  );
  // Down and Up took the cursor away and back: once the game has done with
  // the keys and waits for the next, the main menu as it was.
  await lib.waitFor(page, "the game waiting for a key, the keys taken", () => window.zelkoWaits.idle());
  await lib.waitForPicture(page, shots([[[], "menu"]]).pictures.menu, "menu again");
});

test("a settings change is kept in IndexedDB and survives a reload", async () => {
  // The runner makes the same change in a folder of its own: the stored
  // bytes must be the ones it wrote, and the next visit shows them.
  const first = shots([soundOff]);
  const written = fs.readFileSync(path.join(first.dir, "asetus.dat"));
  assert.notDeepEqual(written, fs.readFileSync(path.join(lib.root, "data", "asetus.dat")));
  const again = [[[], "menu"], intoSettings];
  const second = shots(again, first.dir);

  await openGame();
  await lib.waitForPicture(page, shots([[[], "menu"]]).pictures.menu, "menu");
  await play([soundOff], first.pictures);
  await waitForStored("asetus.dat", written);
  // One record per file, each the file's bytes.
  const stored = await lib.storedFiles(page);
  assert.deepEqual(Object.keys(stored).sort(), ["301.dat", "501.dat", "asetus.dat"]);
  assert.deepEqual(stored["301.dat"], fs.readFileSync(path.join(lib.root, "data", "301.dat")));

  await page.reload();
  await play(again, second.pictures);
});

test("Lopeta shows the exit screen, and a key starts the game again", async () => {
  const reference = shots([[[], "menu"]]);
  const out = lib.runner(lib.freshDir(), "wait 3\nkey up enter\nwait 1\n");
  const exit = lib.readShot(path.join(out, "final.png"));
  await openGame();
  await lib.waitForPicture(page, reference.pictures.menu, "menu");
  await lib.press(page, "ArrowUp");
  await lib.press(page, "Enter");
  await lib.waitForPicture(page, exit, "exit screen");
  await waitForElement("#message", "hidden", false, "the offer of a new start");
  await lib.press(page, "x");
  await lib.waitForPicture(page, reference.pictures.menu, "menu after a new start");
  await waitForElement("#message", "hidden", true, "the offer gone");
});

test("a storage the browser refuses: the game plays, and the first save is the fatal error report", async () => {
  await page.evaluateOnNewDocument(() => {
    IDBFactory.prototype.open = function () {
      throw new DOMException("storage refused by the test", "SecurityError");
    };
  });
  const warnings = warningsOf(page);
  const reference = shots([[[], "menu"], intoSettings]);
  await openGame();
  await lib.waitForPicture(page, reference.pictures.menu, "menu");
  await waitForText("#note", /SecurityError: storage refused by the test.*ei säilytä mitään/);
  await play([intoSettings], reference.pictures);
  // Back to the menu: the settings file is written, and keeping it fails.
  for (const k of ["ArrowUp", "Enter"]) await lib.press(page, k);
  await waitForWarning(warnings, "asetus.dat: The browser refuses to keep the file (SecurityError: storage refused by the test)");
  // The report waits for a key, then the page offers a new start.
  await restartAfterReport(reference.pictures.menu);
});

test("a storage that does not answer: the main menu within a second, and the page says nothing will be kept", async () => {
  // An open request that never hears back; the page notes when it asked,
  // and when its note said that nothing will be kept (the game starts then).
  await page.evaluateOnNewDocument(() => {
    IDBFactory.prototype.open = () => {
      if (window.zelkoAsked === undefined) window.zelkoAsked = performance.now();
      return {};
    };
    document.addEventListener("DOMContentLoaded", () => {
      const note = document.getElementById("note");
      new MutationObserver(() => {
        if (window.zelkoGaveUp === undefined && note.textContent !== "") window.zelkoGaveUp = performance.now();
      }).observe(note, { childList: true, characterData: true, subtree: true });
    });
  });
  const menu = shots([[[], "menu"]]).pictures.menu;
  await openGame();
  await lib.waitForPicture(page, menu, "menu");
  await waitForText("#note", /does not answer.*ei säilytä mitään/);
  // The page waits a second for the storage; the rest is a timer firing late
  // on a busy machine. A page that waited on the storage much longer (or for
  // good: then no menu) fails.
  const waited = await lib.waitFor(page, "the time the page gave up", () => window.zelkoGaveUp !== undefined && window.zelkoGaveUp - window.zelkoAsked);
  assert.ok(waited >= 999 && waited < 2000, `the page gave up on the storage ${waited.toFixed(0)} ms after asking it`);
});

test("a quota of one byte: the page says nothing will be kept, the first save is the report within a second, and the game goes on", async () => {
  const session = await page.createCDPSession();
  await session.send("Storage.overrideQuotaForOrigin", { origin: new URL(server.url).origin, quotaSize: 1 });
  const warnings = warningsOf(page);
  const reference = shots([[[], "menu"], intoSettings]);
  // The page's own clock at the key and at the report: the time between is
  // the page's, not the messages' way to this test.
  await page.evaluateOnNewDocument(() => {
    window.zelkoTimes = { key: [], report: [] };
    window.addEventListener("keydown", () => window.zelkoTimes.key.push(performance.now()), true);
    const warn = console.warn;
    console.warn = function (...a) {
      if (String(a[0]).includes("asetus.dat")) window.zelkoTimes.report.push(performance.now());
      return warn.apply(this, a);
    };
  });
  await openGame();
  await lib.waitForPicture(page, reference.pictures.menu, "menu");
  await waitForText("#note", /QuotaExceededError.*ei säilytä mitään/);
  await play([intoSettings], reference.pictures);
  await lib.press(page, "ArrowUp");
  await lib.press(page, "Enter");
  await waitForWarning(warnings, "asetus.dat: The browser refuses to keep the file (QuotaExceededError");
  // A refusal is known at once: the page's wait for a storage that does not
  // answer (a second) is not what ends this save.
  const { key, report } = await page.evaluate(() => window.zelkoTimes);
  const pressed = key[key.length - 1];
  const took = report.find((t) => t >= pressed) - pressed;
  assert.ok(took < 1000, `the report came ${took.toFixed(0)} ms after the key`);
  await restartAfterReport(reference.pictures.menu);
});

test("site data cleared mid-game: the next save opens the storage afresh and is kept", async () => {
  const first = shots([[[], "menu"], soundOff]);
  const written = fs.readFileSync(path.join(first.dir, "asetus.dat"));
  const warnings = warningsOf(page);
  await openGame();
  await lib.waitForPicture(page, first.pictures.menu, "menu");
  await waitForStored("asetus.dat", fs.readFileSync(path.join(lib.root, "data", "asetus.dat")), "the delivered settings");
  const session = await page.createCDPSession();
  await session.send("Storage.clearDataForOrigin", { origin: new URL(server.url).origin, storageTypes: "indexeddb" });
  // The clearing has reached the page once the browser has closed its
  // connection; only then does this test ask the storage itself.
  await lib.waitFor(page, "the page's connection to its storage closed", () => Module.zk.db === null);
  await waitForStorage((files) => Object.keys(files).length === 0, "the storage emptied");
  await play([soundOff], first.pictures);
  await waitForStored("asetus.dat", written, "the changed settings");
  assert.deepEqual(warnings.map((w) => w.text), []);
  await page.reload();
  await play([[[], "menu"], intoSettings], shots([[[], "menu"], intoSettings], first.dir).pictures);
});

test("one game per browser: a second tab waits, saying so, and starts by itself with the first tab's saves once it closes", async () => {
  const first = shots([[[], "menu"], soundOff]);
  const written = fs.readFileSync(path.join(first.dir, "asetus.dat"));
  const later = shots([[[], "menu"], intoSettings], first.dir).pictures;
  await openGame();
  await lib.waitForPicture(page, first.pictures.menu, "menu");

  const second = await lib.openPage(context);
  await second.page.goto(server.url);
  await waitForElement("#message", "hidden", false, "the second tab's message", second.page);
  await waitForText("#message", /Zelko on jo auki toisessa välilehdessä/, second.page);
  // The second tab's game waits for the one lock the first tab holds; so
  // far it has shown nothing.
  await lib.waitFor(second.page, "the second tab waiting for the lock", () =>
    navigator.locks.query().then((s) => s.held.length === 1 && s.pending.some((l) => l.name === "zelko"))
  );
  assert.equal(await second.page.evaluate(() => window.zelko.picture()), null, "the second tab shows a game");

  // The first tab, in front again, saves and closes; the second starts with
  // what it saved.
  await page.bringToFront();
  await play([soundOff], first.pictures);
  await waitForStored("asetus.dat", written);
  const logged = errors;
  await page.close();
  page = second.page;
  errors = logged.concat(second.errors);
  second.errors.push = (...e) => errors.push(...e);
  await lib.waitForPicture(page, later.menu, "menu in the second tab");
  await waitForElement("#message", "hidden", true, "the second tab's message gone");
  await play([intoSettings], later);
});

test("an earlier visit's files kept by emscripten's IDBFS are taken over into the page's own storage", async () => {
  const names = ["Pekka", "Liisa", "Matti", "Anna", "Ville"];
  const list = Buffer.from([...names, "42.5", "61.2", "77", "98.4", "120.5"].join("\r\n") + "\r\n", "latin1");
  const dir = lib.freshDir();
  fs.writeFileSync(path.join(dir, "301.dat"), list);
  const top5 = [[[], "menu"], [["ArrowDown", "ArrowDown", "ArrowDown", "Enter"], "top5"]];
  const kept = shots(top5, dir).pictures;
  await openGame();
  await lib.waitForPicture(page, kept.menu, "menu");
  // What IDBFS left: a database named after the folder, a record per path.
  await page.evaluate(
    (bytes) =>
      new Promise((resolve, reject) => {
        // The page's own store gone (the game's connection closes for it),
        // then the earlier one made.
        const gone = indexedDB.deleteDatabase("zelko");
        gone.onerror = () => reject(gone.error);
        gone.onsuccess = () => resolve();
      }).then(() => new Promise((resolve, reject) => {
        const req = indexedDB.open("/zelko", 21);
        req.onupgradeneeded = () => req.result.createObjectStore("FILE_DATA");
        req.onerror = () => reject(req.error);
        req.onsuccess = () => {
          const tx = req.result.transaction("FILE_DATA", "readwrite");
          tx.objectStore("FILE_DATA").put({ timestamp: new Date(), mode: 33206, contents: Int8Array.from(bytes) }, "/zelko/301.dat");
          tx.oncomplete = () => {
            req.result.close();
            resolve();
          };
          tx.onerror = () => reject(tx.error);
        };
      })),
    [...list]
  );
  await page.reload();
  await play(top5, kept);
  await waitForStored("301.dat", list);
  await lib.waitFor(page, "the earlier database removed", () => indexedDB.databases().then((l) => l.map((d) => d.name)), { expected: ["zelko"] });
});

test("the speaker is a square wave on the audio clock: pitch and length of the notes, level ramped in and out", async () => {
  // Every change the host makes to an oscillator's pitch or a gain, in
  // audio-clock seconds, recorded as the page makes it.
  await page.evaluateOnNewDocument(() => {
    window.zelkoAudio = [];
    for (const method of ["setValueAtTime", "linearRampToValueAtTime", "cancelScheduledValues"]) {
      const original = AudioParam.prototype[method];
      AudioParam.prototype[method] = function (value, time) {
        const at = method === "cancelScheduledValues" ? value : time;
        window.zelkoAudio.push({ param: this.defaultValue === 1 ? "gain" : "hz", method, value, time: at });
        return original.apply(this, arguments);
      };
    }
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (time) {
      window.zelkoAudio.push({ param: "start", type: this.type, time });
      return start.call(this, time);
    };
  });
  await openGame();
  await lib.waitForPicture(page, shots([[[], "menu"]]).pictures.menu, "menu");
  await lib.press(page, "ArrowDown"); // the move click, "o2 c32"
  await lib.waitFor(page, "the move click's pitch", () => window.zelkoAudio.some((e) => e.param === "hz"));
  await lib.press(page, "Enter"); // the confirm note, "o3 c32"
  await lib.waitFor(page, "the confirm note's pitch", () => window.zelkoAudio.filter((e) => e.param === "hz").length >= 2);
  const events = await page.evaluate(() => window.zelkoAudio);

  const starts = events.filter((e) => e.param === "start");
  assert.ok(starts.length >= 1 && starts.every((e) => e.type === "square"), JSON.stringify(starts));
  const notes = events.filter((e) => e.param === "hz");
  assert.deepEqual(notes.map((e) => e.value), [262, 523]);
  // A c32 at 120 quarter notes a minute: 62.5 ms, of which 7/8 sound.
  // The gain's timeline as it stands: a cancel drops what was scheduled from
  // its time on (the fade-out of a run that the next note continues).
  const gain = [];
  for (const e of events.filter((x) => x.param === "gain" && x.time > 0)) {
    if (e.method === "cancelScheduledValues") {
      while (gain.length > 0 && gain[gain.length - 1].time >= e.time) gain.pop();
    } else {
      gain.push(e);
    }
  }
  for (const note of notes) {
    const up = gain.find((e) => e.method === "linearRampToValueAtTime" && e.value > 0 && Math.abs(e.time - note.time - 0.002) < 1e-6);
    assert.ok(up, `no ramp up at ${note.time}: ${JSON.stringify(gain)}`);
    const down = gain.find((e) => e.method === "linearRampToValueAtTime" && e.value === 0 && e.time > note.time + 0.01);
    assert.ok(down, `no ramp down after ${note.time}`);
    assert.ok(Math.abs(down.time - 0.002 - note.time - 0.0546875) < 1e-4, `the note sounds ${down.time - 0.002 - note.time} s`);
  }
  // Level changes are ramps, never steps: each set is the level already held.
  let level = 0;
  for (const e of gain) {
    if (e.method === "setValueAtTime") assert.ok(e.value === level || e.value === 0, `a step to ${e.value} at ${e.time}`);
    level = e.value;
  }
});

test("best times kept in IndexedDB: an earlier visit's list shows, and a reset survives a reload", async () => {
  // An earlier visit left a list of its own in the storage.
  const names = ["\x8Eij\x84", "Pekka", "Liisa", "Matti", "Anna"]; // "Äijä" in code page 437
  const list = Buffer.from([...names, "42.5", "61.2", "77", "98.4", "120.5"].join("\r\n") + "\r\n", "latin1");
  const dir = lib.freshDir();
  fs.writeFileSync(path.join(dir, "301.dat"), list);
  const top5 = [[[], "menu"], [["ArrowDown", "ArrowDown", "ArrowDown", "Enter"], "top5"]];
  const kept = shots(top5, dir).pictures;
  const reset = shots(top5).pictures;
  assert.notEqual(lib.differingPixels(kept.top5, reset.top5), 0);

  await openGame();
  await lib.waitForPicture(page, kept.menu, "menu");
  await page.evaluate((bytes) => window.zelko.files.write("301.dat", Uint8Array.from(bytes)), [...list]);
  await page.reload();
  await play(top5, kept);
  // N resets the list (the page shows again), then the 501 page, the menu.
  await lib.press(page, "n");
  await lib.waitForPicture(page, reset.top5, "TOP-5 after the reset");
  await waitForStored("301.dat", fs.readFileSync(path.join(lib.root, "data", "301.dat")), "the reset list");
  await page.reload();
  await play(top5, reset);
});

test("the picture fills the largest 4:3 area of the window, centred, with sharp pixels", async () => {
  await openGame();
  await lib.waitForPicture(page, shots([[[], "menu"]]).pictures.menu, "menu");
  const cases = [
    [1000, 600, { x: 100, y: 0, width: 800, height: 600 }],
    [640, 800, { x: 0, y: 160, width: 640, height: 480 }],
    [800, 600, { x: 0, y: 0, width: 800, height: 600 }],
  ];
  for (const [w, h, want] of cases) {
    await page.setViewport({ width: w, height: h });
    await lib.waitFor(
      page,
      `the picture's box in a ${w}x${h} window`,
      () => {
        const r = document.getElementById("screen").getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      },
      { expected: want }
    );
  }
  assert.equal(await page.$eval("#screen", (c) => getComputedStyle(c).imageRendering), "pixelated");
  assert.equal(await page.evaluate(() => document.scrollingElement.scrollHeight <= innerHeight), true);
  // Without touch, no controls show.
  assert.deepEqual(await page.$$eval("[data-key]", (keys) => keys.filter((k) => k.getClientRects().length > 0).length), 0);
});

// The whole game planned outside (zelko-web-planner, from planner/plan_game.cpp,
// on the program's own scoring and the aiming model of the window tests): per
// dart its start point and one key per aiming frame.
function plannedGame() {
  return execFileSync(lib.planner, { encoding: "utf8" })
    .trim()
    .split("\n")
    .map((line) => {
      const [where, result] = line.split(" = ");
      const [x, y, ...keys] = where.split(" ");
      return { x: Number(x), y: Number(y), keys, result };
    });
}

test("a steered game on the page's own clock: its best time is stored and survives a reload", { timeout: 240000 }, async () => {
  const darts = plannedGame();
  // The page's clock stands still, a PC timer tick at a time, until the test
  // moves it on: every aiming frame is one tick and takes the one key sent
  // before it, so the darts land where the plan says.
  await watchWaits();
  await page.evaluateOnNewDocument(() => {
    const ticksPerSecond = 1193182 / 65536;
    const midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    let tick = Math.floor(((Date.now() - midnight.getTime()) / 1000) * ticksPerSecond);
    // Where the program stands, from what it asks of the page: a reading of
    // the clock, or a wait (see watchWaits). Waiting for the next tick, it
    // reads the unchanged clock and waits till the tick is due, half a
    // tick, straight after: never shorter, for a frame held back for the
    // screen's refresh (a 60th of a second) is shown at its own earlier
    // time, and a pause of the game's own waits its own length.
    const tickWait = Math.ceil(500 / ticksPerSecond);
    let read = false;
    window.zelkoClock = {
      onTick: null,
      advance() {
        tick++;
        this.onTick = null;
      },
      waitsForTick() {
        return !!(window.Module && Module.zk && Module.zk.wake && Module.zk.wake === this.onTick);
      },
    };
    Date.now = () => {
      read = true;
      return midnight.getTime() + ((tick + 0.5) / ticksPerSecond) * 1000;
    };
    window.zelkoWaits.onTimer = (f, ms) => {
      window.zelkoClock.onTick = read && ms === tickWait ? f : null;
      read = false;
    };
  });
  // One tick on (or none, to let the program settle); returns once the
  // program waits for the next tick, "clock", with its frame done and shown,
  // or for a key, "key". The program's own pauses, on the page's other
  // clock, are waited out.
  const tick = (advance = true) =>
    page.evaluate(
      (patience, advance) =>
        new Promise((resolve, reject) => {
          const clock = window.zelkoClock;
          if (advance) clock.advance();
          else clock.onTick = null;
          const since = performance.now();
          const look = () => {
            if (clock.waitsForTick()) return resolve("clock");
            if (window.zelkoWaits.forKey()) return resolve("key");
            if (performance.now() - since > patience) {
              return reject(new Error(`${patience} ms after a tick the program waits neither for the next one nor for a key`));
            }
            setTimeout(look, 2);
          };
          look();
        }),
      lib.patience,
      advance
    );
  const crossHairAt = (x, y) =>
    page.evaluate(
      (cx, cy) => {
        const p = window.zelko.picture();
        const d = p.data;
        const at = (dx, dy) => 4 * ((cy + dy) * p.width + cx + dx);
        const white = (dx, dy) => d[at(dx, dy)] === 255 && d[at(dx, dy) + 2] === 255;
        return [[0, 0], [-5, -5], [5, 5], [-5, 5], [5, -5], [-2, 2], [3, -3]].every(([dx, dy]) => white(dx, dy));
      },
      x,
      y
    );
  const keyNames = { u: "ArrowUp", d: "ArrowDown", l: "ArrowLeft", r: "ArrowRight", e: "Enter" };

  await openGame();
  await lib.waitForPicture(page, shots([[[], "menu"]]).pictures.menu, "menu");
  await lib.press(page, "Enter");
  await lib.waitFor(page, "the name entry", () => window.zelko.textWanted);
  await lib.typeText(page, "Äijä");
  await lib.press(page, "Enter");
  assert.equal(await tick(false), "clock", "the game after the name waits for a key");
  for (const [n, dart] of darts.entries()) {
    // Its first frame: the cross-hair at the start point. A tick has shown
    // each frame by the time it returns, so the dart takes its next key on
    // its next frame.
    let ticks = 0;
    while (!(await crossHairAt(dart.x, dart.y))) {
      assert.ok(++ticks < 400, `dart ${n + 1} never started at ${dart.x},${dart.y}`);
      assert.equal(await tick(), "clock", `dart ${n + 1}: the program waits for a key before its start`);
    }
    const keys = dart.keys.slice(1);
    for (const [i, k] of keys.entries()) {
      if (k !== "n") await lib.press(page, keyNames[k]);
      const waits = await tick();
      // (The last dart's throw ends the game, which then waits for a key.)
      if (n < darts.length - 1 || i < keys.length - 1) assert.equal(waits, "clock", `dart ${n + 1}: the program waits for a key while it flies`);
    }
  }
  // The finish waits for a key (and so may what follows); then the list is
  // written and kept.
  const name = Buffer.from("\x8Eij\x84\r\n", "latin1");
  let stored;
  for (let i = 0; ; i++) {
    stored = (await lib.storedFiles(page))["301.dat"];
    if (stored && stored.includes(name)) break;
    assert.ok(i < 400, `the best time never reached the storage: 301.dat holds ${stored && stored.toString("latin1")}`);
    if ((await tick()) === "key") await lib.press(page, "x");
  }
  assert.ok(stored.subarray(0, 6).equals(name), `301.dat holds ${stored.toString("latin1")}`);

  // The next visit's TOP-5 is the runner's with that file.
  const dir = lib.freshDir();
  fs.writeFileSync(path.join(dir, "301.dat"), stored);
  const top5 = [[[], "menu"], [["ArrowDown", "ArrowDown", "ArrowDown", "Enter"], "top5"]];
  const reference = shots(top5, dir).pictures;
  await page.reload();
  await play(top5, reference);
});

// ---------------------------------------------------------------- the page around the game

// The key codes the page hands to the game from here on, as its host queues
// them (a real key event's and a control's go the same way).
async function recordKeys() {
  await lib.waitFor(page, "the game's key queue", () => !!(window.Module && Module.zk && Module.zk.post));
  await page.evaluate(() => {
    window.zelkoPosted = [];
    window.zelkoPostedAt = [];
    const post = Module.zk.post;
    Module.zk.post = (code) => {
      window.zelkoPosted.push(code);
      window.zelkoPostedAt.push(performance.now());
      post(code);
    };
  });
}
// The next `count` of them (once that many have come), taken.
async function postedKeys(count, what = `${count} keys handed to the game`) {
  await lib.waitFor(page, what, (n) => window.zelkoPosted.length >= n || window.zelkoPosted.length, { args: [count], expected: true });
  return page.evaluate(() => {
    window.zelkoPostedAt.splice(0);
    return window.zelkoPosted.splice(0);
  });
}

test("Until the page has the focus and the audio is unlocked it asks for a click or tap; the game runs behind it, and keys and Tab stay with the game", async () => {
  const reference = shots([[[], "menu"], [["ArrowDown"], "down"]]);
  await openGame();
  await lib.waitForPicture(page, reference.pictures.menu, "menu");
  await waitForElement("#prompt", "hidden", false, "the prompt");
  await waitForText("#prompt", /Napsauta tai napauta/);
  // The prompt lies over the canvas, which holds the picture all the same.
  await waitForCanvas(path.join(reference.out, "menu.png"), "the menu under the prompt");
  // A key reaches the game at once and unlocks the audio.
  await lib.press(page, "ArrowDown");
  await lib.waitForPicture(page, reference.pictures.down, "down");
  await waitForElement("#prompt", "hidden", true, "the prompt gone");
  // Tab keeps the focus where it is, and types nothing.
  await page.evaluate(() => window.addEventListener("keydown", (e) => (window.zelkoTab = e.defaultPrevented), { once: true }));
  await lib.press(page, "Tab");
  await lib.waitFor(page, "Tab kept from the browser, the focus where it was", () => ({ kept: window.zelkoTab, focus: document.activeElement.tagName }), {
    expected: { kept: true, focus: "BODY" },
  });

  // On a fresh visit a click on the prompt does the same.
  await page.reload();
  await lib.waitForPicture(page, reference.pictures.menu, "menu again");
  await waitForElement("#prompt", "hidden", false, "the prompt on a fresh visit");
  await page.click("#prompt");
  await lib.waitFor(page, "the prompt gone after a click, the audio unlocked", () => ({ hidden: document.getElementById("prompt").hidden, unlocked: window.zelko.audioUnlocked() }), {
    expected: { hidden: true, unlocked: true },
  });
});

test("mute silences the page without touching the game's sound setting, and is remembered; fullscreen goes on and off", async () => {
  await page.evaluateOnNewDocument(() => {
    window.zelkoNotes = 0;
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...a) {
      window.zelkoNotes++;
      return start.apply(this, a);
    };
  });
  const reference = shots([[[], "menu"], [["ArrowDown"], "down"], [["ArrowUp"], "up"]]);
  const pressed = (action, value, what) => waitForElement(`[data-action="${action}"]`, "aria-pressed", value, what);
  // Muted, a sound the game queues counts on the page's clock alone
  // (Module.zk.silentUntil, in seconds, grows by its length): the game has
  // gone past its sounds. Each click is a c32, 7/8 of 62.5 ms sounding.
  const silentNow = () => page.evaluate(() => Module.zk.silentUntil);
  const queuedInSilence = (since, clicks) =>
    lib.waitFor(page, `${clicks} clicks queued in silence`, (s, n) => Module.zk.silentUntil >= s + n * 0.0546875 - 1e-9, { args: [since, clicks] });
  await openGame();
  await lib.waitForPicture(page, reference.pictures.menu, "menu");
  await page.click('[data-action="mute"]');
  await pressed("mute", "true", "the mute button pressed");
  // The menu's clicks play in silence, keeping their time.
  let since = await silentNow();
  await play([[["ArrowDown"], "down"], [["ArrowUp"], "up"]], reference.pictures);
  await queuedInSilence(since, 2);
  assert.equal(await page.evaluate(() => window.zelkoNotes), 0);
  await page.reload();
  await lib.waitForPicture(page, reference.pictures.menu, "menu after a reload");
  await lib.waitFor(page, "muted after a reload", () => window.zelko.muted, { expected: true });
  await pressed("mute", "true", "the mute button pressed after a reload");
  since = await silentNow();
  await play([[["ArrowDown"], "down"]], reference.pictures);
  await queuedInSilence(since, 1);
  assert.equal(await page.evaluate(() => window.zelkoNotes), 0);
  // Sound again: the next click is heard.
  await page.click('[data-action="mute"]');
  await pressed("mute", "false", "the mute button let go");
  await play([[["ArrowUp"], "up"]], reference.pictures);
  await lib.waitFor(page, "a note heard", () => window.zelkoNotes > 0);
  // The game's own settings file is as delivered: the page changed nothing.
  const stored = await lib.storedFiles(page);
  assert.deepEqual(Object.keys(stored).sort(), ["301.dat", "501.dat", "asetus.dat"]);
  assert.deepEqual(stored["asetus.dat"], fs.readFileSync(path.join(lib.root, "data", "asetus.dat")));

  // The button says what the browser did, each way; the second time with the
  // browser's fullscreenchange kept from the page, where the request's own
  // answer is enough.
  for (const how of ["", " without fullscreenchange"]) {
    if (how) await page.evaluate(() => window.addEventListener("fullscreenchange", (e) => e.stopImmediatePropagation(), true));
    await page.click('[data-action="fullscreen"]');
    await lib.waitFor(page, `the page in fullscreen${how}`, () => document.fullscreenElement === document.documentElement);
    await pressed("fullscreen", "true", `the fullscreen button pressed${how}`);
    await page.click('[data-action="fullscreen"]');
    await lib.waitFor(page, `the page out of fullscreen${how}`, () => document.fullscreenElement === null);
    await pressed("fullscreen", "false", `the fullscreen button let go${how}`);
  }
});

// The canvas's box, and every control, tool and field showing, in CSS pixels.
function layout() {
  return page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height, what: e.dataset.key || e.dataset.action || e.id };
    };
    const shown = [...document.querySelectorAll("[data-key], #tools [data-action], #text")].filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden");
    return { canvas: box(document.getElementById("screen")), controls: shown.map(box), width: innerWidth, height: innerHeight };
  });
}

function assertWholeBeside(l, upright) {
  const c = l.canvas;
  assert.ok(c.left >= 0 && c.top >= 0 && c.right <= l.width + 0.01 && c.bottom <= l.height + 0.01, `the picture is cut: ${JSON.stringify(c)}`);
  assert.ok(Math.abs(c.width * 3 - c.height * 4) <= 4, `the picture is ${c.width}x${c.height}`);
  assert.ok(c.width >= (upright ? l.width : l.height * 4 / 3) * 0.6, `the picture is small: ${c.width}x${c.height}`);
  for (const k of l.controls) {
    assert.ok(k.right <= l.width + 0.01 && k.bottom <= l.height + 0.01 && k.left >= 0 && k.top >= 0, `${k.what} is off the screen`);
    const beside = upright ? k.top >= c.bottom - 0.01 : k.right <= c.left + 0.01 || k.left >= c.right - 0.01;
    assert.ok(beside, `${k.what} ${JSON.stringify(k)} covers the picture ${JSON.stringify(c)}`);
    for (const o of l.controls) {
      const apart = o === k || o.left >= k.right || o.right <= k.left || o.top >= k.bottom || o.bottom <= k.top;
      assert.ok(apart, `${k.what} and ${o.what} overlap`);
    }
  }
}

test("on a phone: the picture whole beside the controls, each control its key, a held arrow repeating, and the name typed through a field", async () => {
  const { KnownDevices } = require("puppeteer-core");
  await page.emulate(KnownDevices["Pixel 5"]);
  const reference = shots([
    [[], "menu"],
    [["Enter"], "board"],
    [["Ä", "i", "j", "ä"], "named"],
  ]);
  await openGame();
  await lib.waitForPicture(page, reference.pictures.menu, "menu");
  const upright = await layout();
  assert.deepEqual(upright.controls.map((k) => k.what).sort(), ["ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Enter", "Escape", "files", "fullscreen", "mute"]);
  assertWholeBeside(upright, true);

  // Each control sends its key exactly as the key itself does.
  await recordKeys();
  const names = ["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Escape"];
  for (const key of names) await lib.press(page, key);
  const keyed = await postedKeys(names.length, "the keys' codes");
  for (const key of names) {
    const k = upright.controls.find((x) => x.what === key);
    await page.touchscreen.tap(k.left + k.width / 2, k.top + k.height / 2);
  }
  assert.deepEqual(await postedKeys(names.length, "the controls' codes"), keyed);
  // Held, an arrow repeats until it is let go: the first repeat after 400 ms,
  // then one each 40 ms (a timer never fires early; on a busy machine it
  // may fire late, so the rate is held to a generous bound only).
  const right = upright.controls.find((x) => x.what === "ArrowRight");
  await page.touchscreen.touchStart(right.left + right.width / 2, right.top + right.height / 2);
  await lib.waitFor(page, "a held arrow's repeats", () => window.zelkoPosted.length >= 10);
  await page.touchscreen.touchEnd();
  const held = await page.evaluate(() => ({ keys: window.zelkoPosted.splice(0), at: window.zelkoPostedAt.splice(0) }));
  assert.ok(held.keys.every((k) => k === held.keys[0]), `a held arrow gave ${JSON.stringify(held.keys)}`);
  const gaps = held.at.slice(1).map((t, i) => t - held.at[i]);
  assert.ok(gaps[0] >= 399, `the first repeat came ${gaps[0].toFixed(0)} ms after the press`);
  const repeats = gaps.slice(1).sort((a, b) => a - b);
  assert.ok(repeats[0] >= 39, `a repeat came ${repeats[0].toFixed(0)} ms after the one before`);
  const median = repeats[Math.floor(repeats.length / 2)];
  assert.ok(median < 120, `the repeats came ${median.toFixed(0)} ms apart`);
  // Let go, it stops: a timer of the page's own set after the release fires
  // after any repeat that was still due (the page's timers fire in the order
  // they fall due), and none came.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  assert.deepEqual(await page.evaluate(() => window.zelkoPosted.splice(0)), []);

  // Lying down, the controls go to the picture's sides.
  const sized = (device) => {
    const { width, height } = KnownDevices[device].viewport;
    return lib.waitFor(page, `the window of a ${device}`, () => [innerWidth, innerHeight], { expected: [width, height] });
  };
  await page.emulate(KnownDevices["Pixel 5 landscape"]);
  await sized("Pixel 5 landscape");
  assertWholeBeside(await layout(), false);
  await page.emulate(KnownDevices["Pixel 5"]);
  await sized("Pixel 5");

  // At the name entry a field has the focus; its text goes to the game as
  // keys, "€" dropped, and a letter taken back is Backspace.
  const enter = (await layout()).controls.find((x) => x.what === "Enter");
  await page.touchscreen.tap(enter.left + enter.width / 2, enter.top + enter.height / 2);
  await lib.waitForPicture(page, reference.pictures.board, "board");
  await lib.waitFor(page, "the name field with the focus", () => document.activeElement === document.getElementById("text"));
  assertWholeBeside(await layout(), true);
  for (const ch of ["Ä", "i", "€", "j", "ä", "x"]) await page.keyboard.sendCharacter(ch);
  await lib.press(page, "Backspace");
  await lib.waitForPicture(page, reference.pictures.named, "the typed name");
  await waitForElement("#text", "value", "Äijä", "the field's text");
  // Enter ends it: the field goes, and the keyboard with it.
  await lib.press(page, "Enter");
  await lib.waitFor(page, "the name field gone, and its focus", () => document.getElementById("text").hidden && document.activeElement !== document.getElementById("text"));
});

// The runner's verdict on a file: does the program read it (the main menu,
// both TOP-5 pages, and a game given up, which reads the mode's best times)
// without its fatal report?
function runnerReads(name, bytes) {
  const dir = lib.freshDir();
  fs.writeFileSync(path.join(dir, name), bytes);
  const out = fs.mkdtempSync(path.join(require("node:os").tmpdir(), "zelko-check-"));
  const script = [
    "wait 3", "key down down down enter", "wait 1", "key x", "wait 1", "key x", "wait 1",
    "key up up up enter", "wait 1", "type A", "key enter", "wait 4", "key esc", "wait 1",
    "key x", "wait 1", "key x", "wait 1", "key x", "wait 1",
  ];
  fs.writeFileSync(path.join(out, "script.txt"), script.join("\n") + "\n");
  try {
    execFileSync(process.env.ZELKO_HEADLESS || path.join(lib.root, "build", "default", "zelko-headless"), ["--dir", dir, "--out", out, path.join(out, "script.txt")], { stdio: "ignore" });
    return true;
  } catch (e) {
    if (e.status === 3) return true; // the script ended first: no report
    if (e.status === 1) return false; // the fatal report, ended by a key
    throw e;
  }
}

test("the page's check of a file agrees with the game itself on damaged and odd files", async () => {
  const crlf = (lines) => Buffer.from(lines.join("\r\n") + "\r\n", "latin1");
  const list = ["A", "B", "C", "D", "E", "60", "61", "62", "63", "64"];
  const delivered = (name) => fs.readFileSync(path.join(lib.root, "data", name));
  const cases = [
    ["asetus.dat", delivered("asetus.dat"), null],
    ["asetus.dat", crlf(["p\x84\x84ll\x84", " 301 "]), "rivi 3: tiedosto loppuu kesken (Input past end of file)"],
    ["asetus.dat", crlf(["poissa", "1e39", "poissa", "poissa"]), "rivi 2: liian suuri luku (Overflow)"],
    ["asetus.dat", crlf(["poissa", " 401 ", "poissa", "poissa"]), "pelimuodon pitää olla 301 tai 501, ei 401"],
    ["asetus.dat", Buffer.from("poissa\n501\r\"quoted, text\" and more\npoissa", "latin1"), null],
    ["301.dat", crlf(list), null],
    ["301.dat", crlf(list.slice(0, 9)), "rivi 10: tiedosto loppuu kesken (Input past end of file)"],
    ["301.dat", Buffer.from("A,B,C,D,E\r\n1,2,3,4,5\r\n", "latin1"), null],
    ["301.dat", crlf(["A", "B", "C", "D", "E", "x", "y", "z", "-", "."]), null],
    ["301.dat", Buffer.concat([crlf(list.slice(0, 7)), Buffer.from([0x1a]), crlf(list.slice(7))]), "rivi 8: tiedosto loppuu kesken (Input past end of file)"],
    ["501.dat", crlf(["X".repeat(40000), ...list.slice(1)]), "rivi 1: liian pitkä rivi (Line buffer overflow)"],
    ["501.dat", Buffer.concat([crlf(list), Buffer.alloc(400000, 0x78)]), null],
    ["501.dat", Buffer.concat([crlf(list.slice(0, 5)), Buffer.alloc(400000, 0x37)]), "rivi 6: liian pitkä rivi (Line buffer overflow)"],
  ];
  await openGame();
  await lib.waitFor(page, "the page's check of a file", () => !!(window.zelko && window.zelko.check));
  for (const [name, bytes, reason] of cases) {
    const verdict = await page.evaluate((n, b) => window.zelko.check(n, Uint8Array.from(b)), name, [...bytes]);
    const what = `${name} of ${JSON.stringify(bytes.subarray(0, 60).toString("latin1"))}`;
    assert.equal(verdict, reason, what);
    assert.equal(runnerReads(name, bytes), reason === null, `the game and the page disagree on ${what}`);
  }
});

test("the files interface: write, and after a reload the game shows the file and read gives it back; only the game's files", async () => {
  const list = Buffer.from(["Pekka", "Liisa", "Matti", "Anna", "Ville", "42.5", "61.2", "77", "98.4", "120.5"].join("\r\n") + "\r\n", "latin1");
  const dir = lib.freshDir();
  fs.writeFileSync(path.join(dir, "501.dat"), list);
  const top5 = [[[], "menu"], [["ArrowDown", "ArrowDown", "ArrowDown", "Enter"], "top5"], [["x"], "top5of501"]];
  const kept = shots(top5, dir).pictures;
  await openGame();
  await lib.waitForPicture(page, kept.menu, "menu");
  assert.deepEqual((await page.evaluate(() => window.zelko.files.names())).sort(), ["301.dat", "501.dat", "asetus.dat"]);
  await page.evaluate((bytes) => window.zelko.files.write("501.dat", Uint8Array.from(bytes)), [...list]);
  await page.reload();
  await play(top5, kept);
  assert.deepEqual(Buffer.from(await page.evaluate(async () => [...(await window.zelko.files.read("501.dat"))])), list);
  const refused = await page.evaluate(async () => {
    const out = [];
    for (const call of [() => window.zelko.files.write("../etc/passwd", new Uint8Array(1)), () => window.zelko.files.read("x.dat"), () => window.zelko.files.write("301.dat", "text")]) {
      try {
        await call();
        out.push("accepted");
      } catch (e) {
        out.push(e.name);
      }
    }
    return out;
  });
  assert.deepEqual(refused, ["TypeError", "TypeError", "TypeError"]);
});

test("the Tiedostot panel: the files as downloads, a damaged upload refused with a message, a good one in use at once, and the delivered files back", async () => {
  const list = Buffer.from(["Pekka", "Liisa", "Matti", "Anna", "Ville", "42.5", "61.2", "77", "98.4", "120.5"].join("\r\n") + "\r\n", "latin1");
  const dir = lib.freshDir();
  fs.writeFileSync(path.join(dir, "301.dat"), list);
  const top5 = [[[], "menu"], [["ArrowDown", "ArrowDown", "ArrowDown", "Enter"], "top5"]];
  const kept = shots(top5, dir).pictures;
  const fresh = shots(top5).pictures;
  const downloads = fs.mkdtempSync(path.join(require("node:os").tmpdir(), "zelko-downloads-"));
  const session = await chromium.browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, browserContextId: context.id });
  await openGame();
  await lib.waitForPicture(page, kept.menu, "menu");
  await page.click('[data-action="files"]');
  await waitForElement("#files", "open", true, "the files panel open");
  assert.equal(await page.$eval("#files-title", (h) => h.textContent), "Tiedostot");

  // The browser names the download as its own while it comes, and renames
  // it once complete.
  await page.click('[data-file="asetus.dat"] [data-action="download"]');
  const downloaded = path.join(downloads, "asetus.dat");
  for (const until = Date.now() + lib.patience; !fs.existsSync(downloaded); await sleep(100)) {
    assert.ok(Date.now() < until, `no download of asetus.dat within ${lib.patience} ms: ${JSON.stringify(fs.readdirSync(downloads))}`);
  }
  assert.deepEqual(fs.readFileSync(downloaded), fs.readFileSync(path.join(lib.root, "data", "asetus.dat")));

  const upload = async (bytes) => {
    const file = path.join(downloads, "upload.dat");
    fs.writeFileSync(file, bytes);
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('[data-file="301.dat"] [data-action="upload"]')]);
    await chooser.accept([file]);
  };
  await upload(list.subarray(0, list.length - 8));
  await waitForText('#files [role="status"]', /upload\.dat ei kelpaa tiedostoksi 301\.dat: rivi 10: tiedosto loppuu kesken.*ei korvattu/);
  // The message comes in place of the write: the stored file is as it was.
  assert.deepEqual((await lib.storedFiles(page))["301.dat"], fs.readFileSync(path.join(lib.root, "data", "301.dat")));

  const reloaded = page.waitForNavigation();
  await upload(list);
  await reloaded;
  await play(top5, kept);

  await page.click('[data-action="files"]');
  await page.click('[data-action="reset"]');
  const again = page.waitForNavigation();
  await page.click('[data-action="reset"]');
  await again;
  await play(top5, fresh);
  fs.rmSync(downloads, { recursive: true, force: true });
});

// ---------------------------------------------------------------- offline and installable

// A copy of the page's folder, served on its own: a build the test may
// change, and a server it may stop.
async function servedCopy() {
  const dir = fs.mkdtempSync(path.join(require("node:os").tmpdir(), "zelko-page-"));
  fs.cpSync(lib.pageDir, dir, { recursive: true });
  return { dir, ...(await lib.serve(dir)) };
}

const controlled = () => lib.waitFor(page, "the page under its service worker", () => navigator.serviceWorker.controller !== null);

test("a reload with the network gone shows the main menu, from the files the service worker keeps", async () => {
  const menu = shots([[[], "menu"]]).pictures.menu;
  const copy = await servedCopy();
  try {
    await page.goto(copy.url);
    await lib.waitForPicture(page, menu, "menu");
    await controlled();
  } finally {
    await copy.close();
  }
  await page.reload();
  await lib.waitForPicture(page, menu, "menu offline");
  fs.rmSync(copy.dir, { recursive: true, force: true });
});

test("a new build replaces the kept files: the cache is named after a hash of their content", async () => {
  const copy = await servedCopy();
  const script = path.join(lib.root, "web", "page_version.cmake");
  const files = ["index.html", "page.js", "manifest.webmanifest", "zelko.js", "zelko.wasm", "icons/zelko-32.png"].join("|");
  const write = () =>
    execFileSync("cmake", [`-DDIR=${copy.dir}`, `-DFILES=${files}`, `-DTEMPLATE=${path.join(lib.root, "web", "sw.js.in")}`, `-DOUTPUT=${path.join(copy.dir, "sw.js")}`, "-P", script]);
  const caches = () => page.evaluate(() => caches.keys());
  try {
    // The same files give the same version as the build's.
    const built = fs.readFileSync(path.join(copy.dir, "sw.js"), "utf8");
    write();
    assert.equal(fs.readFileSync(path.join(copy.dir, "sw.js"), "utf8"), built);
    await page.goto(copy.url);
    await controlled();
    const first = await caches();
    assert.equal(first.length, 1);
    assert.match(built, new RegExp(`"${first[0]}"`));

    // The next build: one file changed, a new version, the old cache gone.
    fs.appendFileSync(path.join(copy.dir, "page.js"), "\nwindow.zelkoNextBuild = true;\n");
    write();
    await page.reload();
    await lib.waitFor(page, "the next build's cache alone", (old) => caches.keys().then((k) => k.length === 1 && k[0] !== old), { args: [first[0]] });
    await page.reload();
    await lib.waitFor(page, "the next build's page.js", () => window.zelkoNextBuild === true);
  } finally {
    await copy.close();
    fs.rmSync(copy.dir, { recursive: true, force: true });
  }
});

test("the page is installable: its manifest, the icons of 192 and 512 pixels drawn from the dartboard, and Chromium's own verdict", async () => {
  const { PNG } = require("pngjs");
  await openGame();
  await controlled();
  const href = await page.$eval('link[rel="manifest"]', (l) => l.href);
  const manifest = await page.evaluate((u) => fetch(u).then((r) => r.json()), href);
  assert.equal(manifest.name, "Zelko v.2.1");
  assert.equal(manifest.short_name, "Zelko");
  assert.ok(["fullscreen", "standalone"].includes(manifest.display));
  assert.equal(manifest.background_color, "#000000");
  assert.equal(new URL(manifest.start_url, href).href, server.url);
  assert.deepEqual(manifest.icons.map((i) => i.sizes), ["192x192", "512x512"]);
  for (const icon of manifest.icons) {
    const bytes = await page.evaluate((u) => fetch(u).then((r) => r.arrayBuffer()).then((b) => [...new Uint8Array(b)]), new URL(icon.src, href).href);
    const png = PNG.sync.read(Buffer.from(bytes));
    const size = Number(icon.sizes.split("x")[0]);
    assert.deepEqual([png.width, png.height], [size, size]);
    const at = (x, y) => [...png.data.subarray(4 * (y * size + x), 4 * (y * size + x) + 4)];
    // A disc on a transparent ground, the bull red in its centre.
    for (const [x, y] of [[0, 0], [size - 1, 0], [0, size - 1], [size - 1, size - 1]]) assert.equal(at(x, y)[3], 0, `corner ${x},${y}`);
    const centre = at(size / 2, size / 2);
    assert.equal(centre[3], 255);
    assert.ok(centre[0] > 150 && centre[1] < 80 && centre[2] < 80, `the centre is ${centre}`);
  }
  const session = await page.createCDPSession();
  const { installabilityErrors } = await session.send("Page.getInstallabilityErrors");
  // (Each test's browser context is an incognito one, where nothing installs.)
  assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== "in-incognito"), []);
});
