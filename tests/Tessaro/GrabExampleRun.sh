#!/bin/sh
# Runs the main job's example from the build's output directory, where the stand-ins lie, as a
# user would: with --simulate, with --usb3 (the USB3 stand-in's simulated camera), or with no
# argument (the simulated camera must then be chosen over the stand-ins' virtual and
# frame-grabber cameras, since no GigE Vision camera answers).
# With --display the frames are shown in an X window as well (DISPLAY names the server); with
# --display-without-x the same is asked with no DISPLAY, and the grab must go on without it.
# Discovery stays on the loopback interface: a test sends nothing beyond this machine.
set -u
example=$1
mode=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
case "$mode" in
  --simulate | --usb3) out=$(ZTSIM_GEV_DISCOVERY_INTERFACES=127.0.0.1 "$example" "$mode" 5 2>"$work/stderr") ;;
  --display) out=$(ZTSIM_GEV_DISCOVERY_INTERFACES=127.0.0.1 "$example" --display --simulate 5 2>"$work/stderr") ;;
  --display-without-x)
    out=$(env -u DISPLAY ZTSIM_GEV_DISCOVERY_INTERFACES=127.0.0.1 "$example" --display --simulate 5 2>"$work/stderr") ;;
  *) out=$(ZTSIM_GEV_DISCOVERY_INTERFACES=127.0.0.1 "$example" 5 2>"$work/stderr") ;;
esac
rc=$?
printf '%s\n' "$out"
cat "$work/stderr" >&2
[ "$rc" -eq 0 ] || { echo "example ended with $rc" >&2; exit 1; }
if [ "$mode" = "--usb3" ]; then
  echo "$out" | grep -Eq '^transport: USB3, model: .+, serial: .+, address: usb device [0-9]+$' ||
    { echo "no USB3 Vision camera with its address in the camera list" >&2; exit 1; }
  echo "$out" | grep -q '^opening .* over USB3 Vision$' ||
    { echo "the USB3 Vision camera was not chosen" >&2; exit 1; }
elif [ "$mode" = "--display" ]; then
  echo "$out" | grep -Eq '^showing the frames live in X window 0x[0-9a-f]+$' ||
    { echo "no window was opened" >&2; exit 1; }
  echo "$out" | grep -q '^showed 5 frames in the X window$' ||
    { echo "not every frame was shown" >&2; exit 1; }
elif [ "$mode" = "--display-without-x" ]; then
  echo "$out" | grep -q '^no X display (DISPLAY is not set): grabbing without showing the frames$' ||
    { echo "the missing display was not told" >&2; exit 1; }
elif [ "$mode" != "--simulate" ]; then
  echo "$out" | grep -q '^transport: ' || { echo "no camera list before the grab" >&2; exit 1; }
  echo "$out" | grep -q '^no GigE Vision camera found: started the simulated camera ' ||
    { echo "the simulated camera was not chosen" >&2; exit 1; }
fi
frames=$(echo "$out" | grep -Ec '^frame [0-9]+: [0-9]+x[0-9]+, pixel format 0x[0-9a-f]{8}, [0-9]+ bytes, lost packets [0-9]+$')
[ "$frames" -eq 5 ] || { echo "expected 5 frame lines, got $frames" >&2; exit 1; }
echo "$out" | grep -Eq '^grabbed 5 frames in [0-9.]+ s: [0-9.]+ frames per second, [0-9]+ packets lost$' ||
  { echo "the summary line is missing" >&2; exit 1; }
png=$(echo "$out" | sed -n 's/^saved the last frame to \(.*\)$/\1/p')
[ "$png" = "$work/last_frame.png" ] || [ "$png" = "$(cd "$work" && pwd -P)/last_frame.png" ] ||
  { echo "the saved frame's path is missing or elsewhere: '$png'" >&2; exit 1; }
# The PNG signature: the file is an image a viewer opens.
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
  { echo "$png is no PNG" >&2; exit 1; }
exit 0
