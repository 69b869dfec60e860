#!/bin/sh
# Runs the main job's example on the simulated camera, as a user would with --simulate, from
# the build's output directory where the stand-ins lie. Discovery stays on the loopback
# interface: a test sends nothing beyond this machine.
set -u
example=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
out=$(ZTSIM_GEV_DISCOVERY_INTERFACES=127.0.0.1 "$example" --simulate 5 2>"$work/stderr")
rc=$?
printf '%s\n' "$out"
cat "$work/stderr" >&2
[ "$rc" -eq 0 ] || { echo "example ended with $rc" >&2; exit 1; }
frames=$(echo "$out" | grep -Ec '^frame [0-9]+: [0-9]+x[0-9]+, pixel format 0x[0-9a-f]{8}, [0-9]+ bytes, lost packets [0-9]+$')
[ "$frames" -eq 5 ] || { echo "expected 5 frame lines, got $frames" >&2; exit 1; }
echo "$out" | grep -Eq '^grabbed 5 frames in [0-9.]+ s: [0-9.]+ frames per second, [0-9]+ packets lost$' ||
  { echo "the summary line is missing" >&2; exit 1; }
exit 0
