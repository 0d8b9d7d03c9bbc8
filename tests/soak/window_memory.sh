#!/usr/bin/env bash
# The memory of the real game window over a long session under Xvfb: first
# idling in the main menu, then playing (games with thrown darts, the TOP-5
# screen with a reset, the instructions, the settings menu), with the
# resident size sampled all along.
#
#   tests/soak/window_memory.sh [MINUTES [PATH/TO/zelko]]
#       default: 30 minutes (half idle, half playing), build/default/zelko
#
# Prints the resident size (VmRSS) at the start, at the end of the idle
# half, at the end, and its peak; the samples go to a CSV file (seconds,
# phase, kB) whose path is printed. Exits 1 when the size grew by more than
# MAX_GROWTH_KB (default 2048) from the first quarter of the playing half to
# its end, that is after start-up and the first screens have been through
# once, when the game ended before its time, or when the keys never reached
# it (the settings file was not rewritten).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
minutes="${1:-30}"
zelko="$(realpath "${2:-$repo/build/default/zelko}")"
max_growth_kb="${MAX_GROWTH_KB:-2048}"
[ -x "$zelko" ] || { echo "window_memory: no game binary at $zelko (build the zelko target)" >&2; exit 2; }

tool=window_memory
# shellcheck source=bench/window/need.sh
. "$repo/bench/window/need.sh"
need Xvfb xvfb
need xdotool xdotool

work="$(mktemp -d /tmp/zelko-window-memory.XXXXXX)"
samples="${TMPDIR:-/tmp}/zelko-window-memory.csv"
xvfb_pid=""
game_pid=""
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/window/xvfb.sh
. "$repo/bench/window/xvfb.sh"
start_xvfb "$work"
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done

# A player folder of the delivered files; no audio device is assumed (the
# game then runs silent with the sound's timing).
mkdir "$work/data" && cp "$repo"/data/* "$work/data/"
(cd "$work/data" && exec "$zelko" --dir . >"$work/stdout.log" 2>"$work/stderr.log") &
game_pid=$!
window=""
for _ in $(seq 300); do
    window="$(xdotool search --pid "$game_pid" 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    sleep 0.05
done
[ -n "$window" ] || { echo "window_memory: the game showed no window" >&2; cat "$work/stderr.log" >&2; exit 1; }
sleep 2
settings_file="$(stat -c '%i %y' "$work/data/asetus.dat")"

started="$(date +%s)"
phase=idle
rss() { awk '/^VmRSS/ {print $2}' "/proc/$game_pid/status"; }
sample() { echo "$(( $(date +%s) - started )),$phase,$(rss)" >>"$samples"; }
alive() { kill -0 "$game_pid" 2>/dev/null; }
echo "seconds,phase,rss_kb" >"$samples"
sample
start_kb="$(rss)"

# Sleeps $1 seconds, sampling every 10 s.
idle_for() {
    local until=$(( $(date +%s) + $1 ))
    while [ "$(date +%s)" -lt "$until" ]; do
        alive || return 1
        sleep 10
        sample
    done
}

press() { xdotool key --window "$window" "$@"; sleep 0.4; }

# One round of play from the main menu with the highlight on "Aloita peli";
# returns there. The delivered settings show the TOP-5 lists after a game.
play_round() {
    # A game: name, countdown, a dozen darts, then Esc.
    press Return
    xdotool type --window "$window" --delay 80 "Soak$((RANDOM % 100))"
    press Return
    sleep 4.5
    for _ in $(seq 12); do
        for _ in $(seq $((RANDOM % 4))); do press "$(shuf -n1 -e Up Down Left Right)"; done
        sleep "0.$((RANDOM % 9 + 1))"
        press Return
        sleep 1.2
    done
    press Escape
    sleep 1
    press space   # TOP-5 page 1
    press space   # page 2
    # The TOP-5 screen with a reset of the 501 list (the highlight is on "Aloita peli").
    press Down; press Down; press Down; press Return
    press space; press n; press space
    # The instructions, both pages.
    press Up; press Return
    sleep 1; press space; sleep 1; press space
    # The settings menu: wipe marks switched, then back.
    press Up; press Return
    press Up; press Up; press Return; press Down; press Return
    # Back to "Aloita peli".
    press Up
    sample
}

half=$(( minutes * 60 / 2 ))
idle_for "$half" || { echo "window_memory: the game ended while idle" >&2; exit 1; }
idle_end_kb="$(rss)"
phase=playing
play_started="$(date +%s)"
quarter_kb=""
while [ $(( $(date +%s) - play_started )) -lt "$half" ]; do
    alive || { echo "window_memory: the game ended while playing" >&2; cat "$work/stderr.log" >&2; exit 1; }
    play_round
    if [ -z "$quarter_kb" ] && [ $(( $(date +%s) - play_started )) -ge $(( half / 4 )) ]; then quarter_kb="$(rss)"; fi
done
sample
end_kb="$(rss)"
peak_kb="$(awk '/^VmHWM/ {print $2}' "/proc/$game_pid/status")"
quarter_kb="${quarter_kb:-$idle_end_kb}"
growth_kb=$(( end_kb - quarter_kb ))
# Every round leaves the settings menu, which writes the file anew: proof
# that the keys reached the game.
played=no
[ "$(stat -c '%i %y' "$work/data/asetus.dat")" != "$settings_file" ] && played=yes

printf '\nzelko window memory over %s minutes under Xvfb (%s)\n' "$minutes" "$zelko"
printf '  VmRSS at the start            %6d kB\n' "$start_kb"
printf '  VmRSS after %3d min idle       %6d kB\n' "$(( half / 60 ))" "$idle_end_kb"
printf '  VmRSS a quarter into playing  %6d kB\n' "$quarter_kb"
printf '  VmRSS at the end              %6d kB\n' "$end_kb"
printf '  peak (VmHWM)                  %6d kB\n' "$peak_kb"
printf '  growth while playing          %6d kB (limit %d kB)\n' "$growth_kb" "$max_growth_kb"
printf '  rounds of play reached the game: %s\n' "$played"
printf '  samples: %s\n' "$samples"
[ "$played" = yes ] && [ "$growth_kb" -le "$max_growth_kb" ]
