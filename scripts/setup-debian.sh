#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and
# the fuzz targets need. Safe to run again: it only installs what is missing
# and says nothing when everything is there. Needs root (or sudo).
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config ccache git lld
  # clang compiles the sanitizer build; llvm-symbolizer (llvm) names the
  # frames of its reports, which the leak suppressions by function need
  clang libclang-rt-14-dev llvm
  # the source checks of the test command
  python3
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # DICOM
  libdcmtk-dev dcmtk dicom3tools libopenjp2-7-dev libopenjp2-tools libcharls-dev
  # ISO 9660 images of the disc edition's test discs
  xorriso
  # network, XML, compression, crypto
  libpoco-dev libssl-dev libexpat1-dev zlib1g-dev
  # the payload coder's benchmark compares with LZ4
  liblz4-dev
  # general libraries
  libboost-dev libsoundtouch-dev libhwy-dev
  # the Fourier transform of large convolution kernels
  libfftw3-dev
  # locale sources: the tests build a comma-decimal locale of their own
  locales
  # sound: ALSA devices, GSM 6.10 dictations; sox and soundstretch for the
  # tests' and the benchmark's references
  libasound2-dev libgsm1-dev sox soundstretch
  # the local speech engine's recognition and its US English model; espeak-ng
  # speaks the tests' voice commands
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx pocketsphinx-en-us espeak-ng
  # drawing, text, images
  libcairo2-dev libpango1.0-dev libfontconfig-dev libfreetype-dev
  libpng-dev libjpeg-dev libtiff-dev libturbojpeg0-dev
  # fonts: DejaVu, Liberation (metric twins of the Windows core fonts), CJK and Hangul fallbacks
  fonts-dejavu-core fonts-liberation2 fonts-droid-fallback fonts-nanum
  # display: the X11 backend (Xlib, MIT-SHM, RandR, XFixes, cursor themes),
  # XTest for the tests' input, and the server and tools the tests run
  libx11-dev libxext-dev libxrandr-dev libxfixes-dev libxcursor-dev libxtst-dev
  xvfb xauth x11-utils
  # web pages in views of the viewer's own (WebKitGTK on GTK 3)
  libwebkit2gtk-4.1-dev libgtk-3-dev
  # the volume plug-ins: OpenGL through EGL without a window, and Mesa's
  # software rasteriser for the tests and for stations without a GPU driver
  libegl-dev libepoxy-dev libegl-mesa0 libgl1-mesa-dri
  # printing: the printing system's client library, and a private daemon
  # the tests start with a file queue whose PDF pages poppler turns into PNGs
  libcups2-dev cups-daemon cups-client poppler-utils
  # side-by-side peers of the benchmarks
  libopencv-imgproc-dev
  # the measurement program test checks its statistics against numpy
  python3-numpy python3-pydicom
  # the volume build's benchmark peer: NumPy with SciPy's filters
  python3-scipy
  # spelling of report texts: Hunspell, its US English dictionary, and the
  # hunspell command the benchmark runs beside the checker
  libhunspell-dev hunspell-en-us hunspell
  # the rich-text reader's test reads its fixtures with unrtf as well
  unrtf
  # a program test that gives up on a hung viewer prints its threads' stacks
  gdb
  # the launch-file type: its desktop entry is validated and registered, and
  # the MIME database is rebuilt (scripts/run.sh --install-desktop, its test)
  desktop-file-utils shared-mime-info xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
