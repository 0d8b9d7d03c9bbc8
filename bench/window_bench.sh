#!/usr/bin/env bash
# The real game in a real window, under Xvfb: start-up time, CPU use while
# idling in the main menu and while aiming, the aiming frames' period and
# jitter, key-to-screen latency, key-to-sound latency, peak memory, and a
# clean end when the window is closed.
#
#   bench/window_bench.sh [PATH/TO/zelko]      (default: build/default/zelko)
#
# With WINDOW_BENCH_KV=FILE the figures are also written to FILE as
# name=value lines (bench/run_all.sh reads them).
#
# Method
# - Xvfb on a display of its own choosing (1280x1024x24, -noreset); the game
#   runs in a fresh temporary folder seeded from data/, with SDL's dummy audio
#   driver (an audio device that is always there, and like a real one lets
#   the game close it after a quiet spell; the latency table's window tests
#   record through the disk driver instead) and
#   ZELKO_TRACE_PRESENTS=1, which makes the SDL host print the wall-clock
#   time of every present, of every key as it arrives, of every poll that
#   takes a key, and of the first sample of every sound after silence as the
#   audio device's callback writes it into the stream, to stderr.
# - Start-up: from just before the game is started to its first present. The
#   program makes no host call before its main menu polls the keyboard, so the
#   first present is the main menu; the script checks the window shows the
#   menu's colours (the cyan items and the yellow markers).
# - CPU: utime+stime of /proc/PID/stat over 10 s, as a share of one core:
#   idling in the main menu, then aiming (a game started, name typed, the
#   countdown over, the cross-hair wobbling, no keys), and of the latter the
#   audio device's thread alone (/proc/PID/task/TID/schedstat): the device
#   stays open through a game, waking its thread for every block of silence.
# - Aiming frames: the presents of those 10 s of aiming (one per frame, at
#   the poll after the frame's clock tick, whenever the cross-hair moved).
#   Period: the intervals between them, in PC timer ticks of 65536/1193182 s
#   (a frame the cross-hair stood still in counts as two); jitter: how far
#   an interval is from its whole number of ticks (p99 and worst), and how
#   long after its tick each present came.
# - Latency: Down pressed 20 times in the main menu through one xdotool that
#   keeps running (so that starting xdotool does not count); from just before
#   each press is handed to it to the next present. Measured with sound off
#   (the seeded settings file's first line set to "poissa"), because with
#   sound on the program plays its click before it moves the markers.
# - Key to screen on every screen that takes keys, sound on and off, and the
#   TOP-5 flushes: the real-window latency table (e2e_tests, WindowLatency,
#   next to the game binary's build) run once per sound setting, and the
#   finish prompt of the steered game (sound off), and the time-limit
#   prompt (WindowTimeLimit, sound on and off: the game under libfaketime,
#   its wall clock stepped on by 997 s while aiming). Each key is
#   pressed half a second after its screen opened; latency from the key's
#   arrival in the window to the next present; a flush from the screen's
#   present at its first poll to the key wait after it.
# - Key to sound: Down pressed 20 times in the main menu with sound on (the
#   delivered settings), a quarter of a second apart, each playing its click
#   "o2 c32" from silence, through SDL's disk audio driver (an output stream
#   paced in real time, a block per callback, that never rests); from each
#   key's arrival in the window to the moment the callback writes the click's
#   first sample (the callback's own moment, traced: the driver writes its
#   file through a 4 KiB buffer, so the file's growth lags by up to eight
#   blocks and is no clock). The recording must hold the 20 clicks. And once
#   from a device at rest: the Return that starts the game in the first run,
#   after the idle spell (the dummy driver's device is opened again, which
#   costs a real device more).
# - Memory: VmHWM of /proc/PID/status at the end of the first run.
# - Close: a WM_DELETE_WINDOW message (what a window manager's close button
#   sends); the game must exit with status 0 and leave its files untouched.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
zelko="$(realpath "${1:-$repo/build/default/zelko}")"
[ -x "$zelko" ] || { echo "window_bench: no game binary at $zelko (build it first)" >&2; exit 2; }

