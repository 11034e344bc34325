#!/bin/bash
# Runs a command under a virtual X server of its own.
#   with_xvfb.sh WIDTHxHEIGHTxDEPTH command [args...]
# The server picks a free display itself (-displayfd), so tests started side
# by side never share or race for one, and -noreset keeps it accepting
# connections between a test closing its last window and the next opening one.
set -u
screen=$1
shift
Xvfb=$(command -v Xvfb) || { echo "with_xvfb: Xvfb is not installed" >&2; exit 1; }
displayfile=$(mktemp) || exit 1
"$Xvfb" -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp 3>"$displayfile" 2>/dev/null &
server=$!
cleanup() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -f "$displayfile"
}
trap cleanup EXIT
for _ in $(seq 1 300); do
    [ -s "$displayfile" ] && break
    kill -0 "$server" 2>/dev/null || { echo "with_xvfb: Xvfb exited before it was ready" >&2; exit 1; }
    sleep 0.1
done
display=$(head -n 1 "$displayfile")
[ -n "$display" ] || { echo "with_xvfb: Xvfb did not report a display within 30 s" >&2; exit 1; }
DISPLAY=":$display" "$@"
