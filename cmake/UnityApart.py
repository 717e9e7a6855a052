#!/usr/bin/env python3
"""Prints the files of one target that must not share a unity batch: a file
whose internal names (anonymous namespace or file-scope static: functions,
variables, types) are also defined by another file of the target. Of each
group of files sharing such a name the first one left in the batches keeps
its place; the others are set apart.

    python3 UnityApart.py FILE...   (one path a line on output)

With --groups N it places every file in a batch of at most N files instead,
no two files that share such a name in one batch: each file goes to the
first batch that has room and none of its names (one "BATCH PATH" a line).

    python3 UnityApart.py --groups N FILE...

The reading is by lines, as this code base writes its files: the anonymous
namespace opens with `namespace {` and closes with `}  // namespace` at the
start of a line, and its declarations start at the start of a line."""
import os
import re
import sys

# A type first: `class A : public B {` defines A, not B.
DECL = [
    re.compile(r'^(?:struct|class|union|enum(?:\s+class)?)\s+([A-Za-z_]\w*)'),
    re.compile(r'^(?:static\s+|inline\s+|constexpr\s+|const\s+|thread_local\s+)*'
               r'[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]([A-Za-z_]\w*)\s*\('),
    re.compile(r'^(?:static\s+|inline\s+|constexpr\s+|const\s+|thread_local\s+)*'
               r'[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*(?:=|\{|;)'),
    re.compile(r'^using\s+([A-Za-z_]\w*)\s*='),
    re.compile(r'^#define\s+([A-Za-z_]\w*)'),
]
MORE = re.compile(r',\s*([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*(?:=|\{)')
ENUMERATOR = re.compile(r'(?:^|,)\s*([A-Za-z_]\w*)\s*(?:=[^,]*)?')
KEYWORDS = {'operator', 'return', 'if', 'for', 'while', 'switch', 'namespace', 'else', 'int', 'unsigned', 'char',
            'bool', 'long', 'short', 'double', 'float', 'auto', 'void', 'uint8_t', 'uint16_t', 'uint32_t',
            'int32_t', 'int64_t', 'uint64_t', 'size_t'}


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
        # `using namespace X;` defines nothing.
        if line.startswith('using namespace'):
            continue
        for number, pattern in enumerate(DECL):
            match = pattern.match(line)
            if match and match.group(1) not in KEYWORDS:
                names.add(match.group(1))
                # `constexpr int kA = 1, kB = 2;` defines both.
                if number == 2:
                    names.update(MORE.findall(line))
                break
    return names | enumerators(lines)


def enumerators(lines):
    """The enumerators of the unnamed enumerations inside the anonymous
    namespace, on one line or over several."""
    names = set()
    inside = 0
    open_enum = False
    for line in lines:
        if re.match(r'^namespace\s*\{', line):
            inside += 1
            continue
        if re.match(r'^\}\s*//\s*(?:anonymous\s+|unnamed\s+)?namespace\s*$', line) and inside:
            inside -= 1
            continue
        if not inside:
            continue
        text = None
        if open_enum:
            text = line
        elif re.match(r'^enum\s*(?::[^{]*)?\{', line):
            text = line.split('{', 1)[1]
            open_enum = True
        if text is None:
            continue
        if '}' in text:
            text = text.split('}', 1)[0]
            open_enum = False
        text = re.sub(r'//.*', '', text)
        names.update(n for n in ENUMERATOR.findall(text) if n)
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


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^#include\s+"([^"]+)"')
_declared = {}


def declared_names(header, seen):
    """The names a header of ours (and the headers of ours it includes)
    declares at the start of a line: what a file that includes it sees."""
    if header in seen:
        return set()
    seen.add(header)
    if header not in _declared:
        names, includes = set(), []
        try:
            lines = open(header, encoding='utf-8', errors='replace').read().split('\n')
        except OSError:
            lines = []
        for line in lines:
            include = INCLUDE.match(line)
            if include:
                includes.append(include.group(1))
                continue
            if line.startswith('using namespace'):
                continue
            for pattern in DECL:
                match = pattern.match(line)
                if match and match.group(1) not in KEYWORDS:
                    names.add(match.group(1))
                    break
        _declared[header] = (names, includes)
    names, includes = _declared[header]
    names = set(names)
    for include in includes:
        for base in (os.path.dirname(header), ROOT):
            candidate = os.path.normpath(os.path.join(base, include))
            if os.path.isfile(candidate):
                names |= declared_names(candidate, seen)
                break
    return names


def seen_names(path):
    names, seen = set(), set()
    try:
        lines = open(path, encoding='utf-8', errors='replace').read().split('\n')
    except OSError:
        return names
    for line in lines:
        include = INCLUDE.match(line)
        if not include:
            continue
        for base in (os.path.dirname(path), ROOT):
            candidate = os.path.normpath(os.path.join(base, include.group(1)))
            if os.path.isfile(candidate):
                names |= declared_names(candidate, seen)
                break
    return names


def groups(size, paths):
    """Two files clash when both define an internal name, or when one
    defines an internal name that a header the other includes declares
    (the inner name would hide the header's in the shared translation
    unit); two files that see the same header's names do not."""
    batches = []  # [defined, seen, count]
    for path in paths:
        defined, seen = internal_names(path), seen_names(path)
        for number, batch in enumerate(batches):
            if batch[2] < size and not (batch[0] & defined or batch[0] & seen or batch[1] & defined):
                batch[0] |= defined
                batch[1] |= seen
                batch[2] += 1
                break
        else:
            number = len(batches)
            batches.append([set(defined), set(seen), 1])
        print(number, path)


if __name__ == '__main__':
    if len(sys.argv) > 2 and sys.argv[1] == '--groups':
        groups(int(sys.argv[2]), sys.argv[3:])
    else:
        main(sys.argv[1:])
