#!/usr/bin/env python3
"""Sums the last run's test times by label: each test's own wall time from
BUILD/Testing/Temporary/LastTest.log, its labels from CTest. Prints one line
a label, "label tests seconds", the tests without a label as "-", and "all".

    python3 scripts/label-seconds.py [BUILD]   (build-asan)"""
import collections
import json
import os
import re
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else 'build-asan'
listing = json.loads(subprocess.run(['ctest', '--show-only=json-v1'], cwd=build, check=True,
                                    capture_output=True, text=True).stdout)
labels = {}
for test in listing.get('tests', []):
    names = []
    for prop in test.get('properties', []):
        if prop.get('name') == 'LABELS':
            names = prop.get('value') or []
    labels[test['name']] = names or ['-']
times = {}
current = None
with open(os.path.join(build, 'Testing', 'Temporary', 'LastTest.log'), errors='replace') as log:
    for line in log:
        found = re.match(r'\d+/\d+ Test: (.*)$', line)
        if found:
            current = found.group(1).strip()
            continue
        found = re.match(r'Test time =\s*([0-9.]+) sec', line)
        if found and current is not None:
            times[current] = float(found.group(1))
            current = None
count = collections.Counter()
seconds = collections.Counter()
for name, cost in times.items():
    for label in labels.get(name, ['-']):
        count[label] += 1
        seconds[label] += cost
for label in sorted(count, key=lambda l: (l == '-', l)):
    print(f'{label} {count[label]} {seconds[label]:.0f}')
print(f'all {len(times)} {sum(times.values()):.0f}')
