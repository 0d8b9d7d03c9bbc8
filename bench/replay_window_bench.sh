#!/usr/bin/env bash
# Recording in the real window, under Xvfb: the CPU of a minute of aiming
# with and without recording, and the bytes a minute of aiming adds to the
# replay file.
#
#   bench/replay_window_bench.sh [PATH/TO/zelko] [SECONDS]   (default: build/default/zelko, 60)
#
# Method: the game in a fresh folder seeded from data/ (SDL's dummy audio
# driver), started twice, without and with --record: Enter, the name typed,
# Enter, the countdown waited out; then SECONDS of aiming with no key.
# CPU: utime+stime of /proc/PID/stat over those seconds, as a share of one
# core. Bytes: the replay file's growth over them (the file is flushed at
# least once a second), scaled to a minute.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
zelko="$(realpath "${1:-$repo/build/default/zelko}")"
seconds="${2:-60}"
[ -x "$zelko" ] || { echo "replay_window_bench: no game binary at $zelko (build it first)" >&2; exit 2; }

tool=replay_window_bench
# shellcheck source=bench/window/need.sh
. "$here/window/need.sh"
need Xvfb xvfb
need xdotool xdotool

work="$(mktemp -d /tmp/zelko-replay-bench.XXXXXX)"
xvfb_pid=""
game_pid=""
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/window/xvfb.sh
. "$here/window/xvfb.sh"
start_xvfb "$work"

clk_tck="$(getconf CLK_TCK)"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# aim MODE: prints "cpu_percent bytes_per_minute" for one run.
aim() {
    local dir="$work/$1" record=()
    mkdir -p "$dir"
    cp "$repo"/data/*.dat "$dir/"
    [ "$1" = recorded ] && record=(--record "$dir/run.zrp")
    SDL_AUDIODRIVER=dummy "$zelko" --dir "$dir" "${record[@]}" >/dev/null 2>"$dir/stderr" &
    game_pid=$!
    local window=""
    for _ in $(seq 300); do
        window="$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1 || true)"
        [ -n "$window" ] && break
        sleep 0.05
    done
    [ -n "$window" ] || { echo "replay_window_bench: no window" >&2; exit 1; }
    xdotool windowfocus --sync "$window"
    sleep 1
    xdotool key Return
    sleep 0.5
    xdotool type --delay 60 Bench
    xdotool key Return
    sleep 4
    local t0 c0 s0 t1 c1 s1
    s0="$(stat -c %s "$dir/run.zrp" 2>/dev/null || echo 0)"
    t0="$(date +%s.%N)"
    c0="$(cpu_ticks "$game_pid")"
    sleep "$seconds"
    c1="$(cpu_ticks "$game_pid")"
    t1="$(date +%s.%N)"
    s1="$(stat -c %s "$dir/run.zrp" 2>/dev/null || echo 0)"
    kill "$game_pid"
    wait "$game_pid" 2>/dev/null || true
    game_pid=""
    awk -v c="$((c1 - c0))" -v hz="$clk_tck" -v t0="$t0" -v t1="$t1" -v b="$((s1 - s0))" \
        'BEGIN { printf "%.2f %.0f\n", 100 * c / hz / (t1 - t0), b * 60 / (t1 - t0) }'
}

read -r plain_cpu _ < <(aim plain)
read -r recorded_cpu bytes < <(aim recorded)
echo "aiming CPU without recording: $plain_cpu % of a core"
echo "aiming CPU while recording:   $recorded_cpu % of a core"
echo "replay bytes per minute of aiming: $bytes"
