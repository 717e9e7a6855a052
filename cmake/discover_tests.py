#!/usr/bin/env python3
"""Lists a GoogleTest program's tests for CTest in groups: each CTest test
runs one program for a group of cases of one test suite, so that the start
and the end of a sanitizer build's process (the loader, the sanitizer's
set-up, the leak check at exit), which cost more than most cases, are paid
once a group rather than once a case.

    discover_tests.py EXE OUT --workdir DIR [--group N] [--label L]
                      [--timeout S] [--env K=V]... [--costs FILE]
                      [--case-seconds S] [--apart REGEX]...

A suite whose cases fit in one group is one test named as the suite; a
larger one is split into tests named SUITE#1, SUITE#2, ... of at most N
cases each (a group of one case is named SUITE.CASE; a case whose
SUITE.CASE matches an --apart expression, one that needs a process of its
own, is always such a group) (and, where the cost list knows their seconds, at most about a
minute each, a case the list does not know counted as S seconds), in the order the program lists them. The cost list
(cmake/QvTestCosts.cmake) names cases or groups; a group's COST is the sum
of its cases' and its own entry, so that the slow ones start first under
`ctest -j`. Each test's time-out grows with its cases. A run in which every
case was skipped ends with 77 (tests/common/TestMain.cpp), which CTest
reports as skipped."""
import argparse
import math
import os
import re
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument('exe')
parser.add_argument('out')
parser.add_argument('--workdir', required=True)
parser.add_argument('--group', type=int, default=64)
parser.add_argument('--label', action='append', default=[])
parser.add_argument('--timeout', type=float, default=0)
parser.add_argument('--env', action='append', default=[])
parser.add_argument('--costs')
parser.add_argument('--case-seconds', type=float, default=0.5)
parser.add_argument('--apart', action='append', default=[])
args = parser.parse_args()

listing = subprocess.run([args.exe, '--gtest_list_tests'], cwd=args.workdir, capture_output=True, text=True,
                         timeout=120)
if listing.returncode != 0:
    sys.exit(f'discover_tests: {args.exe} --gtest_list_tests ended with {listing.returncode}:\n'
             f'{listing.stdout}{listing.stderr}')

suites = []  # (suite, [case, ...]) in the program's order
for line in listing.stdout.splitlines():
    if not line.strip() or line.startswith('Running main()'):
        continue
    name = re.sub(r'\s+#.*$', '', line).strip()
    if not line.startswith(' '):
        suites.append((name.rstrip('.'), []))
    elif suites and not name.startswith('DISABLED_') and not suites[-1][0].startswith('DISABLED_'):
        suites[-1][1].append(name)

costs = {}
if args.costs and os.path.exists(args.costs):
    text = open(args.costs).read()
    for name, cost in re.findall(r'^\s*"([^"]+)" (\d+)\s*$', text, flags=re.M):
        costs[name] = float(cost)

UNKNOWN = args.case_seconds  # seconds of a case the list does not know
GROUP_SECONDS = 60


def quote(text):
    guard = '='
    while f']{guard}]' in text:
        guard += '='
    return f'[{guard}[{text}]{guard}]'


lines = []
cases_in_all = 0
for suite, cases in suites:
    if not cases:
        continue
    groups, current, seconds = [], [], 0.0
    for case in cases:
        cost = costs.get(f'{suite}.{case}', UNKNOWN)
        if any(re.search(apart, f'{suite}.{case}') for apart in args.apart):
            groups.append([case])
            continue
        if current and (len(current) >= args.group or seconds + cost > GROUP_SECONDS):
            groups.append(current)
            current, seconds = [], 0.0
        current.append(case)
        seconds += cost
    if current:
        groups.append(current)
    for number, group in enumerate(groups, 1):
        if len(group) == 1:
            name = select = f'{suite}.{group[0]}'
        elif len(groups) == 1:
            name, select = suite, f'{suite}.*'
        else:
            name, select = f'{suite}#{number}', ':'.join(f'{suite}.{case}' for case in group)
        cost = costs.get(name, 0.0) + sum(costs.get(f'{suite}.{case}', 0.0) for case in group)
        properties = [f'WORKING_DIRECTORY {quote(args.workdir)}', 'SKIP_RETURN_CODE 77']
        if args.label:
            properties.append(f'LABELS {quote(";".join(args.label))}')
        if args.env:
            properties.append(f'ENVIRONMENT {quote(";".join(args.env))}')
        if args.timeout:
            # The group's own limit: the folder's limit for one case and a
            # fifth of it for each further case, three times it at most.
            properties.append(f'TIMEOUT {math.ceil(args.timeout * min(3.0, 1 + (len(group) - 1) / 5))}')
        if cost > 0:
            properties.append(f'COST {math.ceil(cost)}')
        lines.append(f'add_test({quote(name)} {quote(args.exe)} {quote("--gtest_filter=" + select)})')
        lines.append(f'set_tests_properties({quote(name)} PROPERTIES {" ".join(properties)})')
        cases_in_all += len(group)

os.makedirs(os.path.dirname(args.out), exist_ok=True)
with open(args.out + '.new', 'w') as out:
    out.write(f'# {cases_in_all} cases of {os.path.basename(args.exe)}, written by cmake/discover_tests.py\n')
    out.write('\n'.join(lines) + '\n')
os.replace(args.out + '.new', args.out)
