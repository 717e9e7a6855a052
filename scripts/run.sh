#!/usr/bin/env bash
# Installs what is missing, builds the optimised viewer and the sample study,
# and runs the viewer. Without arguments it reads and decodes every object of
# the sample study; arguments are passed on to the viewer instead, and files
# named in them are found from the folder the script was called from.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$root"
  bash scripts/setup-debian.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
  cmake --build build --target qvstation qv_samples -j "$(nproc)"
)
if [ $# -eq 0 ]; then
  mapfile -t samples < <(find "$root/build/samples/DICOM" -type f | sort)
  set -- --check "${samples[@]}"
fi
exec "$root/build/bin/qvstation" "$@"
