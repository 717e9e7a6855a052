#!/usr/bin/env bash
# Installs what is missing, checks the sources (links of the README and docs/,
# includes against the folder order), builds everything with AddressSanitizer
# and UBSan (-Og) and runs the whole test suite under them. Each step's wall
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
# clang compiles the test programs' own files (-O0, long runs of assertions)
# in half the processor time GCC takes, and the whole build in three quarters
# (docs/build-and-test.md); GCC still builds the viewer scripts/run.sh makes
# and the test suites of scripts/fuzz.sh, so both compilers keep the tree
# free of warnings. QV_TEST_CC/QV_TEST_CXX name others.
TEST_CC=${QV_TEST_CC:-clang}
TEST_CXX=${QV_TEST_CXX:-clang++}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER="$TEST_CC" -DCMAKE_CXX_COMPILER="$TEST_CXX" >/dev/null
step "configure"
cmake --build "$BUILD" -j "$JOBS"
step "build"

# QV_RELEASE_COMPILE=1: the optimised configuration compiles too (its
# objects, and the few programs that the test programs' build waits for:
# the viewer, the partner and the sample study's maker; no test program
# links, no test runs), so that a warning only -O3 raises
# fails here and not in a release build. It runs at the lowest priority
# beside the tests and takes what they leave of the processor. Off by
# default: the compiles of 889 of its 978 objects summed to 7,200
# processor-seconds (measured; 4,700 of them the test programs), twice the
# sanitizer build's, more than a two-core run has left of its hour, and the
# tests leave no core idle (a -j above the cores makes them slower).
RELEASE=${QV_RELEASE_COMPILE:-0}
RELEASE_BUILD=${QV_RELEASE_BUILD:-build-release}
release_pid=
if [ "$RELEASE" = 1 ]; then
  cmake -S . -B "$RELEASE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=OFF >/dev/null
  objects=$(ninja -C "$RELEASE_BUILD" -t targets all | sed -n 's/^\([^:]*\.o\): .*/\1/p')
  # shellcheck disable=SC2086
  nice -n 19 ninja -C "$RELEASE_BUILD" -j "$JOBS" $objects >"$RELEASE_BUILD/compile.log" 2>&1 &
  release_pid=$!
  echo "test.sh: compiling the optimised configuration beside the tests ($RELEASE_BUILD/compile.log)"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
tests=0
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 300) || tests=$?
step "tests"
if [ -n "$release_pid" ]; then
  if ! wait "$release_pid"; then
    grep -A20 '^FAILED' "$RELEASE_BUILD/compile.log" | head -80
    echo "test.sh: the optimised configuration does not compile ($RELEASE_BUILD/compile.log)"
    exit 1
  fi
  step "the rest of the optimised compile"
fi
[ "$tests" = 0 ] || exit "$tests"
# The figures the documentation gives, from the suite that just passed.
bash scripts/test-figures.sh "$BUILD"
echo "test.sh: all took $((SECONDS - started)) s"
