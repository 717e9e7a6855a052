#!/bin/bash
# The headless sample study's first image as a user meets it: whole
# `qvstation --snapshot` processes against the fixture archive, the first run
# filling the cache and the others opening the study from it. For each later
# run: the time from the log's start to "start-up complete" and to the first
# "series hung" (the log's clock counts from its writer's start, shortly after
# main), the whole process from its start to its end (the monitors' pictures
# written), and, for the part before the log, the same viewer program
# answering --version (loading it and its libraries); medians.
#   bash bench/first_image_process.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build="$(cd "${1:-build-bench}" && pwd)"
runs="${2:-8}"
work="$(mktemp -d "${TMPDIR:-/tmp}/qv-first-image.XXXXXX")"
fixture=
trap '[ -n "$fixture" ] && kill "$fixture" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run" XDG_CONFIG_HOME="$work/home/config"
export XDG_CACHE_HOME="$work/home/cache" XDG_STATE_HOME="$work/home/state" XDG_DATA_HOME="$work/home/data"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$build/bin/qv_fixture_server" --folder "$build/samples" --launch "$work/study.qvs" --profiles "$work/profiles" \
  --port 0 --no-relay --trust "$work/trust" >"$work/fixture.log" 2>&1 &
fixture=$!
for _ in $(seq 100); do [ -s "$work/study.qvs" ] && break; sleep 0.1; done
[ -s "$work/study.qvs" ] || { cat "$work/fixture.log" >&2; exit 1; }
cp "$work/study.qvs" "$work/keep.qvs"
export QVSTATION_TRUST="$work/trust" QV_VIRTUAL_MONITORS="1920x1080+0+0*;1280x1024+1920+0"
logs="$XDG_STATE_HOME/qvstation/logs"
# Seconds since midnight of a log line's clock ("8:30:14.000149 : ...").
clock() { awk -F'[: ]' '{ printf "%.6f\n", $1 * 3600 + $2 * 60 + $3 }'; }
rows=()
for run in $(seq 0 "$runs"); do
  cp "$work/keep.qvs" "$work/study.qvs"
  rm -rf "$logs"
  start="$(date +%s.%N)"
  "$build/bin/qvstation" --snapshot "$work/shots" "$work/study.qvs" >/dev/null
  end="$(date +%s.%N)"
  [ "$run" = 0 ] && continue  # the run that fills the cache
  log="$(ls "$logs"/log-*.txt | head -n 1)"
  first="$(grep -m1 ' - qvstation started' "$log" | clock)"
  origin="$(echo "$first" | cut -d. -f1)"
  ready="$(grep -m1 ' - start-up complete' "$log" | clock)"
  hung="$(grep -m1 ' - series hung' "$log" | clock)"
  v0="$(date +%s.%N)"
  "$build/bin/qvstation-viewer" --version >/dev/null
  v1="$(date +%s.%N)"
  rows+=("$(echo "($v1 - $v0) * 1000; ($ready - $origin) * 1000; ($hung - $origin) * 1000; ($end - $start) * 1000" | bc -l | tr '\n' ' ')")
done
printf '%s\n' "${rows[@]}" | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
names = ["viewer loaded", "start-up complete", "first series hung", "whole process"]
for i, name in enumerate(names):
    column = [r[i] for r in rows]
    print(f"{name:18s} median {statistics.median(column):7.1f} ms  (min {min(column):7.1f}, max {max(column):7.1f}) over {len(rows)} runs")
'
