# Sourced by the real-window scripts: `need COMMAND-OR-PATH PACKAGE` installs
# the Debian package that provides a missing tool (as root), or stops with a
# message naming it. The caller sets `tool` to its own name for messages.
need() {
    command -v "$1" >/dev/null 2>&1 && return
    [ -e "$1" ] && return
    if [ "$(id -u)" = 0 ]; then
        echo "${tool:-zelko}: installing $2" >&2
        apt-get install -y -qq "$2" >/dev/null || { apt-get update -qq && apt-get install -y -qq "$2" >/dev/null; }
    else
        echo "${tool:-zelko}: $1 is missing (apt-get install $2)" >&2
        exit 2
    fi
}
