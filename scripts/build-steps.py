#!/usr/bin/env python3
"""Sums a build's steps from BUILD/.ninja_log (the last entry of each output):
the build's wall time, the summed seconds of each kind of step, and the
costliest steps. Run it on a cold build (compiler cache off) to see where a
build's time goes.

    python3 scripts/build-steps.py [BUILD [COUNT]]   (build-asan, 20)"""
import collections
import os
import sys

build = sys.argv[1] if len(sys.argv) > 1 else 'build-asan'
count = int(sys.argv[2]) if len(sys.argv) > 2 else 20

steps = {}
with open(os.path.join(build, '.ninja_log')) as log:
    for line in log:
        if line.startswith('#'):
            continue
        fields = line.rstrip('\n').split('\t')
        if len(fields) < 4:
            continue
        start, end, output = int(fields[0]), int(fields[1]), fields[3]
        # A later build of the same output replaces the entry.
        steps[output] = (start, end)


def kind(output):
    if output.endswith('.gch'):
        return 'precompiled headers'
    if output.endswith('.o'):
        if output.startswith('fuzz/'):
            return "fuzz replays' compiles"
        if output.startswith('tests/') or '/bench_' in output or '/__/__/bench/' in output:
            return "test programs' compiles"
        return "libraries' and programs' compiles"
    if output.endswith('.a'):
        return 'archives'
    return 'links and other steps'


sums = collections.defaultdict(lambda: [0, 0.0])
for output, (start, end) in steps.items():
    entry = sums[kind(output)]
    entry[0] += 1
    entry[1] += (end - start) / 1000.0
first = min(start for start, _ in steps.values())
last = max(end for _, end in steps.values())
print(f'{len(steps)} steps, {(last - first) / 1000.0:.0f} s from the first start to the last end')
total = 0.0
for name in sorted(sums, key=lambda n: -sums[n][1]):
    steps_of, seconds = sums[name]
    total += seconds
    print(f'  {name}: {seconds:.0f} s ({steps_of} steps)')
print(f'  summed: {total:.0f} s')
print(f'the {count} costliest steps:')
for output, (start, end) in sorted(steps.items(), key=lambda item: item[1][0] - item[1][1])[:count]:
    print(f'  {(end - start) / 1000.0:6.1f} s  {output}')
