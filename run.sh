#!/usr/bin/env bash
# Builds the program and the solution previewer (Release, in build/), runs the program on a
# bundled example scene in a fresh scratch folder, says how the run ended and where its outputs
# are, and renders the solution into a picture next to it (printing the command, to re-run
# with other views).
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
source tools/ensure-deps.sh
ensure_deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTH_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target orvanth orv_fact_preview

# The Cornell-box-like room when it is bundled, else the small room with inline geometry.
if [ -f examples/cornell/Orvanth.rcn ]; then
    example=examples/cornell
else
    example=examples/inline-room
fi
name=$(basename "$example")
scratch="scratch/run-$name-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$scratch"
cp -R "$example"/. "$scratch"/
echo "Running $root/build/orvanth on $example in $root/$scratch"

status=0
(cd "$scratch" && "$root/build/orvanth" --no-window) || status=$?

echo
case $status in
    0)   echo "The run finished cleanly (exit status 0)." ;;
    1)   echo "The run ended in an error (exit status 1)." ;;
    130) echo "The run was stopped by the user (exit status 130)." ;;
    *)   echo "The run ended abnormally (exit status $status)." ;;
esac
report="$scratch/Orvanth Error Report.txt"
if [ -f "$report" ]; then
    # The report is a chain of carriage-return-separated entries, the failing place first;
    # one per line here.
    echo "Error report ($root/$report):"
    { tr '\r' '\n' < "$report"; echo; } | sed '/^$/d; s/^/  /'
fi

# The solution file is the one the scene description names (its "file" entry).
solution=$(sed -n 's/^  file { total { 1 } name { "\(.*\)" } }$/\1/p' "$example/Orvanth.rcn" | head -n 1)
if [ $status -eq 0 ] && [ -n "$solution" ] && [ -f "$scratch/$solution" ]; then
    picture="$scratch/${solution%.*}.png"
    render=("$root/build/tools/orv_fact_preview" "$root/$scratch/$solution" "$root/$picture")
    echo
    echo "Rendering the solution (add --inside, or --eye x y z --at x y z, for other views):"
    echo "  ${render[*]}"
    "${render[@]}" | sed 's/^/  /'
    echo "Picture: $root/$picture"
fi
echo
echo "Outputs are in $root/$scratch:"
ls -l "$scratch"
