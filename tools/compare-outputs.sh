#!/usr/bin/env bash
# compare-outputs.sh BASELINE_EXE NEW_EXE [INPUT_DIR] [EXTENSIONS]
#
# Converts every file of INPUT_DIR (default: ../shared/corpus/fbx beside the project) with both
# programs and compares, byte for byte, the exit status and each output named after the input with
# its last four characters replaced by one of EXTENSIONS (default: "smo amo oaf stderr", stderr
# being what the program printed on its error stream). The input folder
# may be read-only: each file is copied into its own scratch folder under /tmp for each program,
# since outputs are written beside the input. Both programs are copied there first, so rebuilding
# them meanwhile does not disturb the run. Standard input is /dev/null so the programs never wait
# for a key.
#
# The seconds a run reports ("(0.25 s)" at the end of a summary or totals line) are set aside: they
# are never the same twice. Across a change of what the programs print on their error stream (its
# lines' form), pass "smo amo oaf" as EXTENSIONS: the outputs and the exit statuses are then
# compared alone.
#
# Prints one line per differing file and a summary; exits 0 when every file is identical, 1 when
# any differs, 2 on a usage error.
set -uo pipefail

if [ $# -lt 2 ] || [ $# -gt 4 ]; then
  echo "usage: $0 BASELINE_EXE NEW_EXE [INPUT_DIR] [EXTENSIONS]" >&2
  exit 2
fi
baseline=$(realpath "$1")
candidate=$(realpath "$2")
project=$(cd "$(dirname "$0")/.." && pwd)
inputs=${3:-"$project/../shared/corpus/fbx"}
extensions=${4:-"smo amo oaf stderr"}
for exe in "$baseline" "$candidate"; do
  [ -x "$exe" ] || { echo "not an executable: $exe" >&2; exit 2; }
done
[ -d "$inputs" ] || { echo "not a folder: $inputs" >&2; exit 2; }

scratch=$(mktemp -d /tmp/compare-outputs.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# Copies of the programs, so that a rebuild during the run cannot change or remove them.
mkdir "$scratch/programs"
cp "$baseline" "$scratch/programs/baseline"
cp "$candidate" "$scratch/programs/candidate"
baseline="$scratch/programs/baseline"
candidate="$scratch/programs/candidate"

# run EXE INPUT FOLDER: converts a copy of INPUT inside FOLDER and records there the exit status
# and what the program printed on its error stream (as STEM.stderr, compared like an output).
run() {
  local exe=$1 input=$2 folder=$3
  local name stem
  name=$(basename "$input")
  stem=${name:0:$(( ${#name} > 4 ? ${#name} - 4 : 0 ))}
  mkdir -p "$folder"
  cp "$input" "$folder/"
  (cd "$folder" && "$exe" "$name" </dev/null >/dev/null 2>"$stem.stderr"; echo $? >status)
  sed -i -E 's/\([0-9]+\.[0-9]+ s\)(\r?)$/(T s)\1/' "$folder/$stem.stderr"
}

compared=0
identical=0
differing=0
for input in "$inputs"/*; do
  [ -f "$input" ] || continue
  name=$(basename "$input")
  run "$baseline" "$input" "$scratch/a"
  run "$candidate" "$input" "$scratch/b"
  stem=${name:0:$(( ${#name} > 4 ? ${#name} - 4 : 0 ))}
  reasons=()
  cmp -s "$scratch/a/status" "$scratch/b/status" ||
    reasons+=("exit $(cat "$scratch/a/status") vs $(cat "$scratch/b/status")")
  for extension in $extensions; do
    output="$stem.$extension"
    if [ -e "$scratch/a/$output" ] || [ -e "$scratch/b/$output" ]; then
      cmp -s "$scratch/a/$output" "$scratch/b/$output" || reasons+=("$extension differs")
    fi
  done
  compared=$((compared + 1))
  if [ ${#reasons[@]} -eq 0 ]; then
    identical=$((identical + 1))
  else
    differing=$((differing + 1))
    echo "DIFFERS $name: ${reasons[*]}"
  fi
  rm -rf "$scratch/a" "$scratch/b"
done

echo "compared $compared, identical $identical, differing $differing"
[ "$differing" -eq 0 ]
