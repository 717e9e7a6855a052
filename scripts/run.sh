#!/usr/bin/env bash
# Installs what is missing, builds the optimised viewer, the sample study and
# the fixture archive server, and shows the sample study: the fixture serves
# it on loopback, with the sample patient's prior study (build/samples-prior),
# and writes a launch file for both, as the web study list would, and the
# viewer opens that file. The fixture keeps the users'
# profiles in $XDG_DATA_HOME/qvstation-fixture, so what the reader changed
# comes back at the next run as it would from the archive. With a display the viewer's windows
# appear (closing the viewer also stops the fixture); without one the viewer
# runs headless, saves a PNG of each monitor once the study is shown, prints
# their paths and ends.
#
# The fixture also offers the archive's sample tool, signed at start under a
# TEST authority it makes then (its key is never written); the viewer of the
# run trusts that authority only (QVSTATION_TRUST), so Extensions ->
# "Update plugins..." installs the tool and its item "Sample tool / Say
# hello" appears under Extensions, and the volume plug-in qvdepth beside it
# (Extensions -> "Volume 3D").
#
# With arguments the viewer is run on them instead (files named in them are
# found from the folder the script was called from), e.g.
#   bash scripts/run.sh --check build/samples/DICOM/CT/*.dcm
#   bash scripts/run.sh /path/to/a/cd/folder
#
#   bash scripts/run.sh --install-desktop
# installs the launch-file type (application/qv-study, "*.qvs") and a desktop
# entry that opens it with this script's viewer (build/bin/qvstation) into
# $XDG_DATA_HOME (~/.local/share), makes the viewer the type's default, and
# ends without building.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = "--install-desktop" ]; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}"
  bash "$root/app/desktop/install-desktop.sh" "$data" "$root/build/bin/qvstation"
  if command -v xdg-mime >/dev/null; then xdg-mime default qvstation.desktop application/qv-study; fi
  echo "run.sh: launch files (*.qvs) open with $root/build/bin/qvstation (entry in $data/applications)"
  [ -x "$root/build/bin/qvstation" ] || echo "run.sh: the viewer is not built yet: run bash scripts/run.sh once"
  exit 0
