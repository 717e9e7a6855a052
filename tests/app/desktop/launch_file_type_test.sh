#!/usr/bin/env bash
# launch_file_type_test.sh SOURCE_DIR BUILD_DIR
# The launch-file type as a user installs it, in a home of its own:
# `scripts/run.sh --install-desktop` puts the desktop entry and the MIME
# type into $XDG_DATA_HOME, the entry validates, names the viewer that
# run.sh builds, the MIME database maps "*.qvs" to application/qv-study, and
# `xdg-mime query default` answers the viewer's entry. The build's install
# target (component "desktop") installs the same into a prefix. Without the
# Debian tools (desktop-file-utils, shared-mime-info, xdg-utils) it is
# skipped (77).
set -euo pipefail
source_dir="$1"
build_dir="$2"
for tool in desktop-file-validate update-mime-database update-desktop-database xdg-mime; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work="$(mktemp -d /tmp/qvdesktopXXXXXX)"
trap 'rm -rf "$work"' EXIT
# A home of its own, and no desktop session: xdg-mime answers from the XDG files.
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_DATA_DIRS="$work/none" XDG_CONFIG_DIRS="$work/none"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID XDG_SESSION_DESKTOP
mkdir -p "$HOME"
failures=0
check() {  # what, then the command
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
answers() { [ "$("$@" 2>&1)" = "$expected" ] || { echo "  got: $("$@" 2>&1), wanted: $expected"; false; }; }

bash "$source_dir/scripts/run.sh" --install-desktop
entry="$XDG_DATA_HOME/applications/qvstation.desktop"
check "the entry is installed" test -f "$entry"
check "the entry validates" desktop-file-validate "$entry"
check "the entry opens a file with run.sh's viewer" grep -qxF "Exec=$source_dir/build/bin/qvstation %f" "$entry"
check "the entry takes the launch-file type" grep -qxF "MimeType=application/qv-study;" "$entry"
check "the MIME database maps *.qvs" grep -qxF "50:application/qv-study:*.qvs" "$XDG_DATA_HOME/mime/globs2"
expected="qvstation.desktop"
check "xdg-mime answers the viewer" answers xdg-mime query default application/qv-study
# Without the default run.sh set, the desktop database alone still answers it.
rm -f "$XDG_CONFIG_HOME/mimeapps.list"
check "the desktop database answers the viewer" answers xdg-mime query default application/qv-study

prefix="$work/prefix"
cmake --install "$build_dir" --component desktop --prefix "$prefix" >/dev/null
installed="$prefix/share/applications/qvstation.desktop"
check "the install target installs the entry" test -f "$installed"
check "the installed entry validates" desktop-file-validate "$installed"
check "the installed entry opens a file with the installed viewer" grep -qxF "Exec=$prefix/bin/qvstation %f" "$installed"
check "the install target installs the MIME type" grep -qxF "50:application/qv-study:*.qvs" "$prefix/share/mime/globs2"
[ "$failures" -eq 0 ]
