#!/usr/bin/env bash
# Runs the door locally on a scratch copy of the demo wall, so the shipped
# demo data stays as it is. Arguments after the binary go to tavi (for
# example --cp437).
#
#   demo/run-demo.sh [BINARY] [TAVI OPTIONS...]
set -euo pipefail
binary=${1:-build/tavi}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavi-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$here/data" "$work/data"
mkdir "$work/system"

# What the terminal takes, asked of the terminal itself: a two-byte UTF-8
# letter at the start of the line, then a cursor position report (ESC [ 6
# n). A UTF-8 terminal shows one character and answers column 2; one of
# single-byte characters (a PC font, Latin-1) shows two and answers 3.
# Prints "UTF-8", "single", or nothing when no answer came within a second.
terminal_charset() {
    local saved reply=""
    saved=$(stty -g </dev/tty) || return 0
    stty raw -echo </dev/tty
    printf '\r\303\251\033[6n' >/dev/tty
    IFS= read -r -s -t 1 -d R reply </dev/tty || true
    stty "$saved" </dev/tty
    printf '\r\033[K' >/dev/tty
    case "$reply" in
        *\;2) echo UTF-8 ;;
        *\;3) echo single ;;
    esac
}

# A UTF-8 terminal gets UTF-8; a terminal with a PC font (SyncTERM, the
# Linux console with a CP437 font) wants the CP437 bytes themselves. A
# terminal that does not answer is taken to be what the locale says.
charset=()
hint=""
if [[ " $* " != *" --cp437 "* && " $* " != *" --utf8 "* ]]; then
    answer=""
    if [ -t 0 ] && [ -t 1 ]; then answer=$(terminal_charset); fi
    if [ -z "$answer" ] && [ "$(locale charmap 2>/dev/null || true)" = "UTF-8" ]; then answer=UTF-8; fi
    if [ "$answer" = "UTF-8" ]; then
        charset=(--utf8)
        hint="tavi demo: that was UTF-8 for this terminal; for CP437 bytes: make demo DEMO_ARGS=--cp437"
    else
        charset=(--cp437)
        hint="tavi demo: that was CP437 for this terminal; for UTF-8: make demo DEMO_ARGS=--utf8 (or set a UTF-8 locale, LANG=C.UTF-8)"
    fi
fi
"$binary" --local "${charset[@]}" --bbs-name "TAVI Demo BBS" --location "Localhost" \
    --system-dir "$work/system" "$@" "$work/data"
[ -z "$hint" ] || echo "$hint"