fi
# QV_JOBS sets the build's parallel jobs (all cores by default), as for scripts/test.sh.
jobs="${QV_JOBS:-$(nproc)}"
(
  cd "$root"
  # The package check and CMake's configure run only when something they
  # depend on changed: the package list, the configure options, or no build
  # yet (Ninja re-runs CMake itself when a CMakeLists.txt changes).
  mkdir -p build
  packages="$(sha256sum scripts/setup-debian.sh | cut -d' ' -f1)"
  if [ "$(cat build/.packages-checked 2>/dev/null)" != "$packages" ]; then
    bash scripts/setup-debian.sh
    echo "$packages" >build/.packages-checked
  fi
  options="-G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF"
  if [ ! -f build/build.ninja ] || [ "$(cat build/.configured-with 2>/dev/null)" != "$options" ]; then
    # shellcheck disable=SC2086
    cmake -S . -B build $options >/dev/null
    echo "$options" >build/.configured-with
  fi
  cmake --build build --target qvstation qv_samples qv_fixture_server qv_sample_plugin qvdepth -j "$jobs"
)
if [ $# -gt 0 ]; then
  exec "$root/build/bin/qvstation" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/qvstation-run.XXXXXX")"
launch="$work/sample-study.qvs"
# The fixture stands for one archive from run to run, as a real one would:
# it keeps the users' profiles in its own folder and listens on the port it
# had the last time (any free one when that is taken).
archive="${XDG_DATA_HOME:-$HOME/.local/share}/qvstation-fixture"
mkdir -p "$archive"
fixture=
printer=
films=
trap '[ -n "$fixture" ] && kill "$fixture" 2>/dev/null; [ -n "$printer" ] && kill "$printer" 2>/dev/null; [ -n "$films" ] && kill "$films" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# The archive's DICOM print configuration names one film printer: DCMTK's
# print SCP of this run's own, which keeps the films it receives (stored
# prints and their hardcopy images) in build/films.
film_port=
start_film_printer() {
  command -v dcmprscp >/dev/null || return 1
  local store="$root/build/films"
  film_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  mkdir -p "$store" "$work/films/spool" "$work/films/log"
  printf '[[GENERAL]]\n[DATABASE]\nDirectory = %s\n[PRINT]\nDirectory = %s\nLogDirectory = %s\n[NETWORK]\nAETitle = QVFILMS\n[[COMMUNICATION]]\n[FILMS]\nAETitle = FILMS\nHostname = 127.0.0.1\nPort = %s\nType = LOCALPRINTER\nDisplayFormat = 1,1\\1,2\\2,2\\2,3\\3,3\\3,4\\4,4\nFilmSizeID = 8INX10IN\\10INX12IN\\14INX17IN\nMediumType = PAPER\\CLEAR FILM\\BLUE FILM\nMagnificationType = REPLICATE\\BILINEAR\\CUBIC\nBorderDensity = BLACK\\WHITE\nEmptyImageDensity = BLACK\\WHITE\nMaxDensity = 320\nMinDensity = 20\nResolutionID = STANDARD\\HIGH\nSupportsTrim = true\nSupportsDecimateCrop = true\nSupports12Bit = true\nSupportsPresentationLUT = true\nPresentationLUTMatchRequired = false\nPresentationLUTinFilmSession = false\n' \
    "$store" "$work/films/spool" "$work/films/log" "$film_port" >"$work/films/films.cfg"
  dcmprscp --config "$work/films/films.cfg" --printer FILMS >"$work/films/log/dcmprscp.log" 2>&1 &
  films=$!
}
if start_film_printer; then
  echo "run.sh: the archive's film printer FILMS is DCMTK's print SCP on 127.0.0.1:$film_port (films in $root/build/films)"
else
  echo "run.sh: no DICOM print SCP (dcmprscp, package dcmtk): the archive's film printer does not answer"
fi
start_fixture() {
  "$root/build/bin/qv_fixture_server" --folder "$root/build/samples" --prior "$root/build/samples-prior" --launch "$launch" \
    --profiles "$archive/profiles" --port "$1" --speech-drop \
    --tool "$root/build/plugins/qvsample.so" --tool "$root/build/plugins/libqvdepth.so" --trust "$work/trust" \
    ${film_port:+--dicom-printer "$film_port"} >"$work/fixture.log" 2>&1 &
  fixture=$!
  # The fixture writes the launch file once it listens.
  for _ in $(seq 100); do
    [ -s "$launch" ] && return 0
    kill -0 "$fixture" 2>/dev/null || { fixture=; return 1; }
    sleep 0.1
  done
  kill "$fixture" 2>/dev/null
  fixture=
  return 1
}
port="$(cat "$archive/port" 2>/dev/null || echo 0)"
if ! start_fixture "$port" && { [ "$port" = 0 ] || ! start_fixture 0; }; then
  cat "$work/fixture.log" >&2
  echo "run.sh: the fixture archive did not start" >&2
  exit 1
fi
sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$work/fixture.log" | head -n 1 >"$archive/port"
echo "run.sh: $(cat "$work/fixture.log")"

# The fixture's test authority, for this run's viewer only.
export QVSTATION_TRUST="$work/trust"

# Without a printer on the machine, Print reaches a PDF queue of a cupsd of
# this run's own: each job becomes build/prints/job-<n>.pdf.
start_printer() {
  command -v cupsd >/dev/null && [ -x /usr/lib/cups/daemon/cups-exec ] || return 1
  local cups="$work/cups" prints="$root/build/prints" port
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  mkdir -p "$cups/conf/ppd" "$cups/spool/tmp" "$cups/cache" "$cups/state" "$cups/log" "$cups/bin/backend" "$prints"
  chmod 0777 "$cups" "$cups/spool/tmp" "$cups/log" "$prints"
  ln -s /usr/lib/cups/daemon "$cups/bin/daemon"
  cat >"$cups/bin/backend/qvfile" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct qvfile "Unknown" "File"'; exit 0; fi
out="${DEVICE_URI#qvfile:}/job-$1.pdf"
if [ -n "$6" ]; then cat "$6" >"$out.part"; else cat >"$out.part"; fi && mv "$out.part" "$out"
BACKEND
  chmod 0755 "$cups/bin/backend/qvfile"
  printf 'Listen 127.0.0.1:%s\nWebInterface No\nBrowsing No\nDefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n' "$port" >"$cups/cupsd.conf"
  printf 'FileDevice Yes\nServerRoot %s/conf\nServerBin %s/bin\nRequestRoot %s/spool\nTempDir %s/spool/tmp\nCacheDir %s/cache\nStateDir %s/state\nErrorLog %s/log/error_log\nAccessLog %s/log/access_log\nPageLog %s/log/page_log\nSandboxing Relaxed\n' \
    "$cups" "$cups" "$cups" "$cups" "$cups" "$cups" "$cups" "$cups" "$cups" >"$cups/cups-files.conf"
  printf '<Printer qvstation-pdf>\nInfo PDF files in build/prints\nDeviceURI qvfile:%s\nState Idle\nType 4\nAccepting Yes\nShared No\nJobSheets none none\nOpPolicy default\nErrorPolicy abort-job\n</Printer>\n' \
    "$prints" >"$cups/conf/printers.conf"
  cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" >"$cups/log/cupsd.log" 2>&1 &
  printer=$!
  for _ in $(seq 100); do
    lpstat -h "127.0.0.1:$port" -r >/dev/null 2>&1 && { export CUPS_SERVER="127.0.0.1:$port"; return 0; }
    kill -0 "$printer" 2>/dev/null || { printer=; return 1; }
    sleep 0.1
  done
  return 1
}
if [ -z "$(lpstat -e 2>/dev/null)" ]; then
  if start_printer; then
    echo "run.sh: no printer on this machine: Print goes to the PDF queue qvstation-pdf ($root/build/prints)"
  else
    echo "run.sh: no printer on this machine, and no private printing system could start (scripts/setup-debian.sh)"
  fi
fi
if [ -n "${DISPLAY:-}" ] && [ "${QV_DISPLAY:-}" != "headless" ]; then
  "$root/build/bin/qvstation" "$launch"
else
  shots="${QV_SNAPSHOTS:-$root/build/snapshots}"
  # Two monitors side by side, unless the caller declared others.
  export QV_VIRTUAL_MONITORS="${QV_VIRTUAL_MONITORS:-1920x1080+0+0*;1280x1024+1920+0}"
  echo "run.sh: no display: the viewer runs headless and saves each monitor into $shots"
  "$root/build/bin/qvstation" --snapshot "$shots" "$launch"
fi
