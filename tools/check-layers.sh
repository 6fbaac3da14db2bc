#!/usr/bin/env bash
# check-layers.sh [SRC]: checks that the layers of src/ include one another in one direction only
# (README, Development), that system headers and `_WIN32` appear in os/ alone, and that at most
# one file waits on a condition, that the writers know text alone (none of fbx/, anim/, mesh/), that
# one file makes the conversion's worker thread, that the output suffixes and the line end are
# spelled once, and that no layer has a vertex struct of its own.
# Prints each breach and exits 1 when there is any, 0 otherwise.
set -uo pipefail
src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
[ -d "$src" ] || { echo "not a folder: $src" >&2; exit 2; }
cd "$src" || exit 2

# What each folder's files may include of the project, besides their own folder's headers.
allowed() {
  case "$1" in
    os | diagnostics | pipeline | text) echo "" ;;
    fbx/records) echo "diagnostics pipeline os" ;;
    fbx/scene) echo "fbx/records diagnostics os" ;;
    mesh) echo "fbx/scene diagnostics pipeline os" ;;
    anim) echo "fbx/scene os" ;;
    writers) echo "diagnostics pipeline os" ;;
    convert) echo "writers mesh anim fbx/scene fbx/records diagnostics pipeline os" ;;
    api) echo "convert writers mesh anim fbx/scene fbx/records diagnostics pipeline os" ;;
    driver) echo "api convert writers mesh anim fbx/scene fbx/records diagnostics pipeline text os" ;;
    *) echo "?" ;;
  esac
}

# The layer a path inside src/ belongs to: fbx/records and fbx/scene are layers of their own.
layer_of() {
  case "$1" in
    fbx/records/*) echo fbx/records ;;
    fbx/scene/*) echo fbx/scene ;;
    *) echo "${1%%/*}" ;;
  esac
}

breaches=0
breach() {
  echo "$1"
  breaches=$((breaches + 1))
}

while IFS= read -r file; do
  from=$(layer_of "$file")
  permitted=$(allowed "$from")
  [ "$permitted" = "?" ] && breach "$file: in no known layer"
  while IFS= read -r included; do
    to=$(layer_of "$included")
    [ "$to" = "$from" ] && continue
    case " $permitted " in
      *" $to "*) ;;
      *) breach "$file includes $included: $from may not include $to" ;;
    esac
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  if [ "$from" != os ] &&
    grep -nE '_WIN32|#include <(windows|io|fcntl|unistd|shellapi|spawn|signal)\.h>|#include <sys/|#include <csignal>' "$file" >/dev/null; then
    breach "$file: system headers or _WIN32 outside os/"
  fi
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)

waiting=$(grep -rl 'condition_variable' --include='*.h' --include='*.cpp' . | wc -l)
[ "$waiting" -le 1 ] || breach "$waiting files hold a condition variable: $(grep -rl condition_variable . | tr '\n' ' ')"

# The worker thread is made by the conversion alone (convert/convert.cpp), which every front end
# goes through; a declaration such as `Worker worker;` anywhere else is a second owner.
makers=$(grep -rlE '(^|[^:&*[:alnum:]_])Worker [[:alnum:]_]+( *[;{(=])' --include='*.h' --include='*.cpp' . |
  grep -v '^\./pipeline/' | sed 's|^\./||' | sort)
[ "$makers" = "convert/convert.cpp" ] ||
  breach "the worker is made in $(echo "${makers:-no file}" | tr '\n' ' ')(only convert/convert.cpp may)"

# The output suffixes, spelled as names, in one place (writers/writers.h: kModelFileSuffixes).
suffixes=$(grep -rnE '"\.(smo|amo|oaf)"' --include='*.h' --include='*.cpp' . | sed 's|^\./||')
[ "$(echo "$suffixes" | grep -c .)" -le 1 ] && case "$suffixes" in writers/writers.h:*) true ;; *) false ;; esac ||
  breach "the output suffixes are spelled outside writers/writers.h or more than once: $(echo "$suffixes" | tr '\n' ' ')"

# The output files' line end, CR LF, spelled by one function (writers/number_format.h:
# FormatLineEnd) that every writer and fast path calls.
ends=$(grep -rn '\\r' --include='*.h' --include='*.cpp' writers | grep -v '^writers/number_format.h:')
[ -z "$ends" ] ||
  breach "the line end spelled outside writers/number_format.h: $(echo "$ends" | tr '\n' ' ')"

# One vertex, the library's (include/fbxbake/vertex.h): no layer has a struct of its own that
# holds a vertex's bones beside its weights.
twins=$(grep -rlE '^ *std::array<u?int8_t, [^>]*> *(bones|boneIndices)' --include='*.h' --include='*.cpp' . |
  xargs -r grep -lE '^ *(std::array<float, [^>]*>|InfluenceWeights) +weights' | xargs -r grep -lE 'std::array<float, 3> +position' |
  sed 's|^\./||')
[ -z "$twins" ] || breach "a vertex struct of its own in $(echo "$twins" | tr '\n' ' ')(the vertex is fbxbake::Vertex)"

# Internals live in fbxbake::detail, so that a caller of the static library meets only the API's
# names in fbxbake; the API's own file is the one place that opens the outer namespace.
openers=$(grep -rlE '^namespace fbxbake *\{' --include='*.h' --include='*.cpp' . | sed 's|^\./||' | sort)
[ "$openers" = "api/fbxbake.cpp" ] ||
  breach "internals outside fbxbake::detail in $(echo "${openers:-no file}" | tr '\n' ' ')(only api/fbxbake.cpp opens fbxbake)"

[ "$breaches" -eq 0 ] && echo "layers: every include points down; system code in os/ alone; $waiting file with a condition variable; the worker made in convert/ alone; the suffixes spelled once; internals in fbxbake::detail; the line end spelled once; one vertex"
[ "$breaches" -eq 0 ]
