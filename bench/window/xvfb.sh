# Sourced by the real-window scripts: `start_xvfb WORK` starts Xvfb
# (1280x1024x24, -noreset, no TCP) on a display it picks itself, keeping its
# number and log in the folder WORK, and waits until it is ready. It sets
# xvfb_pid (for the caller's clean-up) and display, and exports DISPLAY.
# The caller sets `tool` to its own name for messages.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$1/display" >"$1/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 200); do [ -s "$1/display" ] && break; sleep 0.05; done
    [ -s "$1/display" ] || { echo "${tool:-zelko}: Xvfb did not start" >&2; cat "$1/xvfb.log" >&2; exit 1; }
    display=":$(head -1 "$1/display")"
    export DISPLAY="$display"
}
