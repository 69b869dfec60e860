#!/usr/bin/env bash
# Installs the build into a fresh prefix, builds the examples against it with pkg-config and
# with find_package, and runs what was built against the simulated camera.
# Usage: InstallRoundTrip.sh <build dir> <source dir>
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaro-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for f in include/Tessaro/Tessaro.h include/Tessaro/TessaroFacade.h include/genapi/Lock.h; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
lib=$(dirname "$(find "$prefix" -name libTessaro.so -print -quit)")
for f in libZTGigEVisionSDK.so libZtRender.so libPixmill.so ZtFGProducerGEV.cti TessaroSimGigE.xml; do
  [ -e "$lib/$f" ] || { echo "not beside the library: $f"; exit 1; }
done

run() {  # program, then its arguments; in a directory of its own for the log and the frame
  local dir
  dir=$(mktemp -d "$work/run.XXXXXX")
  (cd "$dir" && "$@") || { echo "failed: $*"; exit 1; }
}

# pkg-config, relocated: the files know their prefix from where they lie.
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name tessaro.pc -print -quit)")
cc -std=c11 -D_POSIX_C_SOURCE=200809L -DEXAMPLE_WITH_X11 -Wall -Wextra -Werror \
   "$src/examples/GrabFrames.c" "$src/examples/CameraList.c" "$src/examples/LiveWindow.c" \
   $(pkg-config --cflags --libs tessaro-simgige x11) -o "$work/grab_pc"
c++ -std=c++17 -Wall -Wextra -Werror "$src/examples/FacadeGrab.cpp" \
   $(pkg-config --cflags --libs tessaro-simgige) -o "$work/facade_pc"
run "$work/grab_pc" --simulate 3
run "$work/facade_pc" 3

# find_package(Tessaro).
cmake -S "$src/tests/install/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLES_DIR="$src/examples" >"$work/consumer.log"
cmake --build "$work/consumer" >>"$work/consumer.log"
run "$work/consumer/grab_frames" --simulate 3
run "$work/consumer/facade_grab" 3
echo "install round trip: ok"
