#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them all (or those named).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)"
for b in build/bin/bench_*; do
  [ -x "$b" ] || continue
  if [ $# -gt 0 ]; then
    case " $* " in *" $(basename "$b") "*) ;; *) continue ;; esac
  fi
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
