#!/usr/bin/env python3
"""Prints the files of one library that must compile on their own in its unity
batches: a file whose internal names (anonymous namespace or file-scope
static: functions, variables, types) are also defined by another file of the
library. Of each group of files sharing such a name the first one left in
the batches keeps its place; the others are set apart.

    python3 UnityApart.py FILE...   (one path a line on output)

The reading is by lines, as this code base writes its files: the anonymous
namespace opens with `namespace {` and closes with `}  // namespace` at the
start of a line, and its declarations start at the start of a line."""
import re
import sys

DECL = [
    re.compile(r'^(?:static\s+|inline\s+|constexpr\s+|const\s+|thread_local\s+)*'
               r'[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]([A-Za-z_]\w*)\s*\('),
    re.compile(r'^(?:static\s+|inline\s+|constexpr\s+|const\s+|thread_local\s+)*'
               r'[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*(?:=|\{|;)'),
    re.compile(r'^(?:struct|class|union|enum(?:\s+class)?)\s+([A-Za-z_]\w*)'),
    re.compile(r'^using\s+([A-Za-z_]\w*)\s*='),
    re.compile(r'^#define\s+([A-Za-z_]\w*)'),
]
KEYWORDS = {'operator', 'return', 'if', 'for', 'while', 'switch', 'namespace', 'else'}


def internal_names(path):
    names = set()
    inside = 0
    try:
        lines = open(path, encoding='utf-8', errors='replace').read().split('\n')
    except OSError:
        return names
    for line in lines:
        if re.match(r'^namespace\s*\{', line):
            inside += 1
            continue
        if re.match(r'^\}\s*//\s*(?:anonymous\s+|unnamed\s+)?namespace\s*$', line) and inside:
            inside -= 1
            continue
        # A macro leaks into every later file of the batch, wherever it is.
        if not (inside or line.startswith('static ') or line.startswith('#define ')):
            continue
        for pattern in DECL:
            match = pattern.match(line)
            if match and match.group(1) not in KEYWORDS:
                names.add(match.group(1))
                break
    return names


def main(paths):
    owners = {}
    for path in paths:
        for name in internal_names(path):
            owners.setdefault(name, []).append(path)
    apart = set()
    for name in sorted(owners):
        files = [f for f in owners[name] if f not in apart]
        for f in files[1:]:
            apart.add(f)
    for path in paths:
        if path in apart:
            print(path)


if __name__ == '__main__':
    main(sys.argv[1:])
