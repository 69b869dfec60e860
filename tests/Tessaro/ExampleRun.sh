#!/bin/sh
# Runs the camera-list example from the build's output directory, where the stand-ins lie.
# With the virtual producer there, its cameras must be listed; without it, any camera line
# or "no camera found" will do. The example must end with status 0 either way.
set -u
example=$1
dir=$(dirname "$example")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# Every transport but native GigE Vision, whose discovery broadcasts on every network interface:
# a test sends nothing beyond this machine.
out=$("$example" 0xBFC 2>"$work/stderr")
rc=$?
printf '%s\n' "$out"
cat "$work/stderr" >&2
[ "$rc" -eq 0 ] || { echo "example ended with $rc" >&2; exit 1; }
[ -n "$out" ] || { echo "example printed nothing" >&2; exit 1; }
echo "$out" | grep -Evq '^((  )?transport: [A-Za-z0-9]+, model: .*, serial: .*, address: .*|no camera found|interface: .*, type: [A-Za-z]+, model: .*|  \(interface not available\))$' &&
  { echo "unexpected line in the listing" >&2; exit 1; }
if [ -e "$dir/libZtProducerVIR.so" ]; then
  echo "$out" | grep -q '^transport: Virtual' || { echo "the virtual producer's cameras are missing" >&2; exit 1; }
fi
# Each frame-grabber interface of the GEV grabber stand-in, with its cameras indented under it.
if [ -e "$dir/ZtFGProducerGEV.cti" ]; then
  echo "$out" | grep -A2 '^interface: FGGEV_IF0, type: GigE' | grep -c '^  transport: FrameGrabberGigE' |
    grep -qx 2 || { echo "the grabber's first interface or its two cameras are missing" >&2; exit 1; }
fi
exit 0
