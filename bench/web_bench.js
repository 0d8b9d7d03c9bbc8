#!/usr/bin/env node
// The web page's figures, in headless Chromium without a GPU on this machine:
//   - page weight: the files a visit loads and the service worker keeps
//     (index.html, page.js, the manifest, sw.js, zelko.js, zelko.wasm, the
//     favicon), each gzipped (-9); the installed app's icons beside them
//   - load to the main menu: from the start of the navigation until the
//     canvas first receives the main menu's pixels (the runner's shot,
//     scaled to the canvas as the hosts scale it), over several fresh visits
//   - idle CPU: all of the browser's processes while the page sits in the
//     main menu, before and after a key (which starts the audio)
//   - aiming: canvas updates per second while a dart is aimed, the CPU of
//     all the browser's processes and of each kind of process, how often the
//     page yields to the browser and how long the game's task takes a frame
//   - the browser's own floor: a bare page whose canvas gets a 16x16 box 18
//     times a second, nothing else (what any page showing frames at the
//     game's rate costs here)
//
//   make web build && node bench/web_bench.js [--seconds N] [--visits N]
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
const seconds = option("--seconds", option("--idle-seconds", 10));
const visits = option("--visits", 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const pageFiles = ["index.html", "page.js", "manifest.webmanifest", "sw.js", "zelko.js", "zelko.wasm", "icons/zelko-32.png"];
const appIcons = ["icons/zelko-192.png", "icons/zelko-512.png"];

function weight(names) {
  const sizes = {};
  let total = 0;
  for (const name of names) {
    const bytes = fs.readFileSync(path.join(lib.pageDir, name));
    const gz = zlib.gzipSync(bytes, { level: 9 }).length;
    sizes[name] = { bytes: bytes.length, gzipped: gz };
    total += gz;
  }
  return { sizes, total };
}

// Clock ticks (user + system) of a process and all its descendants, by the
// kind of process (Chromium's --type, "browser" for the first).
function treeTicks(rootPid) {
  const parents = new Map();
  const procs = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const type = (fs.readFileSync(`/proc/${entry}/cmdline`, "utf8").match(/--type=([a-z-]+)/) || [, "browser"])[1];
      parents.set(Number(entry), Number(fields[1]));
      procs.set(Number(entry), { type, ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // gone meanwhile
    }
  }
  const byType = { all: 0 };
  for (const [pid, p] of procs) {
    for (let q = pid; q > 1; q = parents.get(q) || 0) {
      if (q === rootPid) {
        byType[p.type] = (byType[p.type] || 0) + p.ticks;
        byType.all += p.ticks;
        break;
      }
    }
  }
  return byType;
}

const ticksPerSecond = 100; // USER_HZ on Linux

// Per cent of one core over `s` seconds, for all the processes and each kind.
async function cpuPercent(pid, s) {
  const t0 = treeTicks(pid);
  const w0 = Date.now();
  await sleep(s * 1000);
  const t1 = treeTicks(pid);
  const wall = (Date.now() - w0) / 1000;
  const out = {};
  for (const [type, ticks] of Object.entries(t1)) out[type] = (100 * (ticks - (t0[type] || 0))) / ticksPerSecond / wall;
  return out;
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

// The presents (the boxes of one come together, within a task), the yields
// to the browser (the page's timers) and the time each timer's task takes:
// the game's task, which runs a frame from one yield to the next.
function watchFrames(page) {
  return page.evaluateOnNewDocument(() => {
    window.zelkoPresents = [];
    window.zelkoTasks = [];
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...a) {
      const t = performance.now();
      const p = window.zelkoPresents;
      if (p.length === 0 || t - p[p.length - 1] > 2) p.push(t);
      return put.apply(this, a);
    };
    const setTimer = window.setTimeout;
    window.setTimeout = function (f, ...rest) {
      if (typeof f !== "function") return setTimer.call(this, f, ...rest);
      return setTimer.call(
        this,
        function (...a) {
          const t = performance.now();
          try {
            return f.apply(this, a);
          } finally {
            window.zelkoTasks.push(performance.now() - t);
          }
        },
        ...rest
      );
    };
  });
}

const floorPage = `<!DOCTYPE html><html><body style="margin:0;background:#000;overflow:hidden">
<canvas id="c" style="position:absolute;inset:0;margin:auto;width:800px;height:600px"></canvas><script>
const c = document.getElementById("c"); c.width = 800; c.height = 600;
const g = c.getContext("2d", {alpha: false, desynchronized: true});
const box = new ImageData(16, 16); let n = 0;
(function frame() { n++; box.data.fill(n & 255); g.putImageData(box, (n * 13) % 784, (n * 7) % 584); setTimeout(frame, 55); })();
</script></body></html>`;

async function main() {
  const kept = weight(pageFiles);
  const icons = weight(appIcons);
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
    await watchFrames(page);
    await page.goto(server.url);
    await lib.waitForPicture(page, menuShot, "menu");
    await sleep(2000);
    const idleBefore = await cpuPercent(pid, seconds);
    await lib.press(page, "ArrowDown");
    await lib.press(page, "ArrowUp");
    await sleep(2500);
    const idleAfter = await cpuPercent(pid, seconds);

    // A game: the name, Enter, the countdown and its notes (the audio rests
    // two seconds after the last), then a dart being aimed.
    await lib.press(page, "Enter");
    await sleep(500);
    await lib.typeText(page, "Testi");
    await lib.press(page, "Enter");
    await sleep(6500);
    const [n0, k0] = await page.evaluate(() => [window.zelkoPresents.length, window.zelkoTasks.length]);
    const aiming = await cpuPercent(pid, seconds);
    const [frames, tasks] = await page.evaluate((a, b) => [window.zelkoPresents.slice(a), window.zelkoTasks.slice(b)], n0, k0);
    const gaps = frames.slice(1).map((t, i) => t - frames[i]).sort((a, b) => a - b);
    const fps = (frames.length - 1) / ((frames[frames.length - 1] - frames[0]) / 1000);
    const tick = 65536000 / 1193182;
    const oneTick = gaps.filter((g) => g < 1.5 * tick).length / gaps.length;
    tasks.sort((a, b) => a - b);
    const yields = tasks.length / ((frames[frames.length - 1] - frames[0]) / 1000);
    await context.close();

    const floorContext = await chromium.browser.createBrowserContext();
    const floor = await floorContext.newPage();
    await floor.setContent(floorPage);
    await sleep(2000);
    const floorCpu = await cpuPercent(pid, seconds);
    await floorContext.close();

    const kb = (n) => (n / 1024).toFixed(1);
    const pc = (c) => `${c.all.toFixed(2)}% of one core`;
    const split = (c) =>
      Object.entries(c)
        .filter(([type, v]) => type !== "all" && v >= 0.05)
        .map(([type, v]) => `${type} ${v.toFixed(2)}`)
        .join(", ");
    console.log(`page weight, gzipped: ${kb(kept.total)} KB (what a visit loads and the service worker keeps)`);
    for (const [name, s] of Object.entries(kept.sizes)) console.log(`  ${name}: ${kb(s.bytes)} KB, gzipped ${kb(s.gzipped)} KB`);
    console.log(`  the installed app's icons: ${Object.entries(icons.sizes).map(([n, s]) => `${n} ${kb(s.bytes)} KB`).join(", ")}`);
    console.log(
      `load to the main menu: median ${times[Math.floor(times.length / 2)].toFixed(0)} ms, ` +
        `best ${times[0].toFixed(0)} ms, worst ${times[times.length - 1].toFixed(0)} ms (${visits} visits)`
    );
    console.log(`idle in the main menu, all browser processes: ${pc(idleBefore)} (${seconds} s)`);
    console.log(`  after a key (audio started, then resting): ${pc(idleAfter)} (${seconds} s)`);
    console.log(
      `aiming: ${fps.toFixed(2)} frames per second, interval median ${gaps[Math.floor(gaps.length / 2)].toFixed(1)} ms, ` +
        `${(100 * oneTick).toFixed(1)}% of frames one tick`
    );
    console.log(`  CPU, all browser processes: ${pc(aiming)} (${split(aiming)}) (${seconds} s)`);
    console.log(
      `  the page yields ${yields.toFixed(1)} times a second; the game's task per yield (Asyncify's rewind, ` +
        `the frame, the put, the unwind): median ${tasks[Math.floor(tasks.length / 2)].toFixed(2)} ms, ` +
        `p90 ${tasks[Math.floor(tasks.length * 0.9)].toFixed(2)} ms`
    );
    console.log(`the browser's floor, a bare canvas getting a 16x16 box 18 times a second: ${pc(floorCpu)} (${split(floorCpu)})`);
  } finally {
    await chromium.close();
    await server.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
