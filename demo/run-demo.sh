#!/usr/bin/env bash
# Runs the door locally on a scratch copy of the demo wall, so the shipped
# demo data stays as it is.
set -euo pipefail
binary=${1:-build/tavi}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavi-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$here/data" "$work/data"
cp -r "$here/system" "$work/system"
"$binary" --local --bbs-name "TAVI Demo BBS" --location "Localhost" \
    --system-dir "$work/system" "$work/data"
