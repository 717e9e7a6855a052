#!/usr/bin/env python3
"""Sums a run's test times by label: each test's own wall time from the run's
console output (what `ctest` or scripts/test.sh printed, saved to a file) or,
without one, from BUILD/Testing/Temporary/LastTest.log; its labels from
CTest. Prints one line a label, "label tests seconds", the tests without a
label as "-", and "all".

    python3 scripts/label-seconds.py [BUILD [CONSOLE-LOG]]   (build-asan)

CTest rewrites LastTest.log whenever it runs, even only to list the tests:
the script keeps the log as it was, and asks CTest nothing while a run of
that build folder is still going (its log then has its temporary name)."""
import collections
import json
import os
import re
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else 'build-asan'
console = sys.argv[2] if len(sys.argv) > 2 else None
temporary = os.path.join(build, 'Testing', 'Temporary')
last = os.path.join(temporary, 'LastTest.log')
if os.path.exists(last + '.tmp'):
    sys.exit('label-seconds: a test run of this build folder is still going')

times = {}
if console:
    line_form = re.compile(r'^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(?:\*+)?\w[\w ]*?\s+([0-9.]+) sec')
    with open(console, errors='replace') as text:
        for line in text:
            found = line_form.match(line)
            if found:
                times[found.group(1)] = float(found.group(2))
else:
    current = None
    with open(last, errors='replace') as log:
        for line in log:
            found = re.match(r'\d+/\d+ Test: (.*)$', line)
            if found:
                current = found.group(1).strip()
                continue
            found = re.match(r'Test time =\s*([0-9.]+) sec', line)
            if found and current is not None:
                times[current] = float(found.group(1))
                current = None

kept = open(last, 'rb').read() if os.path.exists(last) else None
try:
    listing = json.loads(subprocess.run(['ctest', '--show-only=json-v1'], cwd=build, check=True,
                                        capture_output=True, text=True).stdout)
finally:
    if kept is not None:
        with open(last, 'wb') as log:
            log.write(kept)
labels = {}
for test in listing.get('tests', []):
    names = []
    for prop in test.get('properties', []):
        if prop.get('name') == 'LABELS':
            names = prop.get('value') or []
    labels[test['name']] = names or ['-']
count = collections.Counter()
seconds = collections.Counter()
for name, cost in times.items():
    for label in labels.get(name, ['-']):
        count[label] += 1
        seconds[label] += cost
for label in sorted(count, key=lambda l: (l == '-', l)):
    print(f'{label} {count[label]} {seconds[label]:.0f}')
print(f'all {len(times)} {sum(times.values()):.0f}')
