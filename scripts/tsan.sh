#!/usr/bin/env bash
# Builds the test programs of the platform (with its X11 backend under the
# tests' own Xvfb), settings, DICOM, imaging, widget, command, viewport,
# layout, application, document, hanging, cache, server, stream and
# plug-in host folders with ThreadSanitizer in build-tsan and runs them: the loaders fill
# documents on worker threads while the interface thread reads and closes
# them, images are enhanced and decoded on the schedulers' workers, the
# cache is filled from the transfers' threads, and the X11 event thread
# posts input, and the web thread answers the views' page calls and
# window.external while the interface thread pumps their messages. Not part of CI (which runs the ASan+UBSan build); run it after
# changing locking code.
#   scripts/tsan.sh [ctest arguments...]   e.g. scripts/tsan.sh -R Stress
# Then the program tests that load plug-ins (the debug and listed test
# plug-ins, the archive's signed tools, the plug-in list's features) run in
# the same build: plug-ins call back into the viewer from their own tasks
# and from the viewer's workers. QV_TSAN_PROGRAMS=0 leaves them out.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${QV_TSAN_BUILD:-build-tsan}
JOBS=${QV_JOBS:-3}
TARGETS=${QV_TSAN_TARGETS:-"qv_platform_tests qv_platform_x11_tests qv_settings_tests qv_dicom_tests
  qv_imaging_tests qv_widgets_tests qv_commands_tests qv_viewport_tests qv_layout_tests qv_app_tests
  qv_documents_tests qv_hanging_tests qv_cache_tests qv_server_tests qv_stream_tests qv_plugin_tests qv_web_tests"}
LABELS=${QV_TSAN_LABELS:-"platform|x11|web|settings|dicom|imaging|widgets|commands|viewport|layout|app|documents|hanging|cache|server|stream|plugin"}

# Warnings are errors here too; QV_TSAN itself turns off the three bounds
# warnings that GCC 12 makes up inside std::string under TSan.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_TSAN=ON -DQV_BUILD_BENCH=OFF -DQV_WERROR=ON >/dev/null
PROGRAMS=${QV_TSAN_PROGRAMS:-1}
PLUGIN_PROGRAM_TESTS="PluginProgramTest|PluginPriorProgramTest|PluginThumbnailProgramTest|PluginTypedValuesProgramTest"
PLUGIN_PROGRAM_TESTS+="|TileIconsProgramTest.ThePluginIcon|ArchiveProgramTest.(ABadlySignedTool|ASignedToolFromTheArchive"
PLUGIN_PROGRAM_TESTS+="|TheFixturesSampleTool|TheMammographyCadCommands)"
if [ "$PROGRAMS" = 1 ]; then TARGETS="$TARGETS qv_program_tests qvstation"; fi
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "$JOBS" --target $TARGETS

# Reports from outside libraries only, each named with its reason in the file.
export TSAN_OPTIONS=${TSAN_OPTIONS:-"halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"}
cd "$BUILD"
status=0
ctest --output-on-failure -j "$JOBS" --timeout 600 -L "$LABELS" "$@" || status=$?
if [ "$PROGRAMS" = 1 ]; then
    ctest --output-on-failure -j "$JOBS" --timeout 900 -L program -R "$PLUGIN_PROGRAM_TESTS" || status=$?
fi
exit "$status"
