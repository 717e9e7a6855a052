#!/usr/bin/env bash
# Installs what is missing, checks the sources (links of the README and docs/,
# includes against the folder order), builds everything with AddressSanitizer
# and UBSan (-O1) and runs the whole test suite under them. Each step's wall
# time goes to the log (docs/build-and-test.md gives the measured figures).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
step() { echo "test.sh: $1 took $((SECONDS - since)) s"; since=$SECONDS; }
since=$SECONDS
bash scripts/setup-debian.sh
python3 scripts/check_links.py
python3 scripts/check_include_order.py
step "checks"

BUILD=${QV_TEST_BUILD:-build-asan}
JOBS=${QV_JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF >/dev/null
step "configure"
cmake --build "$BUILD" -j "$JOBS"
step "build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 300)
step "tests"
# The figures the documentation gives, from the suite that just passed.
bash scripts/test-figures.sh "$BUILD"
echo "test.sh: all took $((SECONDS - started)) s"
