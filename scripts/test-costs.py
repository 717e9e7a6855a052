#!/usr/bin/env python3
"""Rewrites the list of cmake/QvTestCosts.cmake from the per-test times of a
finished run (BUILD/Testing/Temporary/CTestCostData.txt): every test that
took at least MIN seconds, slowest first.

    python3 scripts/test-costs.py [BUILD] [MIN] [CONSOLE-LOG]   (build-asan, 4)

With CONSOLE-LOG (the run's output as `ctest` printed it, saved to a file)
the times come from it instead: a run stopped before its end gives the
tests it finished, and a test of the list it did not reach keeps its entry.

Run it after a full run pinned to two cores (docs/build-and-test.md), so that
the order is that of the machine CI may have."""
import math
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'build-asan')
least = float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
console = sys.argv[3] if len(sys.argv) > 3 else None
path = os.path.join(root, 'cmake', 'QvTestCosts.cmake')
text = open(path).read()
costs = []
failed = set()
if console:
    line_form = re.compile(r'^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(\**)(\w[\w ]*?)\s+([0-9.]+) sec')
    seen = set()
    with open(console, errors='replace') as log:
        for line in log:
            found = line_form.match(line)
            if not found:
                continue
            seen.add(found.group(1))
            if found.group(2) or found.group(3) != 'Passed':
                failed.add(found.group(1))  # a failed or skipped test's time says nothing
            else:
                costs.append((float(found.group(4)), found.group(1)))
    listed = re.search(r'set\(qv_test_costs\n(.*?)\n\)\n', text, flags=re.S)
    for name, cost in re.findall(r'^  "([^"]+)" (\d+)$', listed.group(1) if listed else '', flags=re.M):
        if name not in seen:
            costs.append((float(cost), name))
else:
    with open(os.path.join(build, 'Testing', 'Temporary', 'CTestCostData.txt')) as data:
        after = False
        for line in data:
            parts = line.split()
            if line.startswith('---'):
                after = True  # the tests that failed last follow: their times say nothing
            elif after and parts:
                failed.add(parts[0])
            elif len(parts) == 3:
                costs.append((float(parts[2]), parts[0]))
costs = sorted((c for c in costs if c[0] >= least and c[1] not in failed), key=lambda c: (-c[0], c[1]))
rows = ''.join(f'  "{name}" {math.ceil(cost)}\n' for cost, name in costs)
text, count = re.subn(r'set\(qv_test_costs\n.*?\n\)\n', lambda _: f'set(qv_test_costs\n{rows})\n', text, flags=re.S)
if count != 1:
    sys.exit('test-costs: no cost list in cmake/QvTestCosts.cmake')
open(path, 'w').write(text)
print(f'test-costs: {len(costs)} tests of at least {least:g} s')
