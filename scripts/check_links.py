#!/usr/bin/env python3
"""Fails when a relative link of the README or of docs/ leads nowhere.

Every [text](target) and ![alt](target) outside code is checked: the target
must be a file or folder of the repository, and a #fragment must name a
heading of the Markdown page it points to (GitHub's heading anchors).
Addresses with a scheme (https:, mailto: ...) are not followed.
"""
import pathlib
import re
import sys

from source_checks import ROOT, report
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
FENCE = re.compile(r"^\s*(```|~~~)")
INLINE_CODE = re.compile(r"`[^`]*`")


def pages():
    yield ROOT / "README.md"
    yield from sorted((ROOT / "docs").rglob("*.md"))


def prose_lines(text):
    """The lines outside fenced code, with inline code removed."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, INLINE_CODE.sub("", line)


def anchors(page):
    """The anchors GitHub gives the headings of a Markdown page."""
    found, seen, fenced = set(), {}, False
    for line in page.read_text(encoding="utf-8").splitlines():
        if FENCE.match(line):
            fenced = not fenced
        heading = None if fenced else re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not heading:
            continue
        slug = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def main():
    faults = []
    for page in pages():
        if not page.exists():
            continue
        text = page.read_text(encoding="utf-8")
        for number, line in prose_lines(text):
            for match in LINK.finditer(line):
                target = match.group(1)
                if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):
                    continue
                path_part, _, fragment = target.partition("#")
                where = f"{page.relative_to(ROOT)}:{number}"
                resolved = (page.parent / path_part).resolve() if path_part else page
                if ROOT not in resolved.parents and resolved != ROOT:
                    faults.append(f"{where}: {target} leads out of the repository")
                    continue
                if not resolved.exists():
                    faults.append(f"{where}: {target} does not exist")
                    continue
                if fragment and resolved.suffix == ".md" and fragment not in anchors(resolved):
                    faults.append(f"{where}: {target}: no heading with the anchor #{fragment}")
    return report("check_links", faults, "broken link(s)")


if __name__ == "__main__":
    sys.exit(main())
