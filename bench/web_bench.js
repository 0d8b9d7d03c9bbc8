#!/usr/bin/env node
// The web page's figures, in headless Chromium on this machine:
//   - page weight: index.html, zelko.js and zelko.wasm, each gzipped (-9)
//   - navigation to the main menu: from the start of the navigation until
//     the canvas first receives the main menu's pixels (the runner's shot,
//     scaled to the canvas as the hosts scale it), over several fresh visits
//   - idle CPU: all of the browser's processes while the page sits in the
//     main menu, before and after a key (which starts the audio)
//   - aiming frames: canvas updates per second while a dart is aimed
//
//   make web build && node bench/web_bench.js [--idle-seconds N] [--visits N]
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const zlib = require("node:zlib");
const lib = require("../tests/web/lib.js");

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? Number(args[i + 1]) : fallback;
};
const idleSeconds = option("--idle-seconds", 10);
const visits = option("--visits", 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function pageWeight() {
  const sizes = {};
  let total = 0;
  for (const name of ["index.html", "zelko.js", "zelko.wasm"]) {
    const bytes = fs.readFileSync(path.join(lib.pageDir, name));
    const gz = zlib.gzipSync(bytes, { level: 9 }).length;
    sizes[name] = { bytes: bytes.length, gzipped: gz };
    total += gz;
  }
  return { sizes, total };
}

// Clock ticks (user + system) of a process and all its descendants.
function treeTicks(rootPid) {
  const parents = new Map();
  const ticks = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), Number(fields[1]));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone meanwhile
    }
  }
  let sum = 0;
  for (const [pid, t] of ticks) {
    for (let p = pid; p > 1; p = parents.get(p) || 0) {
      if (p === rootPid) {
        sum += t;
        break;
      }
    }
  }
  return sum;
}

const ticksPerSecond = 100; // USER_HZ on Linux

async function cpuPercent(pid, seconds) {
  const t0 = treeTicks(pid);
  const w0 = Date.now();
  await sleep(seconds * 1000);
  const t1 = treeTicks(pid);
  const wall = (Date.now() - w0) / 1000;
  return (100 * (t1 - t0)) / ticksPerSecond / wall;
}

// Records, in the page, when the canvas first receives the given picture:
// checked at every 97th pixel, so that the check costs the page next to
// nothing; the whole canvas is compared once the time is taken.
function watchFor(page, picture) {
  const samples = [];
  for (let i = 0; i < picture.width * picture.height; i += 97) samples.push(i, ...picture.rgb.subarray(3 * i, 3 * i + 3));
  return page.evaluateOnNewDocument(
    (w, h, want) => {
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
        put.call(this, image, ...rest);
        const at = performance.now();
        if (window.zelkoShownAt !== undefined || image.width !== w || image.height !== h) return;
        const d = image.data;
        for (let j = 0; j < want.length; j += 4) {
          const i = 4 * want[j];
          if (d[i] !== want[j + 1] || d[i + 1] !== want[j + 2] || d[i + 2] !== want[j + 3]) return;
        }
        window.zelkoShownAt = at;
      };
    },
    picture.width,
    picture.height,
    samples
  );
}

async function main() {
  const weight = pageWeight();
  const out = lib.runner(lib.freshDir(), "wait 3\nshot menu\n");
  // The default viewport of lib.launch, 800x600, is the canvas's size.
  const menuShot = lib.readShot(path.join(out, "menu.png"));
  const menu = lib.scaledShot(path.join(out, "menu.png"), 800, 600);

  const server = await lib.serve();
  const chromium = await lib.launch();
  const pid = chromium.browser.process().pid;
  try {
    const times = [];
    for (let i = 0; i < visits; i++) {
      const context = await chromium.browser.createBrowserContext();
      const page = await context.newPage();
      await watchFor(page, menu);
      await page.goto(server.url);
      await page.waitForFunction(() => window.zelkoShownAt !== undefined, { timeout: 10000 });
      times.push(await page.evaluate(() => window.zelkoShownAt));
      if (lib.differingPixels(await lib.readCanvas(page), menu) !== 0) throw new Error("the canvas does not hold the main menu");
      await context.close();
    }
    times.sort((a, b) => a - b);

    const context = await chromium.browser.createBrowserContext();
    const page = await context.newPage();
    // The time of every present (its boxes come together, within a task).
    await page.evaluateOnNewDocument(() => {
      window.zelkoPresents = [];
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (...a) {
        const t = performance.now();
        const p = window.zelkoPresents;
        if (p.length === 0 || t - p[p.length - 1] > 2) p.push(t);
        return put.apply(this, a);
      };
    });
    await page.goto(server.url);
    await lib.waitForPicture(page, menuShot, "menu");
    await sleep(2000);
    const idleBefore = await cpuPercent(pid, idleSeconds);
    await lib.press(page, "ArrowDown");
    await lib.press(page, "ArrowUp");
    await sleep(2000);
    const idleAfter = await cpuPercent(pid, idleSeconds);

    // A game: the name, Enter, the countdown, then a dart being aimed.
    await lib.press(page, "Enter");
    await sleep(500);
    await lib.typeText(page, "Testi");
    await lib.press(page, "Enter");
    await sleep(4500);
    const n0 = await page.evaluate(() => window.zelkoPresents.length);
    const aimingCpu = await cpuPercent(pid, idleSeconds);
    const frames = await page.evaluate((from) => window.zelkoPresents.slice(from), n0);
    const gaps = frames.slice(1).map((t, i) => t - frames[i]).sort((a, b) => a - b);
    const fps = (frames.length - 1) / ((frames[frames.length - 1] - frames[0]) / 1000);
    const tick = 65536000 / 1193182;
    const oneTick = gaps.filter((g) => g < 1.5 * tick).length / gaps.length;
    await context.close();

    const kb = (n) => (n / 1024).toFixed(1);
    console.log(`page weight, gzipped: ${kb(weight.total)} KB`);
    for (const [name, s] of Object.entries(weight.sizes)) console.log(`  ${name}: ${kb(s.bytes)} KB, gzipped ${kb(s.gzipped)} KB`);
    console.log(
      `navigation to the main menu: median ${times[Math.floor(times.length / 2)].toFixed(0)} ms, ` +
        `best ${times[0].toFixed(0)} ms, worst ${times[times.length - 1].toFixed(0)} ms (${visits} visits)`
    );
    console.log(`idle in the main menu, all browser processes: ${idleBefore.toFixed(2)}% of one core (${idleSeconds} s)`);
    console.log(`  after a key (audio started): ${idleAfter.toFixed(2)}% of one core (${idleSeconds} s)`);
    console.log(
      `aiming: ${fps.toFixed(2)} frames per second, interval median ${gaps[Math.floor(gaps.length / 2)].toFixed(1)} ms, ` +
        `${(100 * oneTick).toFixed(1)}% of frames one tick, ${aimingCpu.toFixed(1)}% of one core`
    );
  } finally {
    await chromium.close();
    await server.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
