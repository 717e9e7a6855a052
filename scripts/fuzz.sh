#!/usr/bin/env bash
# Builds the test suites with GCC (without running them), then the libFuzzer
# targets, and runs each for SECONDS (default 120), starting from its seed
# corpus. Crashes land in fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
SECONDS_EACH=${1:-120}
shift || true
# The test suites must build with GCC under -Werror as well (CI builds them
# with clang; GCC builds the viewer scripts/run.sh makes); built here, not run.
CC=gcc CXX=g++ cmake -S . -B build-gcc -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build build-gcc -j "$(nproc)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)"
mkdir -p fuzz/artifacts
for target in build-fuzz/bin/*_fuzz; do
  name=$(basename "$target")
  if [ $# -gt 0 ]; then
    case " $* " in *" $name "*) ;; *) continue ;; esac
  fi
  work=$(mktemp -d)
  cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
  echo "== $name for ${SECONDS_EACH}s"
  "$target" "$work" -max_total_time="$SECONDS_EACH" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="fuzz/artifacts/$name-" -print_final_stats=1 2>&1 | tail -n 12
  rm -rf "$work"
done
