#!/usr/bin/env bash
# The real game in a real window, under Xvfb: start-up time, CPU use while
# idling in the main menu and while aiming, key-to-screen latency, peak
# memory, and a clean end when the window is closed.
#
#   bench/window_bench.sh [PATH/TO/zelko]      (default: build/default/zelko)
#
# Method
# - Xvfb on a free display (1280x1024x24, -noreset); the game runs in a fresh
#   temporary folder seeded from data/, with ZELKO_TRACE_PRESENTS=1, which
#   makes the SDL host print the wall-clock time of every present to stderr.
# - Start-up: from just before the game is started to its first present. The
#   program makes no host call before its main menu polls the keyboard, so the
#   first present is the main menu; the script checks the window shows the
#   menu's colours (the cyan items and the yellow markers).
# - CPU: utime+stime of /proc/PID/stat over 10 s, as a share of one core:
#   idling in the main menu, then aiming (a game started, name typed, the
#   countdown over, the cross-hair wobbling, no keys).
# - Latency: Down pressed 10 times in the main menu (xdotool, so the time
#   includes starting xdotool and the X server's delivery); from just before
#   each press to the next present. Measured with sound off (the seeded
#   settings file's first line set to "poissa"), because with sound on the
#   program plays its click before it moves the markers.
# - Memory: VmHWM of /proc/PID/status at the end.
# - Close: a WM_DELETE_WINDOW message (what a window manager's close button
#   sends); the game must exit with status 0 and leave its files untouched.
# No audio device is assumed: the game warns once and keeps the sound's timing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
zelko="$(realpath "${1:-$repo/build/default/zelko}")"
[ -x "$zelko" ] || { echo "window_bench: no game binary at $zelko (build it first)" >&2; exit 2; }

need() {  # need COMMAND PACKAGE
    command -v "$1" >/dev/null 2>&1 && return
    if [ "$(id -u)" = 0 ]; then
        echo "window_bench: installing $2" >&2
        apt-get install -y -qq "$2" >/dev/null || { apt-get update -qq && apt-get install -y -qq "$2" >/dev/null; }
    else
        echo "window_bench: $1 is missing (apt-get install $2)" >&2
        exit 2
    fi
}
need Xvfb xvfb
need xdotool xdotool
need xwd x11-apps
need cc gcc
[ -e /usr/include/X11/Xlib.h ] || need /usr/include/X11/Xlib.h libx11-dev
[ -x /usr/bin/convert ] || need /usr/bin/convert imagemagick

work="$(mktemp -d /tmp/zelko-window-bench.XXXXXX)"
xvfb_pid=""
game_pid=""
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cc -O2 -o "$work/close_window" "$here/window/close_window.c" -lX11

display=""
for n in $(seq 90 130); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "window_bench: no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done

