#!/usr/bin/env python3
"""Rewrites the list of cmake/QvTestCosts.cmake from the per-test times of a
finished run (BUILD/Testing/Temporary/CTestCostData.txt): every test that
took at least MIN seconds, slowest first.

    python3 scripts/test-costs.py [BUILD] [MIN]   (build-asan, 4)

Run it after a full run pinned to two cores (docs/build-and-test.md), so that
the order is that of the machine CI may have."""
import math
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'build-asan')
least = float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
costs = []
failed = set()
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
path = os.path.join(root, 'cmake', 'QvTestCosts.cmake')
text = open(path).read()
text, count = re.subn(r'set\(qv_test_costs\n.*?\n\)\n', lambda _: f'set(qv_test_costs\n{rows})\n', text, flags=re.S)
if count != 1:
    sys.exit('test-costs: no cost list in cmake/QvTestCosts.cmake')
open(path, 'w').write(text)
print(f'test-costs: {len(costs)} tests of at least {least:g} s')
