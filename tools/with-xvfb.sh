#!/usr/bin/env bash
# Runs a command with a private virtual X display (Xvfb), for tests and tools that open real windows.
#   tools/with-xvfb.sh <command> [arguments...]
#   W37_XVFB_SCREEN=WxHxD   screen size and depth (default 1920x1040x24)
# Each run takes a free display number of its own from 100 up, so several runs can start at once; it
# never takes :0, where JUCE goes when DISPLAY is empty or unset (headless runs would use it and break
# when it goes away).
# No window manager runs; JUCE looks some window-manager atoms up without creating them and stops on
# an X error when they are missing, so they are created once here (-noreset keeps them alive).
set -euo pipefail
trap 'echo "$0: line $LINENO failed (status $?)" >&2' ERR

[ $# -gt 0 ] || { echo "usage: $0 <command> [arguments...]" >&2; exit 2; }

screen=${W37_XVFB_SCREEN:-1920x1040x24}
fdfile=$(mktemp)
xvfb=""
trap 'if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi; rm -f "$fdfile"' EXIT

# Xvfb reports the display on the descriptor once it is ready, or ends when the number is taken.
for _ in $(seq 50); do
    number=$((100 + RANDOM % 9000))
    [ -e "/tmp/.X$number-lock" ] && continue
    : > "$fdfile"
    Xvfb ":$number" -displayfd 3 -noreset -nolisten tcp -screen 0 "$screen" 3>"$fdfile" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 200); do
        [ -s "$fdfile" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.05
    done
    [ -s "$fdfile" ] && break
    kill "$xvfb" 2>/dev/null || true   # it may have ended already (the number was taken)
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
done
[ -s "$fdfile" ] || { echo "$0: Xvfb did not start" >&2; exit 1; }

export DISPLAY=":$(head -n 1 "$fdfile")"

for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
            _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_STATE _NET_WM_STATE_HIDDEN \
            _MOTIF_WM_HINTS _NET_FRAME_EXTENTS _NET_WORKAREA _NET_ACTIVE_WINDOW _NET_WM_NAME \
            _NET_WM_ICON _NET_SUPPORTED XdndAware XdndEnter XdndLeave XdndPosition XdndStatus \
            XdndDrop XdndFinished XdndSelection XdndProxy XdndTypeList XdndActionList \
            XdndActionDescription XdndActionCopy XdndActionPrivate; do
    xprop -root -f "$atom" 8s -set "$atom" x && xprop -root -remove "$atom"
done

status=0
"$@" || status=$?
[ "$status" = 0 ] || echo "$0: $1 ended with status $status on $DISPLAY" >&2
exit "$status"
