#!/usr/bin/env bash
# Solves a bundled example with one solution option set, in a scratch copy, and prints one row
# of the settings-and-time table of docs/rcn.md: example, option, polygons written, the
# solution time from the summary, and the solution file's size in bytes.
#   tools/measure_settings.sh cornell kFError 0.0001
#   tools/measure_settings.sh room            (as shipped)
# Uses build-rel/orvanth (cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORVANTH_TESTS=OFF).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${ORVANTH:-$root/build-rel/orvanth}
example=$1
key=${2:-}
value=${3:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -R "$root/examples/$example/." "$scratch/"
if [ -n "$key" ]; then
    if grep -q "^    $key {" "$scratch/Orvanth.rcn"; then
        sed -i "s/^    $key { [^}]* }/    $key { $value }/" "$scratch/Orvanth.rcn"
    else
        sed -i "0,/^  solution_control {/s//  solution_control {\n    $key { $value }/" "$scratch/Orvanth.rcn"
    fi
fi
summary=$(cd "$scratch" && "$binary" --no-window)
polygons=$(sed -n 's/^Polygons: //p' <<<"$summary")
seconds=$(sed -n 's/^Solution Time: \(.*\) sec$/\1/p' <<<"$summary")
file=$(sed -n 's/^Solution file: //p' <<<"$summary")
echo "| $example | ${key:-as shipped} ${value} | $polygons | $seconds | $(stat -c %s "$file") |"
