#!/usr/bin/env bash
# Builds the library and its tests (Release) and runs them through CTest.
#   scripts/test.sh                 build in build/
#   BUILD_DIR=dir scripts/test.sh   build elsewhere (relative: to the working directory)
#   SANITIZE=1 scripts/test.sh      AddressSanitizer + UndefinedBehaviorSanitizer build
# The build runs CMAKE_BUILD_PARALLEL_LEVEL jobs, CTest CTEST_PARALLEL_LEVEL
# tests at a time (each default: one per core).
set -euo pipefail
# shellcheck source=scripts/build_settings.sh
. "$(dirname "$0")/build_settings.sh"
cd "$tessel_root"
bash scripts/deps.sh
if [ "${SANITIZE:-0}" = 1 ]; then
  dir=$(tessel_build_dir build-asan)
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_SANITIZE=ON -DTESSEL_BUILD_BENCHMARKS=OFF >/dev/null
else
  dir=$(tessel_build_dir build)
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$dir" -j "$(tessel_build_jobs)"
ctest --test-dir "$dir" --output-on-failure -j "$(tessel_test_jobs)" --timeout 1200