tool=window_bench
# shellcheck source=bench/window/need.sh
. "$here/window/need.sh"
need Xvfb xvfb
need xdotool xdotool
need xwd x11-apps
need cc gcc
need /usr/include/X11/Xlib.h libx11-dev
need /usr/bin/convert imagemagick

work="$(mktemp -d /tmp/zelko-window-bench.XXXXXX)"
xvfb_pid=""
game_pid=""
keys_pid=""
cleanup() {
    [ -n "$keys_pid" ] && kill "$keys_pid" 2>/dev/null || true
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cc -O2 -o "$work/close_window" "$here/window/close_window.c" -lX11

# shellcheck source=bench/window/xvfb.sh
. "$here/window/xvfb.sh"
start_xvfb "$work"

clk_tck="$(getconf CLK_TCK)"
now() { date +%s.%N; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
presents() { grep -c '^zelko-trace: present' "$work/trace.log" || true; }
# The time of the first present after time $1.
present_after() {
    awk -v t="$1" '/^zelko-trace: present/ && $5 > t {print $5; exit}' "$work/trace.log"
}
# Milliseconds from each key's arrival after time $1 (to $2) to the first
# sound that starts after it, one a line.
key_to_sound() {
    awk -v from="$1" -v to="${2:-1e12}" '
        /^zelko-trace: key arrived/ && $5 > from && $5 < to { key[n++] = $5 }
        /^zelko-trace: sound starts/ { snd[m++] = $5 }
        END {
            for (i = 0; i < n; i++) for (j = 0; j < m; j++) if (snd[j] >= key[i]) {
                if (i + 1 == n || snd[j] < key[i + 1]) printf "%.2f\n", (snd[j] - key[i]) * 1000
                break
            }
        }' "$work/trace.log"
}
# "median worst count" of the numbers on standard input.
median_worst() {
    sort -n | awk '{v[NR] = $1} END {
        if (NR == 0) {print "none none 0"; exit}
        printf "%s %s %d", v[int((NR + 1) / 2)], v[NR], NR}'
}
# Nanoseconds on a CPU so far of the audio device's thread of process $1
# (SDL names it SDLAudio...), empty when it has none.
audio_thread_ns() {
    local t
    for t in /proc/"$1"/task/*; do
        case "$(cat "$t/comm" 2>/dev/null)" in SDLAudio*) awk '{print $1}' "$t/schedstat"; return ;; esac
    done
}
cpu_share() {  # cpu_share PID SECONDS -> percent of one core
    local a b
    a="$(cpu_ticks "$1")"
    sleep "$2"
    b="$(cpu_ticks "$1")"
    awk -v d="$((b - a))" -v s="$2" -v hz="$clk_tck" 'BEGIN {printf "%.2f", 100 * d / (s * hz)}'
}

# start_game [quiet|disk]: a fresh data folder and the game in it; sets
# game_pid, window, started, and a running xdotool reading commands from fd 7.
# quiet: sound off; disk: SDL's disk audio driver, recording to audio.raw.
start_game() {
    rm -rf "$work/data" && mkdir "$work/data" && cp "$repo"/data/* "$work/data/"
    local driver=dummy
    [ "${1:-}" = disk ] && driver=disk
    if [ "${1:-}" = quiet ]; then
        # Sound off: the same six-byte length as "päällä", so the file stays well-formed.
        { printf 'poissa\r\n'; tail -n +2 "$repo/data/asetus.dat"; } >"$work/data/asetus.dat"
    fi
    started="$(now)"
    rm -f "$work/audio.raw"
    (cd "$work/data" && SDL_AUDIODRIVER=$driver SDL_DISKAUDIOFILE="$work/audio.raw" ZELKO_TRACE_PRESENTS=1 \
        exec "$zelko" --dir . >"$work/stdout.log" 2>"$work/trace.log") &
    game_pid=$!
    window=""
    for _ in $(seq 300); do
        window="$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1 || true)"
        [ -n "$window" ] && [ "$(presents)" -ge 1 ] && break
        sleep 0.02
    done
    [ -n "$window" ] || { echo "window_bench: the game showed no window" >&2; cat "$work/trace.log" >&2; exit 1; }
    xdotool windowfocus --sync "$window"
    rm -f "$work/keys" && mkfifo "$work/keys"
    xdotool - <"$work/keys" &
    keys_pid=$!
    exec 7>"$work/keys"
}

stop_game() {
    "$work/close_window" "$window"
    local t0 status=0
    t0="$(now)"
    wait "$game_pid" || status=$?
    close_ms="$(awk -v a="$t0" -v b="$(now)" 'BEGIN {printf "%.0f", (b - a) * 1000}')"
    close_status=$status
    game_pid=""
    exec 7>&-
    wait "$keys_pid" 2>/dev/null || true
    keys_pid=""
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

# Idle as a player leaves it: past the quiet spell after which the audio
# device rests.
sleep 5
menu_presents_before="$(presents)"
idle_cpu="$(cpu_share "$game_pid" 10)"
idle_presents=$(( $(presents) - menu_presents_before ))

rest_from="$(now)"
echo "key Return" >&7
sleep 1
rested_ms="$(key_to_sound "$rest_from" | head -1)"
echo "type --delay 80 Bench" >&7
echo "key Return" >&7
sleep 4.5   # the 3-2-1 countdown
aim_from="$(now)"
audio_a="$(audio_thread_ns "$game_pid")"
aim_cpu="$(cpu_share "$game_pid" 10)"
audio_b="$(audio_thread_ns "$game_pid")"
aim_audio_cpu=none
if [ -n "$audio_a" ] && [ -n "$audio_b" ]; then
    aim_audio_cpu="$(awk -v d="$((audio_b - audio_a))" 'BEGIN {printf "%.2f", d / 1e9 / 10 * 100}')"
fi
aim_to="$(now)"
hwm_kb="$(awk '/^VmHWM/ {print $2}' "/proc/$game_pid/status")"
threads="$(awk '/^Threads/ {print $2}' "/proc/$game_pid/status")"
stop_game
files_ok=yes
for f in "$repo"/data/*; do cmp -s "$f" "$work/data/$(basename "$f")" || files_ok=no; done

# The aiming frames: intervals between presents in ticks, and how long after
# its tick each present came (the local time's ticks, as the game counts them).
utc_offset="$(date +%z | awk '{s = substr($1, 1, 1) == "-" ? -1 : 1; print s * (substr($1, 2, 2) * 3600 + substr($1, 4, 2) * 60)}')"
read -r aim_rate frame_ms one_tick two_tick more_tick jitter_p99 jitter_max late_p50 late_max <<<"$(
    awk -v a="$aim_from" -v b="$aim_to" -v off="$utc_offset" '
    function sort(v, n,   i, j, x) {
        for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
    }
    /^zelko-trace: present/ && $5 > a && $5 < b { t[n++] = $5 }
    END {
        tick = 65536 / 1193182
        if (n < 3) { print "0 0 0 0 0 0 0 0 0"; exit }
        m = n - 1
        for (i = 1; i < n; i++) {
            d = t[i] - t[i - 1]
            k = int(d / tick + 0.5)
            if (k == 1) one++; else if (k == 2) two++; else more++
            iv[i - 1] = d * 1000
            dev[i - 1] = (d > k * tick ? d - k * tick : k * tick - d) * 1000
        }
        for (i = 0; i < n; i++) {
            day = t[i] + off - 86400 * int((t[i] + off) / 86400)
            ph[i] = (day / tick - int(day / tick)) * tick * 1000
        }
        sort(iv, m); sort(dev, m); sort(ph, n)
        printf "%.1f %.1f %.0f %.0f %.0f %.2f %.2f %.2f %.2f\n", n / (b - a), iv[int(m / 2)], 100 * one / m,
               100 * two / m, 100 * more / m, dev[int(0.99 * (m - 1))], dev[m - 1], ph[int(n / 2)], ph[n - 1]
    }' "$work/trace.log")"

# --- Run 2: sound off, key-to-screen latency in the main menu.
start_game quiet
sleep 1
latencies=()
for _ in $(seq 20); do
    t="$(now)"
    echo "key Down" >&7
    sleep 0.25
    p="$(present_after "$t")"
    [ -n "$p" ] && latencies+=("$(awk -v a="$t" -v b="$p" 'BEGIN {printf "%.1f", (b - a) * 1000}')")
done
stop_game
read -r lat_median lat_max lat_count <<<"$(printf '%s\n' "${latencies[@]}" | median_worst)"

# --- Run 4: sound on, through the disk driver: key to the click's first sample.
start_game disk
sleep 1
sound_from="$(now)"
for _ in $(seq 20); do
    echo "key Down" >&7
    sleep 0.25
done
stop_game
read -r snd_median snd_max snd_count <<<"$(key_to_sound "$sound_from" | median_worst)"
# The clicks in the recording: runs of sound between silences longer than a
# millisecond. The recording is in the format the game opened the device
# with (its trace says so); the first channel is counted.
read -r rate format channels <<<"$(awk '/^zelko-trace: audio device opened/ {
    for (i = 1; i < NF; i++) { if ($i == "freq") r = $(i + 1); if ($i == "format") f = $(i + 1); if ($i == "channels") c = $(i + 1) }
} END { print r + 0, f, c + 0 }' "$work/trace.log")"
case "$format" in
    U8) od_type=u1 zero=128 ;;
    S8) od_type=d1 zero=0 ;;
    S16LSB) od_type=d2 zero=0 ;;
    S32LSB) od_type=d4 zero=0 ;;
    F32LSB) od_type=f4 zero=0 ;;
    *) echo "window_bench: the recording's format ${format:-(not traced)} is not read here" >&2; exit 1 ;;
esac
clicks="$(od -An -v -t"$od_type" -w"$(( ${od_type#?} ))" "$work/audio.raw" | awk -v n="$channels" -v z="$zero" -v ms="$((rate / 1000))" '
    (NR - 1) % n != 0 { next }
    $1 != z { if (quiet > ms || !heard) clicks++; heard = 1; quiet = 0; next }
    { quiet++ }
    END { print clicks + 0 }')"

# --- Run 3: key to screen on every screen, sound on and off, and the flushes.
e2e="$(dirname "$zelko")/e2e_tests"
screens_table=""
if [ -x "$e2e" ]; then
    "$e2e" --gtest_filter='Sound/WindowLatency.*:Sound/WindowTimeLimit.*:WindowGame.AFinished*' >"$work/latency.log" 2>&1 || true
    # "key to screen, sound on, SCREEN, KEY: MS ms" and "flush, sound on, SCREEN: MS ms"
    screens_table="$(awk -F': ' '
        /^key to screen, sound |^flush, sound / {
            split($1, f, ", "); what = f[1]; snd = f[2]; screen = f[3]
            v = $2 + 0; k = what ", " screen
            if (!(k in seen)) { seen[k] = 1; order[n++] = k }
            cnt[k, snd]++; val[k, snd, cnt[k, snd]] = v
            all[what, snd, ++cntall[what, snd]] = v
        }
        function stat(arr, key, c,   i, j, x, a, m) {
            for (i = 1; i <= c; i++) a[i] = arr[key SUBSEP i]
            for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x }
            return c == 0 ? "-" : sprintf("%.1f / %.1f", a[int((c + 1) / 2)], a[c])
        }
        END {
            for (i = 0; i < n; i++) {
                k = order[i]
                printf "| %-48s | %-13s | %-13s |\n", k, stat(val, k SUBSEP "sound on", cnt[k, "sound on"]),
                       stat(val, k SUBSEP "sound off", cnt[k, "sound off"])
            }
            printf "| %-48s | %-13s | %-13s |\n", "key to screen, all screens", \
                stat(all, "key to screen" SUBSEP "sound on", cntall["key to screen", "sound on"]), \
                stat(all, "key to screen" SUBSEP "sound off", cntall["key to screen", "sound off"])
            printf "| %-48s | %-13s | %-13s |\n", "flush, all", \
                stat(all, "flush" SUBSEP "sound on", cntall["flush", "sound on"]), \
                stat(all, "flush" SUBSEP "sound off", cntall["flush", "sound off"])
        }' "$work/latency.log")"
    grep -q '^\[  PASSED  \]' "$work/latency.log" || screens_table="$screens_table
(the latency table failed: see $e2e --gtest_filter='Sound/WindowLatency.*')"
fi

printf '\nzelko in a real window (Xvfb %s, 1280x1024x24), %s\n\n' "$display" "$zelko"
row() { printf '| %-48s | %-24s |\n' "$1" "$2"; }
row "measure" "result"
printf '|%s|%s|\n' "--------------------------------------------------" "--------------------------"
row "start-up to main menu on screen" "$startup_ms ms"
row "main menu drawn correctly (colours found)" "$menu_ok"
row "CPU idling in the main menu (10 s)" "$idle_cpu % of a core"
row "presents while idling (10 s)" "$idle_presents"
row "CPU while aiming (10 s)" "$aim_cpu % of a core"
row "  of it the audio device's thread" "$aim_audio_cpu % of a core"
row "aiming: presents a second" "$aim_rate"
row "aiming: frame interval, median" "$frame_ms ms"
row "aiming: frames of 1 / 2 / more ticks" "$one_tick / $two_tick / $more_tick %"
row "aiming: jitter of the interval, p99 / worst" "$jitter_p99 / $jitter_max ms"
row "aiming: present after its tick, median / worst" "$late_p50 / $late_max ms"
row "key to screen, median / max ($lat_count presses)" "$lat_median / $lat_max ms"
row "key to sound, median / max ($snd_count presses)" "$snd_median / $snd_max ms"
row "clicks in the recording (of 20)" "$clicks"
row "key to sound, the device at rest (1 press)" "${rested_ms:-none} ms"
row "peak memory (VmHWM)" "$((hwm_kb / 1024)) MiB ($threads threads)"
row "window closed: exit status, time to exit" "$close_status, $close_ms ms"
row "data files untouched after the run" "$files_ok"
if [ -n "$screens_table" ]; then
    printf '\nkey to screen per screen (from the key'"'"'s arrival) and flushes, median / worst in ms\n\n'
    printf '| %-48s | %-13s | %-13s |\n' "screen" "sound on" "sound off"
    printf '|%s|%s|%s|\n' "--------------------------------------------------" "---------------" "---------------"
    printf '%s\n' "$screens_table"
fi
printf '\nmenu screenshot: %s\n' "${TMPDIR:-/tmp}/zelko-window-bench-menu.png"

if [ -n "${WINDOW_BENCH_KV:-}" ]; then
    cat >"$WINDOW_BENCH_KV" <<EOF
startup_ms=$startup_ms
menu_ok=$menu_ok
idle_cpu=$idle_cpu
idle_presents=$idle_presents
aim_cpu=$aim_cpu
aim_audio_cpu=$aim_audio_cpu
aim_rate=$aim_rate
frame_ms=$frame_ms
one_tick=$one_tick
two_tick=$two_tick
more_tick=$more_tick
jitter_p99=$jitter_p99
jitter_max=$jitter_max
late_p50=$late_p50
late_max=$late_max
lat_median=$lat_median
lat_max=$lat_max
lat_count=$lat_count
snd_median=$snd_median
snd_max=$snd_max
snd_count=$snd_count
snd_clicks=$clicks
snd_rested=${rested_ms:-none}
hwm_mib=$((hwm_kb / 1024))
threads=$threads
close_status=$close_status
close_ms=$close_ms
files_ok=$files_ok
EOF
fi
