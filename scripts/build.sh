#!/usr/bin/env bash
# Installs the build's packages when missing, configures and builds one of
# the three builds that the test scripts share, so that no two scripts
# compile the same objects twice:
#   scripts/build.sh normal [TARGET...]   g++, RelWithDebInfo, in build/
#   scripts/build.sh asan [TARGET...]     clang 14 with AddressSanitizer, UndefinedBehaviorSanitizer
#                                         and libFuzzer's coverage, in build-asan/: the sanitizer
#                                         tests and the fuzz targets of fuzz/
#   scripts/build.sh tsan [TARGET...]     g++ with ThreadSanitizer, in build-tsan/
# Every build has the tests; without TARGETs everything is built. The
# sanitizer builds keep only line tables of debug information, which is what
# their reports print (file and line of each frame), and the ThreadSanitizer
# build optimises at -O1: each compiles in about two thirds or half the time.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-normal}"
shift || true
case "$mode" in
  normal)
    dir=build
    flags=(-DBP_SANITIZE=)
    scripts/setup.sh
    ;;
  asan)
    dir=build-asan
    flags=(-DCMAKE_CXX_COMPILER=clang++-14 -DBP_FUZZ=ON -DBP_SANITIZE=
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG")
    scripts/setup.sh clang-14 libclang-rt-14-dev
    ;;
  tsan)
    dir=build-tsan
    flags=(-DBP_SANITIZE=thread "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
    scripts/setup.sh
    ;;
  *) echo "unknown build: $mode (normal, asan, tsan)" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja "${flags[@]}" -DBP_BUILD_TESTS=ON >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" -j2 "${targets[@]}"
