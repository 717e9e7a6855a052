#!/usr/bin/env bash
# Installs what is missing, builds the optimised viewer and runs it. Arguments
# are passed on to the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build build --target qvstation -j "$(nproc)"
exec build/bin/qvstation "$@"
