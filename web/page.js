// The page around the game: touch controls, the name field for a phone's
// keyboard, the "click or tap to play" prompt, the mute, fullscreen and
// files buttons, the files panel with the game's rules for reading its files,
// and the service worker (sw.js) that keeps the page for offline play. The game
// itself (zelko.js) adds to window.zelko what this uses: press(), muted,
// audioUnlocked(), textWanted and files.
"use strict";

(() => {
  const zelko = (window.zelko = window.zelko || {});
  const html = document.documentElement;
  const $ = (selector) => document.querySelector(selector);

  // ---------------------------------------------------------------- sound

  // Muted is the page's own choice, kept in the browser; the game's sound
  // setting stays as it is.
  const remembered = (() => {
    try {
      return localStorage.getItem("zelko.muted") === "1";
    } catch {
      return false;
    }
  })();
  zelko.muted = remembered;
  const muteButton = $('[data-action="mute"]');
  const showMuted = () => {
    muteButton.setAttribute("aria-pressed", String(zelko.muted));
    const label = zelko.muted ? "Äänet päälle" : "Äänet pois päältä";
    muteButton.title = label;
    muteButton.setAttribute("aria-label", label);
  };
  muteButton.addEventListener("click", () => {
    zelko.muted = !zelko.muted;
    try {
      localStorage.setItem("zelko.muted", zelko.muted ? "1" : "0");
    } catch {
      // kept for this visit only
    }
    showMuted();
  });
  showMuted();

  // ---------------------------------------------------------------- fullscreen

  const fullButton = $('[data-action="fullscreen"]');
  if (!document.fullscreenEnabled) fullButton.hidden = true;
  // The button shows the state as soon as the request is done, whichever
  // comes first: the request's own promise or the browser's fullscreenchange
  // (which a browser may hold back until its next frame). A refused request
  // leaves the state as it was, and the button says so.
  const showFull = () => fullButton.setAttribute("aria-pressed", String(!!document.fullscreenElement));
  fullButton.addEventListener("click", () => {
    const request = document.fullscreenElement ? document.exitFullscreen() : html.requestFullscreen({ navigationUI: "hide" });
    Promise.resolve(request).then(showFull, showFull);
  });
  document.addEventListener("fullscreenchange", showFull);

  // The page's buttons never keep the focus, so the game's keys stay with it;
  // with a mouse they show while it moves.
  const tools = $("#tools");
  for (const b of document.querySelectorAll("#tools button, #pad button")) {
    b.addEventListener("pointerdown", (e) => e.preventDefault());
  }
  let hideTools = 0;
  window.addEventListener("pointermove", (e) => {
    if (e.pointerType !== "mouse") return;
    tools.classList.add("shown");
    clearTimeout(hideTools);
    hideTools = setTimeout(() => tools.classList.remove("shown"), 2500);
  });

  // ---------------------------------------------------------------- touch

  const touch = matchMedia("(pointer: coarse)").matches || navigator.maxTouchPoints > 0;
  html.classList.toggle("touch", touch);
  const press = (key) => zelko.press && zelko.press(key);

  // Each button is its key; a held arrow repeats as a held key does.
  const firstRepeat = 400;
  const nextRepeat = 40;
  for (const b of document.querySelectorAll("#pad [data-key]")) {
    const key = b.dataset.key;
    let pointer = null;
    let timer = 0;
    const release = (e) => {
      if (e.pointerId !== pointer) return;
      pointer = null;
      clearTimeout(timer);
    };
    b.addEventListener("pointerdown", (e) => {
      if (pointer !== null) return;
      pointer = e.pointerId;
      if (b.setPointerCapture) b.setPointerCapture(e.pointerId);
      press(key);
      if (!key.startsWith("Arrow")) return;
      const again = (ms) => {
        timer = setTimeout(() => {
          press(key);
          again(nextRepeat);
        }, ms);
      };
      again(firstRepeat);
    });
    for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) b.addEventListener(type, release);
    b.addEventListener("contextmenu", (e) => e.preventDefault());
  }

  // The name: while the game waits for it, a field has the focus so that a
  // phone opens its keyboard. Phone keyboards send no usable key events for
  // letters, so the field's text is what counts: each change goes to the
  // game as keys, letters (ä, ö and å too), digits, "." and the blank, up to
  // ten, and Backspace for each one taken back. Enter reaches the game as a
  // key.
  const field = $("#text");
  const nameCharacter = /^[A-Za-z0-9. åäöÅÄÖ]$/u;
  let sent = [];
  const typed = () => Array.from(field.value).filter((c) => nameCharacter.test(c)).slice(0, 10);
  const follow = (composing) => {
    const now = typed();
    let same = 0;
    while (same < sent.length && same < now.length && sent[same] === now[same]) same++;
    for (let i = sent.length; i > same; i--) press("Backspace");
    for (const c of now.slice(same)) press(c);
    sent = now;
    // The field shows what the game has, once no word is being composed.
    if (!composing && field.value !== now.join("")) field.value = now.join("");
  };
  field.addEventListener("input", (e) => follow(e.isComposing));
  field.addEventListener("compositionend", () => follow(false));
  window.addEventListener("zelko:text", () => {
    if (touch && zelko.textWanted) {
      field.value = "";
      sent = [];
      field.hidden = false;
      html.classList.add("typing");
      field.focus();
    } else if (!field.hidden) {
      field.blur();
      field.hidden = true;
      html.classList.remove("typing");
    }
  });

  // ---------------------------------------------------------------- prompt

  // Until the page has the focus and the audio may sound. The game starts
  // at once behind it, and keys reach it all the same.
  const prompt = $("#prompt");
  const showPrompt = () => {
    prompt.hidden = document.hasFocus() && !!zelko.audioUnlocked && zelko.audioUnlocked();
  };
  for (const type of ["focus", "blur", "zelko:audio", "pointerdown", "keydown", "pageshow"]) {
    window.addEventListener(type, () => setTimeout(showPrompt, 0));
  }
  prompt.addEventListener("click", () => window.focus());
  showPrompt();

  // ---------------------------------------------------------------- the files

  // The game's rules for reading its files, as its device layer applies
  // them (src/device/files.cpp, numbers.cpp): items end at a comma or a line
  // end (CR LF, CR or LF), blanks before an item are skipped, a text may be
  // quoted, a file ends at its end or at Ctrl-Z, and no more is read of a
  // file than its largest content can need. A reader fails where the game
  // would stop with its fatal report, in the report's own words.
  const longestItem = 32767;
  const longestField = longestItem + 2;
  const largestFile = 10 * (longestField + 2);
  class Unreadable extends Error {
    constructor(message, line) {
      super(message);
      this.line = line;
    }
  }
  const reader = (bytes) => {
    const cut = bytes.length > largestFile;
    const data = bytes.subarray(0, largestFile);
    let pos = 0;
    const lineOf = (at) => {
      let line = 1;
      for (let i = 0; i < at && i < data.length; i++) {
        if (data[i] === 10 || (data[i] === 13 && data[i + 1] !== 10)) line++;
      }
      return line;
    };
    const fail = (message, at = pos) => {
      throw new Unreadable(message, lineOf(at));
    };
    const atEnd = () => pos >= data.length || data[pos] === 0x1a;
    const checkCut = (end) => {
      if (cut && end >= data.length) fail("Line buffer overflow");
    };
    const lineEnd = () => {
      if (atEnd()) return;
      if (data[pos] === 13) {
        pos++;
        if (!atEnd() && data[pos] === 10) pos++;
      } else if (data[pos] === 10) {
        pos++;
      }
    };
    const blanks = () => {
      while (!atEnd() && data[pos] === 32) pos++;
    };
    const itemEnd = (stops) => {
      let end = pos;
      while (end < data.length && data[end] !== 13 && data[end] !== 10 && data[end] !== 0x1a && !stops.includes(data[end])) end++;
      return end;
    };
    const take = (end) => {
      checkCut(end);
      if (end - pos > longestItem) fail("Line buffer overflow");
      const item = data.subarray(pos, end);
      pos = end;
      return item;
    };
    const delimiter = (start) => {
      checkCut(pos);
      if (pos - start > longestField) fail("Line buffer overflow");
      if (!atEnd() && data[pos] === 44) pos++;
      else lineEnd();
    };
    const begin = () => {
      checkCut(pos);
      if (atEnd()) fail("Input past end of file");
      return pos;
    };
    return {
      text() {
        const start = begin();
        blanks();
        let item;
        if (!atEnd() && data[pos] === 34) {
          pos++;
          item = take(itemEnd([34]));
          if (!atEnd() && data[pos] === 34) pos++;
          pos = itemEnd([44]);
        } else {
          item = take(itemEnd([44]));
        }
        delimiter(start);
        return item;
      },
      number() {
        const start = begin();
        blanks();
        const item = take(itemEnd([32, 44]));
        blanks();
        delimiter(start);
        const value = parseNumber(item);
        if (value === null) fail("Overflow", start);
        return value;
      },
    };
  };
  // A number as the game reads it: sign, digits, a point and digits, an
  // exponent (E or D); no digits at all is 0; beyond a float's range is null.
  const parseNumber = (item) => {
    const s = Array.from(item, (b) => String.fromCharCode(b)).join("");
    const digit = (i) => i < s.length && s[i] >= "0" && s[i] <= "9";
    let i = 0;
    let number = "";
    if (s[i] === "+" || s[i] === "-") number += s[i++];
    let digits = false;
    while (digit(i)) {
      number += s[i++];
      digits = true;
    }
    if (s[i] === ".") {
      number += s[i++];
      while (digit(i)) {
        number += s[i++];
        digits = true;
      }
    }
    if (!digits) return 0;
    if (i < s.length && "EeDd".includes(s[i])) {
      let exponent = "e";
      let j = i + 1;
      if (s[j] === "+" || s[j] === "-") exponent += s[j++];
      let any = false;
      let kept = 0;
      while (digit(j)) {
        // Leading zeros say nothing; six digits are enough.
        if ((kept > 0 || s[j] !== "0") && kept < 6) {
          exponent += s[j];
          kept++;
        }
        j++;
        any = true;
      }
      if (any) number += kept > 0 ? exponent : "e0";
    }
    const value = Number(number);
    if (!Number.isFinite(value) || Math.abs(value) > 3.4028234663852886e38) return null;
    return Math.fround(value);
  };
  const words = {
    "Input past end of file": "tiedosto loppuu kesken",
    "Line buffer overflow": "liian pitkä rivi",
    Overflow: "liian suuri luku",
  };
  // Null when the game reads `bytes` as its file `name`, else why not (in
  // Finnish, with the fatal report's own words). The settings' game mode
  // must also be one the game has best times for.
  zelko.check = (name, bytes) => {
    try {
      const read = reader(bytes);
      if (name === "asetus.dat") {
        read.text();
        const mode = read.number();
        read.text();
        read.text();
        if (mode !== 301 && mode !== 501) return `pelimuodon pitää olla 301 tai 501, ei ${mode}`;
      } else if (name === "301.dat" || name === "501.dat") {
        for (let i = 0; i < 5; i++) read.text();
        for (let i = 0; i < 5; i++) read.number();
      } else {
        return `${name} ei ole pelin tiedosto`;
      }
      return null;
    } catch (e) {
      if (!(e instanceof Unreadable)) throw e;
      return `rivi ${e.line}: ${words[e.message]} (${e.message})`;
    }
  };

  // The panel: each file as a download, a checked upload that replaces it,
  // and the delivered files back. A change takes effect as the game starts
  // again, which the page does at once.
  const panel = $("#files");
  const status = panel.querySelector('[role="status"]');
  const chooser = panel.querySelector('input[type="file"]');
  const say = (text) => {
    status.textContent = text;
  };
  const restart = () => setTimeout(() => location.reload(), 300);
  $('[data-action="files"]').addEventListener("click", () => {
    say("");
    if (!panel.open) panel.showModal();
  });
  panel.querySelector('[data-action="close"]').addEventListener("click", () => panel.close());
  panel.addEventListener("click", async (e) => {
    const action = e.target.dataset && e.target.dataset.action;
    const row = e.target.closest("[data-file]");
    if (!row || !zelko.files) return;
    const name = row.dataset.file;
    if (action === "download") {
      try {
        const bytes = await zelko.files.read(name);
        if (!bytes) return say(`${name}: selain ei säilytä tätä tiedostoa.`);
        const link = document.createElement("a");
        link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
        link.download = name;
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      } catch (err) {
        say(`${name}: ${err.message || err}`);
      }
    } else if (action === "upload") {
      chooser.dataset.file = name;
      chooser.value = "";
      chooser.click();
    }
  });
  chooser.addEventListener("change", async () => {
    const file = chooser.files && chooser.files[0];
    const name = chooser.dataset.file;
    if (!file || !name) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const reason = zelko.check(name, bytes);
    if (reason) return say(`${file.name} ei kelpaa tiedostoksi ${name}: ${reason}. Tiedostoa ei korvattu.`);
    try {
      await zelko.files.write(name, bytes);
      say(`${name} korvattu. Peli alkaa alusta.`);
      restart();
    } catch (err) {
      say(`${name}: selain ei säilyttänyt tiedostoa (${err.message || err}).`);
    }
  });
  const reset = panel.querySelector('[data-action="reset"]');
  let armed = 0;
  reset.addEventListener("click", async () => {
    if (!armed) {
      say("Paina uudelleen, niin kaikki kolme tiedostoa palautetaan alkuperäisiksi (TOP-5-listat tyhjenevät).");
      armed = setTimeout(() => {
        armed = 0;
        say("");
      }, 5000);
      return;
    }
    clearTimeout(armed);
    armed = 0;
    try {
      for (const row of panel.querySelectorAll("[data-file]")) {
        const name = row.dataset.file;
        await zelko.files.write(name, await zelko.files.delivered(name));
      }
      say("Alkuperäiset tiedostot palautettu. Peli alkaa alusta.");
      restart();
    } catch (err) {
      say(`Selain ei säilyttänyt tiedostoja (${err.message || err}).`);
    }
  });

  // ---------------------------------------------------------------- offline

  // Registered once the page has loaded, so that its keeping the files does
  // not compete with the game's own start.
  if ("serviceWorker" in navigator) {
    window.addEventListener("load", () => navigator.serviceWorker.register("sw.js").catch(() => {}));
  }
})();
