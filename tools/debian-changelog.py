#!/usr/bin/env python3
"""Writes the Debian changelog of the package from CHANGELOG.md (Keep a Changelog form).

    tools/debian-changelog.py CHANGELOG.md VERSION "NAME <ADDRESS>" OUTPUT

Each released section "## [X.Y] - YYYY-MM-DD" becomes one entry, newest first, dated at midnight
UTC of its day, so the output depends on nothing but the file. The "Unreleased" section is no
release and is left out. The newest release must be VERSION, the version of the build: a version
raised without its section in CHANGELOG.md fails the build.
"""

import datetime
import re
import sys
import textwrap

RELEASE = re.compile(r"^## \[(?P<version>[^\]]+)\](?: - (?P<date>\d{4}-\d{2}-\d{2}))?\s*$")
HEADING = re.compile(r"^### (?P<title>.+?)\s*$")
ITEM = re.compile(r"^[-*] (?P<text>.*)$")


def plain(text):
    """Markdown inline markup as plain text: links by their words, code without backticks."""
    text = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", text)
    return text.replace("`", "")


def releases(lines):
    """(version, date, [(heading, [item, ...]), ...]) for each released section, in file order."""
    found = []
    groups = None
    for number, line in enumerate(lines, 1):
        release = RELEASE.match(line)
        if release:
            if release["version"].lower() == "unreleased":
                groups = None
                continue
            if not release["date"]:
                sys.exit(f"CHANGELOG.md:{number}: release {release['version']} has no date")
            groups = []
            found.append((release["version"], release["date"], groups))
        elif groups is None:
            continue
        elif heading := HEADING.match(line):
            groups.append((heading["title"], []))
        elif item := ITEM.match(line):
            if not groups:
                sys.exit(f"CHANGELOG.md:{number}: an item outside a ### group")
            groups[-1][1].append(item["text"].strip())
        elif line.startswith("  ") and line.strip() and groups and groups[-1][1]:
            groups[-1][1][-1] += " " + line.strip()  # an item continued on the next line
        elif line.startswith("## "):
            groups = None  # a section that is no release, such as link references
    return found


def entry(package, version, date, groups, maintainer):
    day = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    out = [f"{package} ({version}) unstable; urgency=medium", ""]
    for title, items in groups:
        for item in items:
            out += textwrap.wrap(f"{title}: {plain(item)}", width=79, initial_indent="  * ",
                                 subsequent_indent="    ", break_on_hyphens=False)
    out += ["", f" -- {maintainer}  {day.strftime('%a, %d %b %Y %H:%M:%S +0000')}", ""]
    return out


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    source, version, maintainer, output = sys.argv[1:]
    with open(source, encoding="utf-8") as changelog:
        found = releases(changelog.read().splitlines())
    if not found or found[0][0] != version:
        newest = found[0][0] if found else "none"
        sys.exit(f"{source}: the newest release is {newest}, the build is version {version}")
    lines = []
    for release_version, date, groups in found:
        lines += entry("vrellix", release_version, date, groups, maintainer)
    with open(output, "w", encoding="utf-8") as debian:
        debian.write("\n".join(lines[:-1]) + "\n")


if __name__ == "__main__":
    main()
