#!/usr/bin/env bash
# Builds the library and runs hop_rate on its defaults (8.8.8.8 x Ls 16).
# Extra arguments are passed to the program, e.g. scripts/hop_rate.sh --tessel 4.4.4.8
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target hop_rate
exec build/programs/hop_rate "$@"