clk_tck="$(getconf CLK_TCK)"
now() { date +%s.%N; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
presents() { grep -c '^zelko-trace: present' "$work/trace.log" || true; }
# The time of the first present after time $1.
present_after() {
    awk -v t="$1" '/^zelko-trace: present/ && $5 > t {print $5; exit}' "$work/trace.log"
}
cpu_share() {  # cpu_share PID SECONDS -> percent of one core
    local a b
    a="$(cpu_ticks "$1")"
    sleep "$2"
    b="$(cpu_ticks "$1")"
    awk -v d="$((b - a))" -v s="$2" -v hz="$clk_tck" 'BEGIN {printf "%.2f", 100 * d / (s * hz)}'
}

# start_game: a fresh data folder and the game in it; sets game_pid, window.
start_game() {
    rm -rf "$work/data" && mkdir "$work/data" && cp "$repo"/data/* "$work/data/"
    if [ "${1:-}" = quiet ]; then
        # Sound off: the same six-byte length as "päällä", so the file stays well-formed.
        { printf 'poissa\r\n'; tail -n +2 "$repo/data/asetus.dat"; } >"$work/data/asetus.dat"
    fi
    started="$(now)"
    (cd "$work/data" && ZELKO_TRACE_PRESENTS=1 exec "$zelko" >"$work/stdout.log" 2>"$work/trace.log") &
    game_pid=$!
    window=""
    for _ in $(seq 200); do
        window="$(xdotool search --pid "$game_pid" 2>/dev/null | head -1 || true)"
        [ -n "$window" ] && [ "$(presents)" -ge 1 ] && break
        sleep 0.02
    done
    [ -n "$window" ] || { echo "window_bench: the game showed no window" >&2; cat "$work/trace.log" >&2; exit 1; }
}

stop_game() {
    "$work/close_window" "$window"
    local t0 status=0
    t0="$(now)"
    wait "$game_pid" || status=$?
    close_ms="$(awk -v a="$t0" -v b="$(now)" 'BEGIN {printf "%.0f", (b - a) * 1000}')"
    close_status=$status
    game_pid=""
}

# --- Run 1: delivered settings: start-up, idle menu, aiming, memory, close.
start_game
first="$(present_after 0)"
startup_ms="$(awk -v a="$started" -v b="$first" 'BEGIN {printf "%.0f", (b - a) * 1000}')"
sleep 1
xwd -id "$window" -silent >"$work/menu.xwd"
colours="$(/usr/bin/convert "xwd:$work/menu.xwd" -format %c histogram:info:- 2>/dev/null || true)"
menu_ok=no
# Cyan (VGA 0,42,42) items and yellow (63,63,21) markers, scaled to 8 bits.
if grep -qi '#00AAAA' <<<"$colours" && grep -qi '#FFFF55' <<<"$colours"; then menu_ok=yes; fi
/usr/bin/convert "xwd:$work/menu.xwd" "${TMPDIR:-/tmp}/zelko-window-bench-menu.png" 2>/dev/null || true

menu_presents_before="$(presents)"
idle_cpu="$(cpu_share "$game_pid" 10)"
idle_presents=$(( $(presents) - menu_presents_before ))

xdotool key --window "$window" Return
sleep 1
xdotool type --window "$window" --delay 80 "Bench"
xdotool key --window "$window" Return
sleep 4.5   # the 3-2-1 countdown
aim_presents_before="$(presents)"
aim_cpu="$(cpu_share "$game_pid" 10)"
aim_rate="$(awk -v n="$(( $(presents) - aim_presents_before ))" 'BEGIN {printf "%.1f", n / 10}')"
hwm_kb="$(awk '/^VmHWM/ {print $2}' "/proc/$game_pid/status")"
threads="$(awk '/^Threads/ {print $2}' "/proc/$game_pid/status")"
stop_game
files_ok=yes
for f in "$repo"/data/*; do cmp -s "$f" "$work/data/$(basename "$f")" || files_ok=no; done

# --- Run 2: sound off, key-to-screen latency in the main menu.
start_game quiet
sleep 1
latencies=()
for _ in $(seq 10); do
    t="$(now)"
    xdotool key --window "$window" Down
    sleep 0.3
    p="$(present_after "$t")"
    [ -n "$p" ] && latencies+=("$(awk -v a="$t" -v b="$p" 'BEGIN {printf "%.1f", (b - a) * 1000}')")
done
stop_game
lat_stats="$(printf '%s\n' "${latencies[@]}" | sort -n | awk '{v[NR] = $1} END {
    if (NR == 0) {print "none none 0"; exit}
    printf "%s %s %d", v[int((NR + 1) / 2)], v[NR], NR}')"
read -r lat_median lat_max lat_count <<<"$lat_stats"

printf '\nzelko in a real window (Xvfb %s, 1280x1024x24), %s\n\n' "$display" "$zelko"
printf '| %-44s | %-22s |\n' "measure" "result"
printf '|%s|%s|\n' "----------------------------------------------" "------------------------"
printf '| %-44s | %-22s |\n' "start-up to main menu on screen" "$startup_ms ms"
printf '| %-44s | %-22s |\n' "main menu drawn correctly (colours found)" "$menu_ok"
printf '| %-44s | %-22s |\n' "CPU idling in the main menu (10 s)" "$idle_cpu % of a core"
printf '| %-44s | %-22s |\n' "presents while idling (10 s)" "$idle_presents"
printf '| %-44s | %-22s |\n' "CPU while aiming (10 s)" "$aim_cpu % of a core"
printf '| %-44s | %-22s |\n' "presents a second while aiming" "$aim_rate"
printf '| %-44s | %-22s |\n' "key to screen, median / max ($lat_count presses)" "$lat_median / $lat_max ms"
printf '| %-44s | %-22s |\n' "peak memory (VmHWM)" "$((hwm_kb / 1024)) MiB ($threads threads)"
printf '| %-44s | %-22s |\n' "window closed: exit status, time to exit" "$close_status, $close_ms ms"
printf '| %-44s | %-22s |\n' "data files untouched after the run" "$files_ok"
printf '\nmenu screenshot: %s\n' "${TMPDIR:-/tmp}/zelko-window-bench-menu.png"
