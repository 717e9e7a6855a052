#!/usr/bin/env python3
"""Fails when a source file includes a folder that comes after its own.

The order is the numbered list under "## Folders in their order" in
docs/architecture.md; each item starts with the folder in backticks
(`settings/`, `stream/cache/` ...). A file belongs to the longest listed folder
its path starts with, and may include its own folder, folders listed before it
and `platform/`. tests/, fuzz/ and bench/ are not checked: they may use any
folder.
"""
import pathlib
import re
import sys

from source_checks import ROOT, report
ORDER_PAGE = ROOT / "docs" / "architecture.md"
SOURCES = (".h", ".hpp", ".cpp", ".cc")
UNCHECKED = ("tests", "fuzz", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+/[^"]*)"')


def read_order():
    order, inside = [], False
    for line in ORDER_PAGE.read_text(encoding="utf-8").splitlines():
        if line.startswith("## "):
            inside = line.strip() == "## Folders in their order"
            continue
        item = re.match(r"^\d+\.\s+`([a-z0-9_/]+/|[A-Za-z0-9_/]+\.cpp)`", line) if inside else None
        if item:
            order.append(item.group(1))
    return order


def unit_of(path, order):
    """The longest listed folder that holds the path, or None."""
    best = None
    for folder in order:
        if path.startswith(folder) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main():
    order = read_order()
    if "platform/" not in order or len(order) < 2:
        print(f"{ORDER_PAGE.relative_to(ROOT)}: no folder order under '## Folders in their order'")
        return 2
    rank = {folder: i for i, folder in enumerate(order)}
    top_folders = {p.name for p in ROOT.iterdir() if p.is_dir()}
    faults = []
    for source in sorted(ROOT.rglob("*")):
        if source.suffix not in SOURCES or not source.is_file():
            continue
        rel = source.relative_to(ROOT).as_posix()
        first = rel.split("/", 1)[0]
        if first in UNCHECKED or first.startswith("build") or first.startswith("."):
            continue
        own = unit_of(rel, order)
        if own is None:
            faults.append(f"{rel}: its folder is not in the order of docs/architecture.md")
            continue
        for number, line in enumerate(source.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target.split("/", 1)[0] not in top_folders:
                continue  # a library's own header folder, not one of ours
            used = unit_of(target, order)
            if used is None:
                faults.append(f"{rel}:{number}: includes {target}, whose folder is not in the order")
            elif used != "platform/" and rank[used] > rank[own]:
                faults.append(f"{rel}:{number}: {own} includes {target}, but {used} comes after it")
    return report("check_include_order", faults, "include(s) against the folder order")


if __name__ == "__main__":
    sys.exit(main())
