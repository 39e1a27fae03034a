#!/usr/bin/env bash
# Takes the README's picture of the status window in the middle of a run on the Cornell
# example: builds the picture tool (Release, in build/), starts a virtual display, runs the
# example behind the status window in a scratch folder and grabs the window when the rays
# counter shows its 20th value. Writes docs/status-window.png (or the path given).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-docs/status-window.png}
source tools/ensure-deps.sh
ensure_deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTH_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target orv_window_shot

scratch=$(mktemp -d /tmp/orvanth-shot-XXXXXX)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
cp -R examples/cornell/. "$scratch"/

# The virtual display picks a free number and tells it on a pipe.
exec 3< <(Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r first <&3
case $first in
    pid*) xvfb_pid=${first#pid }; read -r display <&3 ;;
    *) display=$first; read -r pidline <&3; xvfb_pid=${pidline#pid } ;;
esac
export DISPLAY=":$display"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

(cd "$scratch" && "$root/build/tools/orv_window_shot" "$root/$out" 1013 20)
echo "Picture: $root/$out"
