// The page's side of the web host (web_host.cpp): a key listener filling a
// queue, the canvas, a Web Audio square wave, the clocks, the files kept in
// IndexedDB and the lock that allows one game per browser. Linked into
// zelko.js with --js-library: each function below is the C function of the
// same name that web_host.cpp declares. Their shared state lives in
// Module.zk, made by zk_install, which also adds to window.zelko what the
// page (web/page.js) and its scripts use.
//
// Plain JavaScript: emscripten reads the file through its preprocessor, so no
// line may start with "#" and no three braces in a row may appear, not even
// in a comment; and its optimizer cannot read a destructuring pattern in a
// for-of loop. The three functions that give the browser its turn (zk_wait,
// zk_open_storage, zk_store) suspend the program through
// Asyncify.handleSleep, and are listed as Asyncify imports in CMakeLists.txt.
/* global mergeInto, LibraryManager, Module, Asyncify, HEAPU8, FS, UTF8ToString, stringToUTF8 */

mergeInto(LibraryManager.library, {
  // A key as the queue holds it: an ordinary or extended key as ch | scan << 8,
  // or a typed character as its Unicode code point with bit 24 set.
  // Keys with Ctrl, Alt or Meta (AltGr excepted) and keys the game has no use
  // for are left to the browser (F5, Ctrl+R, F12 ...); the ones taken here are
  // kept from the page (no scrolling on the arrows or the space bar), and so
  // is Tab, which would take the focus away.
  zk_install__sig: "v",
  zk_install: function () {
    if (Module.zk) return;
    const zk = Module.zk = {
      keys: [], wake: null,
      ctx: null, audioTried: false, napping: false, waking: null, napTimer: 0,
      osc: null, gain: null, queueEnd: 0, level: 0, silentUntil: 0,
      storageError: ""
    };
    zk.canvas = Module.canvas || document.getElementById("screen");
    zk.g = zk.canvas.getContext("2d", {alpha: false, desynchronized: true});
    // The canvas has as many pixels as its box has device pixels, so the
    // browser shows them as they are; the program scales the picture itself.
    // A new size wakes the program to draw the whole picture again.
    zk.size = 0;
    zk.resized = false;
    zk.measure = (w, h) => {
      const packed = (Math.min(Math.max(w, 1), 0x7FFF) << 16) | Math.min(Math.max(h, 1), 0xFFFF);
      if (packed === zk.size) return;
      zk.size = packed;
      zk.resized = true;
      if (zk.wake) zk.wake();
    };
    const box = zk.canvas.getBoundingClientRect();
    zk.measure(Math.round(box.width * devicePixelRatio), Math.round(box.height * devicePixelRatio));
    if (window.ResizeObserver) {
      const observer = new ResizeObserver(entries => {
        const e = entries[entries.length - 1];
        const exact = e.devicePixelContentBoxSize && e.devicePixelContentBoxSize[0];
        if (exact) zk.measure(exact.inlineSize, exact.blockSize);
        else zk.measure(Math.round(e.contentRect.width * devicePixelRatio), Math.round(e.contentRect.height * devicePixelRatio));
      });
      // Observed afresh whenever the pixel ratio changes (a zoom, another
      // screen), which need not change the box's size in CSS pixels.
      const observe = () => {
        observer.disconnect();
        try {
          observer.observe(zk.canvas, {box: "device-pixel-content-box"});
        } catch (e) {
          observer.observe(zk.canvas);
        }
        matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener("change", observe, {once: true});
      };
      observe();
    }
    // The store: one IndexedDB record per file name, holding the file's
    // bytes exactly (code page 437, CR LF). A connection the browser closes
    // (site data cleared, the database deleted) is opened afresh.
    zk.fileNames = [];
    zk.delivered = "";
    zk.db = null;
    zk.opening = null;
    zk.database = () => {
      if (zk.db) return Promise.resolve(zk.db);
      // A database without the store (made by someone else) gets it in a
      // new version.
      const open = version => new Promise((resolve, reject) => {
        const req = version ? indexedDB.open("zelko", version) : indexedDB.open("zelko");
        req.onupgradeneeded = () => {
          if (!req.result.objectStoreNames.contains("files")) req.result.createObjectStore("files");
        };
        req.onsuccess = () => {
          const db = req.result;
          if (!db.objectStoreNames.contains("files")) {
            db.close();
            return open(db.version + 1).then(resolve, reject);
          }
          const lost = () => {
            if (zk.db === db) zk.db = null;
          };
          db.onclose = lost;
          db.onversionchange = () => {
            db.close();
            lost();
          };
          zk.db = db;
          resolve(db);
        };
        req.onerror = () => reject(req.error);
      });
      if (!zk.opening) {
        zk.opening = open().finally(() => {
          zk.opening = null;
        });
      }
      return zk.opening;
    };
    // Runs work(store, keep) in one transaction; resolves with what was kept
    // once the transaction has completed. Once more on a fresh connection
    // when the browser had closed the one it began on.
    zk.transaction = (mode, work) => {
      const attempt = () => zk.database().then(db => new Promise((resolve, reject) => {
        let result;
        const tx = db.transaction("files", mode);
        work(tx.objectStore("files"), r => {
          result = r;
        });
        tx.oncomplete = () => resolve(result);
        tx.onerror = tx.onabort = () => reject(tx.error || new DOMException("The transaction was aborted", "AbortError"));
      }).catch(error => {
        const closed = zk.db !== db || (error && error.name === "InvalidStateError");
        if (zk.db === db && closed) zk.db = null;
        throw closed ? {closed: error} : error;
      }));
      const unwrap = e => {
        throw e && e.closed ? e.closed : e;
      };
      return attempt().catch(e => (e && e.closed ? attempt() : unwrap(e))).catch(unwrap);
    };
    zk.put = files => zk.transaction("readwrite", store => {
      for (const file of files) store.put(file[1], file[0]);
    });
    // The stored files among the game's, as {name: bytes}.
    zk.loadAll = () => zk.transaction("readonly", (store, keep) => {
      const files = {};
      for (const name of zk.fileNames) {
        const req = store.get(name);
        req.onsuccess = () => {
          if (req.result instanceof Uint8Array) files[name] = req.result;
        };
      }
      keep(files);
    });
    // The files an earlier version of the page kept in the folder `dir`
    // through emscripten's IDBFS (the database named after the folder, a
    // record per path), taken over when this store holds none of them: kept
    // here, then that database removed. Resolves with {name: bytes}.
    zk.earlier = dir => {
      if (!indexedDB.databases) return Promise.resolve({});
      return indexedDB.databases().then(list => {
        if (!list.some(d => d.name === dir)) return {};
        return new Promise(resolve => {
          const req = indexedDB.open(dir);
          req.onerror = () => resolve({});
          req.onsuccess = () => {
            const db = req.result;
            const files = {};
            if (!db.objectStoreNames.contains("FILE_DATA")) {
              db.close();
              return resolve(files);
            }
            const tx = db.transaction("FILE_DATA");
            for (const name of zk.fileNames) {
              const get = tx.objectStore("FILE_DATA").get(dir + "/" + name);
              get.onsuccess = () => {
                const c = get.result && get.result.contents;
                if (ArrayBuffer.isView(c)) files[name] = new Uint8Array(c.buffer, c.byteOffset, c.byteLength).slice();
              };
            }
            tx.oncomplete = () => {
              db.close();
              resolve(files);
            };
            tx.onerror = tx.onabort = () => {
              db.close();
              resolve({});
            };
          };
        });
      }).then(files => {
        if (Object.keys(files).length === 0) return files;
        return zk.put(Object.keys(files).map(name => [name, files[name]])).then(() => {
          indexedDB.deleteDatabase(dir);
          return files;
        });
      });
    };
    // The storage has a second to answer.
    zk.inTime = promise => new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("the browser's storage does not answer")), 1000);
      promise.then(v => {
        clearTimeout(timer);
        resolve(v);
      }, e => {
        clearTimeout(timer);
        reject(e);
      });
    });
    zk.reason = e => {
      if (!e) return "unknown reason";
      const name = e.name && e.name !== "Error" ? e.name : "";
      const message = e.message || String(e);
      return name && !message.includes(name) ? name + ": " + message : message;
    };
    // One game per browser, as one game per folder on the desktop: the
    // game starts once it holds the exclusive lock, which it keeps until the
    // page closes. A second tab says so and waits for it.
    zk.oneGame = start => {
      let started = false;
      const hold = () => {
        started = true;
        start();
        return new Promise(() => {});
      };
      if (!navigator.locks) return hold();
      navigator.locks.request("zelko", {ifAvailable: true}, lock => {
        if (lock) return hold();
        zk.show(zk.message, "Zelko on jo auki toisessa välilehdessä. Peli alkaa tässä, kun suljet sen.");
        return navigator.locks.request("zelko", () => {
          zk.show(zk.message, "");
          return hold();
        });
      }).catch(() => {
        if (!started) hold();
      });
    };
    zk.show = (element, text) => {
      if (!element) return;
      element.textContent = text;
      element.hidden = text.length === 0;
    };

    // The page's interface (README, "Play in a browser").
    const api = window.zelko = window.zelko || {};
    // The stored files: their names, a file's bytes (null when it has none),
    // and a file stored exactly as given, which the game reads at its next
    // start; and the bytes a file was delivered with. Only the game's own
    // files have a place here.
    const known = name => {
      if (!zk.fileNames.includes(name)) throw new TypeError(`${name} is not one of the game's files (${zk.fileNames.join(", ")})`);
      return name;
    };
    api.files = {
      delivered: name => {
        try {
          return Promise.resolve(FS.readFile(zk.delivered + "/" + known(String(name))));
        } catch (e) {
          return Promise.reject(e);
        }
      },
      names: () => zk.inTime(zk.transaction("readonly", (store, keep) => {
        const req = store.getAllKeys();
        req.onsuccess = () => keep(req.result.filter(name => zk.fileNames.includes(name)));
      })),
      read: name => zk.inTime(zk.transaction("readonly", (store, keep) => {
        const req = store.get(known(String(name)));
        req.onsuccess = () => keep(req.result instanceof Uint8Array ? req.result.slice() : null);
      })),
      write: (name, bytes) => {
        try {
          known(name);
          if (!ArrayBuffer.isView(bytes) && !(bytes instanceof ArrayBuffer)) throw new TypeError("the bytes must be a Uint8Array or an ArrayBuffer");
          const copy = bytes instanceof ArrayBuffer ? new Uint8Array(bytes.slice(0)) :
            new Uint8Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
          return zk.inTime(zk.put([[name, copy]]));
        } catch (e) {
          return Promise.reject(e);
        }
      }
    };
    // The picture as the game last showed it, at the mode's own size.
    api.picture = () => {
      const p = Module["_zelko_picture"]();
      if (!p) return null;
      const [w, h] = new Uint32Array(HEAPU8.buffer, p, 2);
      return new ImageData(new Uint8ClampedArray(HEAPU8.slice(p + 8, p + 8 + w * h * 4).buffer), w, h);
    };
    zk.message = document.getElementById("message");
    zk.note = document.getElementById("note");
    const named = {
      Enter: [13, 0x1C], Escape: [27, 0x01], Backspace: [8, 0x0E],
      ArrowUp: [0, 0x48], ArrowDown: [0, 0x50], ArrowLeft: [0, 0x4B], ArrowRight: [0, 0x4D]
    };
    zk.startAudio = () => {
      if (zk.audioTried) {
        if (zk.ctx && zk.ctx.state === "suspended" && !zk.napping) zk.ctx.resume().catch(() => {});
        return;
      }
      zk.audioTried = true;
      try {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (Context) zk.ctx = new Context();
      } catch (e) {
        zk.ctx = null;
      }
      if (zk.ctx) {
        zk.unlocked = zk.ctx.state === "running";
        zk.ctx.onstatechange = () => {
          if (zk.ctx.state === "running") zk.unlocked = true;
          window.dispatchEvent(new Event("zelko:audio"));
        };
        zk.napLater();
      }
      window.dispatchEvent(new Event("zelko:audio"));
    };
    // A running audio context costs CPU even in silence: it is suspended two
    // seconds after the last sound, and woken by the next.
    zk.audible = () => zk.ctx && (zk.ctx.state === "running" || zk.waking);
    zk.napLater = () => {
      clearTimeout(zk.napTimer);
      const left = Math.max(0, zk.queueEnd - zk.ctx.currentTime);
      zk.napTimer = setTimeout(() => {
        if (zk.ctx.currentTime < zk.queueEnd) return zk.napLater();
        zk.napping = true;
        zk.ctx.suspend().catch(() => {});
      }, 1000 * left + 2000);
    };
    zk.wakeAudio = () => {
      if (!zk.napping) return;
      zk.napping = false;
      zk.waking = zk.ctx.resume().catch(() => {}).then(() => { zk.waking = null; });
    };
    // Muted, what is queued plays on in silence, keeping its time.
    zk.silence = () => {
      if (!zk.ctx || !zk.osc) return;
      const now = zk.ctx.currentTime;
      zk.silentUntil = Math.max(zk.silentUntil, performance.now() / 1000 + Math.max(0, zk.queueEnd - now));
      zk.gain.gain.cancelScheduledValues(0);
      zk.gain.gain.setValueAtTime(0, now);
      zk.osc.stop();
      zk.osc = null;
      zk.queueEnd = 0;
      zk.level = 0;
    };

    // Keys. A key as the queue holds it, or -1 for one the game has no use for.
    zk.code = key => {
      const k = named[key];
      if (k) return k[0] | (k[1] << 8);
      return [...key].length === 1 ? 0x1000000 | key.codePointAt(0) : -1;
    };
    zk.post = code => {
      zk.startAudio();
      zk.keys.push(code);
      if (zk.wake) zk.wake();
    };
    const moves = {Enter: 1, Escape: 1, ArrowUp: 1, ArrowDown: 1, ArrowLeft: 1, ArrowRight: 1};
    window.addEventListener("keydown", e => {
      if (e.isComposing) return;
      const t = e.target;
      if (t instanceof Element && t.closest("dialog, input, textarea, select, [contenteditable]")) {
        // The page's own fields keep their keys. The field for typed text
        // (data-game-text) hands on the keys that type nothing; its text
        // comes through its input events (see the page).
        if (!t.closest("[data-game-text]") || !moves[e.key]) return;
      }
      const bare = !e.ctrlKey && !e.metaKey && !e.altKey;
      const altgr = e.getModifierState && e.getModifierState("AltGraph");
      // Tab does not take the focus away from the game.
      if (e.key === "Tab" && bare) return e.preventDefault();
      const key = bare || (altgr && !named[e.key]) ? zk.code(e.key) : -1;
      if (key < 0) return;
      e.preventDefault();
      zk.post(key);
    });
    // A click or a tap anywhere may start the audio, as browsers require.
    window.addEventListener("pointerdown", () => zk.startAudio());

    // The page's interface, continued: a key as a KeyboardEvent names it
    // ("ArrowUp", "Enter", "ä" ...); whether the audio may sound (a key, a
    // click or a tap has unlocked it); the sound muted without touching the
    // game's own setting; whether the game waits for typed text.
    api.press = key => {
      const code = zk.code(String(key));
      if (code >= 0) zk.post(code);
    };
    api.audioUnlocked = () => zk.unlocked || (zk.audioTried && !zk.ctx);
    let muted = !!api.muted;
    Object.defineProperty(api, "muted", {
      configurable: true,
      enumerable: true,
      get: () => muted,
      set: on => {
        muted = !!on;
        if (muted) zk.silence();
      }
    });
    zk.muted = () => muted;
    zk.textWanted = false;
    Object.defineProperty(api, "textWanted", {configurable: true, enumerable: true, get: () => zk.textWanted});
  },

  // The next key of the queue, -1 when it is empty.
  zk_take_key__sig: "i",
  zk_take_key: function () {
    const zk = Module.zk;
    return zk.keys.length > 0 ? zk.keys.shift() : -1;
  },

  // Puts the box (x, y, bw, bh) of the w x h RGBA pixels at `ptr` on the
  // canvas, which gets that size.
  zk_put_box__sig: "viiiiiii",
  zk_put_box: function (ptr, w, h, x, y, bw, bh) {
    const zk = Module.zk;
    if (zk.canvas.width !== w || zk.canvas.height !== h) {
      zk.canvas.width = w;
      zk.canvas.height = h;
    }
    // One ImageData over the program's pixels, made again only when they
    // move (a new size, or the memory grown).
    const image = zk.image;
    if (!image || image.data.buffer !== HEAPU8.buffer || zk.imageAt !== ptr || image.width !== w || image.height !== h) {
      zk.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, w * h * 4), w, h);
      zk.imageAt = ptr;
    }
    zk.g.putImageData(zk.image, 0, 0, x, y, bw, bh);
  },

  // The canvas's size in device pixels as the page lays it out: w << 16 | h.
  zk_canvas_size__sig: "i",
  zk_canvas_size: function () {
    return Module.zk.size;
  },

  // 1 once after the canvas's size has changed, else 0.
  zk_take_resize__sig: "i",
  zk_take_resize: function () {
    const zk = Module.zk;
    const resized = zk.resized;
    zk.resized = false;
    return resized ? 1 : 0;
  },

  // Gives control to the browser for up to `ms` milliseconds (no limit when
  // negative); a key ends the wait at once.
  zk_wait__deps: ["$Asyncify"],
  zk_wait__sig: "vd",
  zk_wait: function (ms) {
    const zk = Module.zk;
    Asyncify.handleSleep(wakeUp => {
      let done = false;
      let timer = 0;
      const finish = () => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        zk.wake = null;
        wakeUp();
      };
      zk.wake = finish;
      // Whole milliseconds, rounded up: a timer never fires early, so the
      // program does not wake a fraction of a millisecond before its time
      // and spin on the clock.
      if (ms >= 0) timer = setTimeout(finish, Math.ceil(ms));
    });
  },

  zk_now_ms__sig: "d",
  zk_now_ms: function () {
    return performance.now();
  },

  // Seconds since local midnight.
  zk_time_of_day__sig: "d",
  zk_time_of_day: function () {
    const now = Date.now();
    const d = new Date(now);
    return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() + (now % 1000) / 1000;
  },

  // The speaker: one square-wave oscillator per unbroken run of queued sound,
  // its pitch changed on the audio clock from note to note (the phase runs on,
  // so notes join without a jump), its level ramped over 2 ms where sound
  // starts or stops (no clicks), and stopped once the run is over. Without a
  // running audio context the queue keeps its time on the page's clock.
  zk_tone__sig: "vdd",
  zk_tone: function (hz, seconds) {
    const zk = Module.zk;
    const ctx = zk.ctx;
    const length = Math.max(0, seconds);
    if (zk.muted()) {
      zk.silentUntil = Math.max(zk.silentUntil, performance.now() / 1000) + length;
      return;
    }
    if (ctx) zk.wakeAudio();
    if (!zk.audible()) {
      zk.silentUntil = Math.max(zk.silentUntil, performance.now() / 1000) + length;
      return;
    }
    const level = 0.25;
    const ramp = 0.002;
    const now = ctx.currentTime;
    let start = zk.queueEnd;
    if (!zk.osc || start < now + 0.005) {
      // After what is still queued in silence (muted, or before the audio
      // ran).
      start = now + Math.max(0.02, zk.silentUntil - performance.now() / 1000);
      zk.osc = ctx.createOscillator();
      zk.osc.type = "square";
      zk.gain = ctx.createGain();
      zk.gain.gain.setValueAtTime(0, 0);
      zk.osc.connect(zk.gain).connect(ctx.destination);
      zk.osc.start(start);
      zk.level = 0;
    }
    const g = zk.gain.gain;
    // Drop the fade-out that ended the run so far; this sound continues it.
    g.cancelScheduledValues(start);
    g.setValueAtTime(zk.level, start);
    const target = hz > 0 ? level : 0;
    if (hz > 0) zk.osc.frequency.setValueAtTime(hz, start);
    if (target !== zk.level) g.linearRampToValueAtTime(target, start + ramp);
    zk.level = target;
    const end = start + length;
    zk.queueEnd = end;
    g.setValueAtTime(target, Math.max(end, start + ramp));
    g.linearRampToValueAtTime(0, Math.max(end, start + ramp) + ramp);
    zk.osc.stop(Math.max(end, start + ramp) + 2 * ramp);
    zk.napLater();
  },

  // Seconds until the queued sound has played out. A sound counts as over a
  // moment early, so that the next one queued joins it without a gap.
  zk_sound_pending__sig: "d",
  zk_sound_pending: function () {
    const zk = Module.zk;
    const silent = zk.silentUntil - performance.now() / 1000;
    const audible = zk.audible() ? zk.queueEnd - zk.ctx.currentTime - 0.02 : 0;
    return Math.max(0, silent, audible);
  },

  // Takes the page's one game, then loads the stored files named in `names`
  // (one a line) into the folder `dir` (the delivered ones being in the
  // folder `delivered`); wakes the program with 0, or with 1
  // and the reason kept when the storage refused or did not answer in time.
  // Records under other names are never loaded: no name from the storage
  // becomes a path.
  zk_open_storage__deps: ["$Asyncify", "$FS"],
  zk_open_storage__sig: "iiii",
  zk_open_storage: function (dir, delivered, names) {
    const zk = Module.zk;
    const path = UTF8ToString(dir);
    zk.delivered = UTF8ToString(delivered);
    zk.fileNames = UTF8ToString(names).split("\n").filter(n => n);
    const load = () => zk.loadAll().then(files => (Object.keys(files).length > 0 ? files : zk.earlier(path)));
    return Asyncify.handleSleep(wakeUp => zk.oneGame(() => {
      zk.inTime(load()).then(files => {
        FS.mkdirTree(path);
        for (const name of Object.keys(files)) FS.writeFile(path + "/" + name, files[name]);
        wakeUp(0);
      }, e => {
        zk.storageError = zk.reason(e);
        FS.mkdirTree(path);
        wakeUp(1);
      });
    }));
  },

  // Keeps the files of the folder `dir` named in `names` (one a line), each
  // as its own record and all in one transaction: 0 when kept, else 1 and
  // the reason kept.
  zk_store__deps: ["$Asyncify", "$FS"],
  zk_store__sig: "iii",
  zk_store: function (dir, names) {
    const zk = Module.zk;
    const path = UTF8ToString(dir);
    const files = UTF8ToString(names).split("\n").filter(n => n);
    return Asyncify.handleSleep(wakeUp => {
      let written;
      try {
        written = files.map(name => [name, FS.readFile(path + "/" + name)]);
      } catch (e) {
        zk.storageError = zk.reason(e);
        return wakeUp(1);
      }
      zk.inTime(zk.put(written)).then(() => wakeUp(0), e => {
        zk.storageError = zk.reason(e);
        wakeUp(1);
      });
    });
  },

  // Copies the reason the storage last failed into the `size` bytes at `out`
  // (UTF-8, ended by a zero byte).
  zk_storage_error__sig: "vii",
  zk_storage_error: function (out, size) {
    stringToUTF8(Module.zk.storageError, out, size);
  },

  // A line of text under the picture (empty: none).
  zk_show_message__sig: "vi",
  zk_show_message: function (text) {
    const zk = Module.zk;
    zk.show(zk.message, UTF8ToString(text));
  },

  // Whether the program waits for typed text (the name entry): the page
  // hears of it through the event "zelko:text".
  zk_text_wanted__sig: "vi",
  zk_text_wanted: function (wanted) {
    const zk = Module.zk;
    zk.textWanted = wanted !== 0;
    window.dispatchEvent(new Event("zelko:text"));
  },

  // A note that stays on the page (empty: none).
  zk_show_note__sig: "vi",
  zk_show_note: function (text) {
    const zk = Module.zk;
    zk.show(zk.note, UTF8ToString(text));
  }
});
