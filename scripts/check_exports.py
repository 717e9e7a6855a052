#!/usr/bin/env python3
"""Checks that a program exports every function the plug-in interface
declares: each QV_API name of the header must be a defined dynamic symbol of
the program (`nm -D`), under its C name or its decorated C++ name."""
import re
import subprocess
import sys


def declared(header):
    text = open(header, encoding="utf-8").read()
    names = set()
    for match in re.finditer(r"^\s*QV_API\s+[^;]*?([A-Za-z_][A-Za-z0-9_]*)\s*\(", text, re.M):
        names.add(match.group(1))
    return names


def exported(program):
    out = subprocess.run(["nm", "-D", "--defined-only", program], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.split()}


def main():
    if len(sys.argv) != 3:
        print("usage: check_exports.py PROGRAM HEADER", file=sys.stderr)
        return 2
    symbols = exported(sys.argv[1])
    missing = []
    for name in sorted(declared(sys.argv[2])):
        plain = name in symbols
        decorated = any(re.match(r"_Z%d%s" % (len(name), name), s) for s in symbols)
        if not plain and not decorated:
            missing.append(name)
    for name in missing:
        print("not exported:", name)
    print("%d names declared, %d missing" % (len(declared(sys.argv[2])), len(missing)))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
