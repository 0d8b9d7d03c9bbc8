#!/usr/bin/env bash
# Every benchmark, one table: the Google Benchmark programs (drawing, the
# board, the title, whole scripted screens on the script host) and the real
# window under Xvfb (bench/window_bench.sh), with the figures to reach.
#
#   bench/run_all.sh [BUILD_DIR]        (default: build/default)
#
# Builds zelko and zelko_bench there first (configuring it if needed).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
build="$(realpath -m "${1:-$repo/build/default}")"

if [ ! -e "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target zelko zelko_bench >/dev/null

out="$(mktemp -d /tmp/zelko-bench.XXXXXX)"
trap 'rm -rf "$out"' EXIT

echo "Google Benchmark (zelko_bench) ..." >&2
"$build/zelko_bench" --benchmark_out="$out/bench.json" --benchmark_out_format=json >/dev/null 2>"$out/bench.err" ||
    { cat "$out/bench.err" >&2; exit 1; }
echo "The window under Xvfb (bench/window_bench.sh) ..." >&2
WINDOW_BENCH_KV="$out/window.kv" "$here/window_bench.sh" "$build/zelko" >"$out/window.txt"

cpu="$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)"
cores="$(nproc)"
python3 - "$out/bench.json" "$out/window.kv" "$cpu" "$cores" <<'EOF'
import json, sys

bench_file, kv_file, cpu, cores = sys.argv[1:5]
with open(bench_file) as f:
    bench = json.load(f)
kv = {}
with open(kv_file) as f:
    for line in f:
        if "=" in line:
            k, v = line.rstrip("\n").split("=", 1)
            kv[k] = v

scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

def duration(value, unit):
    s = value * scale.get(unit, 1e-9)
    for name, size in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if s >= size:
            return "%.3g %s" % (s / size, name)
    return "%.3g ns" % (s / 1e-9)

rows = []
for b in bench["benchmarks"]:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "mean":
        continue
    unit = b.get("time_unit", "ns")
    rows.append((b["name"], "%s (CPU %s)" % (duration(b["real_time"], unit), duration(b["cpu_time"], unit)), ""))

w = kv.get
rows += [
    ("window: start-up to the main menu on screen", "%s ms" % w("startup_ms"), "<= 150 ms"),
    ("window: CPU idling in the main menu", "%s %% of a core" % w("idle_cpu"), "<= 0.2 %"),
    ("window: CPU while aiming", "%s %% of a core" % w("aim_cpu"), "<= 1.5 %"),
    ("window: CPU while aiming, the audio thread", "%s %% of a core" % w("aim_audio_cpu"), ""),
    ("window: aiming frame interval, median", "%s ms" % w("frame_ms"), "54.9 ms (18.2 Hz)"),
    ("window: aiming frames of 1 / 2 / more ticks",
     "%s / %s / %s %%" % (w("one_tick"), w("two_tick"), w("more_tick")), ""),
    ("window: aiming jitter, p99 / worst", "%s / %s ms" % (w("jitter_p99"), w("jitter_max")), "<= 2 ms"),
    ("window: present after its tick, median / worst", "%s / %s ms" % (w("late_p50"), w("late_max")), ""),
    ("window: key to screen, median / worst (%s presses)" % w("lat_count"),
     "%s / %s ms" % (w("lat_median"), w("lat_max")), "<= 16.7 / 33 ms"),
    ("window: key to sound, median / worst (%s presses)" % w("snd_count"),
     "%s / %s ms" % (w("snd_median"), w("snd_max")), "<= 6 ms"),
    ("window: clicks recorded (of 20)", w("snd_clicks"), "20"),
    ("window: key to sound, the device at rest", "%s ms" % w("snd_rested"), ""),
    ("window: peak memory (VmHWM)", "%s MiB" % w("hwm_mib"), "<= 60 MiB"),
    ("window: closed mid-run: exit status, time to exit", "%s, %s ms" % (w("close_status"), w("close_ms")), "0"),
    ("window: data files untouched", w("files_ok"), "yes"),
]

print("\nZelko benchmarks on %s (%s cores), %s\n" % (cpu, cores, bench["context"].get("date", "")))
a = max(len(r[0]) for r in rows)
b = max(len(r[1]) for r in rows)
c = max(len(r[2]) for r in rows + [("", "", "target")])
print("| %-*s | %-*s | %-*s |" % (a, "benchmark", b, "result", c, "target"))
print("|%s|%s|%s|" % ("-" * (a + 2), "-" * (b + 2), "-" * (c + 2)))
for r in rows:
    print("| %-*s | %-*s | %-*s |" % (a, r[0], b, r[1], c, r[2]))
EOF
