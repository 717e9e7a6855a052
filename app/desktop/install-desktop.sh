#!/usr/bin/env bash
# install-desktop.sh DATA_DIR VIEWER
# Installs the launch-file type (application/qv-study, "*.qvs") and the
# viewer's desktop entry, which opens such a file with VIEWER, into DATA_DIR
# (an XDG data folder: $XDG_DATA_HOME, or <prefix>/share), and rebuilds the
# MIME and desktop databases there when their tools are installed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
data="$1"
viewer="$2"
mkdir -p "$data/applications" "$data/mime/packages"
sed "s|@QV_VIEWER@|$viewer|g" "$here/qvstation.desktop.in" >"$data/applications/qvstation.desktop"
cp "$here/qvstation.xml" "$data/mime/packages/qvstation.xml"
if command -v update-mime-database >/dev/null; then update-mime-database "$data/mime"; fi
if command -v update-desktop-database >/dev/null; then update-desktop-database "$data/applications"; fi
