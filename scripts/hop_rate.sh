#!/usr/bin/env bash
# Builds the library and runs hop_rate on its defaults (8.8.8.8 x Ls 16).
# Extra arguments are passed to the program, e.g. scripts/hop_rate.sh --tessel 4.4.4.8
#   BUILD_DIR=dir   build in dir (default build/; relative: to the working directory)
# The build runs CMAKE_BUILD_PARALLEL_LEVEL jobs (default: one per core).
set -euo pipefail
# shellcheck source=scripts/build_settings.sh
. "$(dirname "$0")/build_settings.sh"
cd "$tessel_root"
bash scripts/deps.sh
dir=$(tessel_build_dir build)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "$(tessel_build_jobs)" --target hop_rate
exec "$dir/programs/hop_rate" "$@"
