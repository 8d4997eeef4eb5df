#!/usr/bin/env bash
# The .adi of 10 000 generated QSOs read by an independent ADIF parser, the
# npm package adif-parser-ts, installed into a temporary folder. Skipped
# (exit 77) when node or npm is missing or the npm registry cannot be reached.
set -u
fixture=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "SKIPPED: node or npm is not installed"
  exit 77
fi
if ! (cd "$tmp" && timeout 180 npm install --no-audit --no-fund --silent --no-save adif-parser-ts@0.7.7 >npm.log 2>&1); then
  echo "SKIPPED: the npm registry cannot be reached, adif-parser-ts not installed:"
  tail -3 "$tmp/npm.log"
  exit 77
fi
"$fixture" "$tmp" >/dev/null || { echo "the fixture could not be written"; exit 1; }
NODE_PATH="$tmp/node_modules" node "$here/check_adif.js" "$tmp/log.csv" "$tmp/log.adi"
