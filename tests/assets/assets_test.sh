#!/usr/bin/env bash
# assets_test.sh FBXBAKE SOURCE_DIR: fbxbake_add_assets in a game project of its own. The first
# build bakes every file into the program's own bytes, a second does nothing, a changed file is
# baked again alone, a changed program bakes them all, and a file the program refuses fails the
# build and leaves no output.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 FBXBAKE SOURCE_DIR" >&2; exit 2; }
source_dir=$(realpath "$2")
work=$(mktemp -d /tmp/fbxbake-assets.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/fbxbake"
mkdir -p "$work/project/art" "$work/reference"
for name in walk run; do cp "$source_dir/samples/character.fbx" "$work/project/art/$name.fbx"; done
printf 'not an FBX file\n' >"$work/project/art/broken.fbx"
cat >"$work/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(assets_test NONE)
set(FBXBAKE_PROGRAM "$work/fbxbake")
include("$source_dir/cmake/fbxbakeAssets.cmake")
fbxbake_add_assets(baked ALL OUTPUT_DIRECTORY out FILES art/walk.fbx art/run.fbx)
fbxbake_add_assets(broken OUTPUT_DIRECTORY refused FILES art/broken.fbx)
EOF
cmake -S "$work/project" -B "$work/build" >/dev/null

failures=0
expect() {  # WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
# The files a build baked, sorted.
baked() { cmake --build "$work/build" "$@" 2>&1 | grep -o 'Baking [a-z]*\.fbx' | sort | tr '\n' ' ' || true; }
# Later than anything the build wrote, whatever the file system's clock resolution.
later() { touch -d "@$(($(date +%s) + $1))" "$2"; }

expect "first build" "Baking run.fbx Baking walk.fbx " "$(baked)"
(cd "$work/reference" && cp "$source_dir/samples/character.fbx" walk.fbx && "$work/fbxbake" -q walk.fbx </dev/null)
for extension in smo amo oaf; do
  for name in walk run; do
    cmp -s "$work/reference/walk.$extension" "$work/build/out/$name.$extension" ||
      expect "$name.$extension as the program writes it" same differs
  done
done
expect "nothing changed" "" "$(baked)"
later 2 "$work/project/art/walk.fbx"
expect "walk.fbx changed" "Baking walk.fbx " "$(baked)"
later 4 "$work/fbxbake"
expect "the program changed" "Baking run.fbx Baking walk.fbx " "$(baked)"

if cmake --build "$work/build" --target broken >"$work/broken.log" 2>&1; then
  expect "a refused file fails the build" failed passed
fi
grep -q 'broken.fbx' "$work/broken.log" || expect "the failure names the file" named "$(cat "$work/broken.log")"
expect "no output of a refused file" "" "$(ls "$work/build/refused" 2>/dev/null)"

[ "$failures" -eq 0 ] && echo "the asset rule: every check passed"
exit $((failures > 0))
