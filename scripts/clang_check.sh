#!/usr/bin/env bash
# Builds the library and the programs with clang++ and -Werror (tests and
# benchmarks off, so every target built is Tessel's own): fails on any
# warning clang gives where GCC gives none. Installs clang (Debian package)
# when clang++ is missing (scripts/deps.sh --clang).
#   BUILD_DIR=dir   the build directory (default build-clang; relative: to
#                   the working directory)
# The build runs CMAKE_BUILD_PARALLEL_LEVEL jobs (default: one per core).
set -euo pipefail
# shellcheck source=scripts/build_settings.sh
. "$(dirname "$0")/build_settings.sh"
cd "$tessel_root"
bash scripts/deps.sh --clang
dir=$(tessel_build_dir build-clang)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-Werror -DTESSEL_BUILD_PROGRAMS=ON -DTESSEL_BUILD_TESTS=OFF \
  -DTESSEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" -j "$(tessel_build_jobs)"
