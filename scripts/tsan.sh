#!/usr/bin/env bash
# Builds the document, DICOM and server test programs with ThreadSanitizer
# in build-tsan and runs them: the loaders fill documents on worker threads
# while the interface thread reads and closes them. Not part of CI (which
# runs the ASan+UBSan build); run it after changing locking code.
#   scripts/tsan.sh [ctest arguments...]   e.g. scripts/tsan.sh -R Stress
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${QV_TSAN_BUILD:-build-tsan}
JOBS=${QV_JOBS:-3}
TARGETS=${QV_TSAN_TARGETS:-"qv_documents_tests qv_dicom_tests qv_server_tests"}
LABELS=${QV_TSAN_LABELS:-"documents|dicom|server"}

# GCC 12's bounds warnings misfire on std::string inside TSan's instrumented
# code; warnings stay errors in the ASan build that CI runs.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_TSAN=ON -DQV_BUILD_BENCH=OFF -DQV_WERROR=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "$JOBS" --target $TARGETS

# Reports from outside libraries only, each named with its reason in the file.
export TSAN_OPTIONS=${TSAN_OPTIONS:-"halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"}
cd "$BUILD"
ctest --output-on-failure -j "$JOBS" --timeout 600 -L "$LABELS" "$@"
