#!/usr/bin/env bash
# The Python package's bake against the library's on one file, each in a fresh process: wall
# seconds and peak resident memory (GNU time), side by side, medians of REPS runs.
#
#   bench/python_bake.sh BUILD FILE.fbx [REPS]
#
# BUILD is a Release build folder (the shared library and the static one, examples/bake_counts.cpp
# linked against it as the library's caller). The large character scene: run
# `BUILD/bench/convert_bench --scales 1 --reps 1 --keep --dir DIR` and take the .fbx it leaves.
# Python's own start (the interpreter and numpy) is measured apart, as `python3 -c "import numpy"`.
set -euo pipefail
build=$(cd "$1" && pwd)
file=$2
reps=${3:-3}
source=$(cd "$(dirname "$0")/.." && pwd)
python=${PYTHON:-python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 -I"$source/include" "$source/examples/bake_counts.cpp" \
  "$build/src/api/libfbxbake.a" -ldeflate -pthread -o "$work/bake_counts"

# Runs a command REPS times, printing the medians of its wall seconds and peak memory (MB).
measure() {
  local name=$1
  shift
  : >"$work/runs"
  for _ in $(seq "$reps"); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
    cat "$work/time" >>"$work/runs"
  done
  local n=$(((reps + 1) / 2))
  local wall memory
  wall=$(cut -d' ' -f1 "$work/runs" | sort -n | sed -n "${n}p")
  memory=$(cut -d' ' -f2 "$work/runs" | sort -n | sed -n "${n}p")
  printf '%-22s %8.2f s %8.0f MB\n' "$name" "$wall" "$((memory / 1024))"
}
export FBXBAKE_LIBRARY="$build/src/api/libfbxbake.so" PYTHONPATH="$source/python"
measure "library (C++)" "$work/bake_counts" "$file"
measure "python fbxbake.bake" "$python" -c 'import sys, fbxbake
s = fbxbake.bake(sys.argv[1]); print(sum(len(m.vertices) for m in s.meshes), s.matrices.shape)' "$file"
measure "python, numpy alone" "$python" -c 'import numpy'
