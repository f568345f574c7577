#!/usr/bin/env python3
"""Every link and image of the documents leads somewhere: README.md, CHANGELOG.md and docs/*.md,
each rendered by cmark-gfm (the Markdown that GitHub renders), so that what counts as a link is
what a reader can click, never a link-like text in code. A relative target must be a file or
folder of the source tree (and not outside it), a `#anchor` must be a heading of its target by
GitHub's rule, and a web address must at least be well formed: the tests use no network, so
whether it answers is not checked here.

Usage: links_test.py [unittest options]; env: CMARK_GFM (the renderer, default cmark-gfm on the
PATH), VRELLIX_SOURCE_DIR (default: the tree this file is in).
"""
import html.parser
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

SOURCE_DIR = pathlib.Path(os.environ.get("VRELLIX_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
CMARK_GFM = os.environ.get("CMARK_GFM", "cmark-gfm")
HOST = re.compile(r"[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+")


def documents(root):
    """The documents whose links are checked, as paths inside root."""
    return [root / "README.md", root / "CHANGELOG.md"] + sorted((root / "docs").glob("*.md"))


def render(path):
    """The document as GitHub renders it: HTML, each block with the lines it came from."""
    return subprocess.run([CMARK_GFM, "--sourcepos", "--extension", "table", "--extension", "autolink",
                           "--extension", "strikethrough", str(path)],
                          check=True, capture_output=True, text=True, encoding="utf-8").stdout


class RenderedDocument(html.parser.HTMLParser):
    """Collects the links and images (with the line of their block) and the headings' texts."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links = []  # (line, what, target)
        self.headings = []
        self._line = 0
        self._heading = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "data-sourcepos" in attrs:
            self._line = int(attrs["data-sourcepos"].split(":", 1)[0])
        if tag == "a" and "href" in attrs:
            self.links.append((self._line, "link", attrs["href"]))
        elif tag == "img" and "src" in attrs:
            self.links.append((self._line, "image", attrs["src"]))
        elif re.fullmatch(r"h[1-6]", tag):
            self._heading = []

    def handle_endtag(self, tag):
        if re.fullmatch(r"h[1-6]", tag) and self._heading is not None:
            self.headings.append("".join(self._heading))
            self._heading = None

    def handle_data(self, data):
        if self._heading is not None:
            self._heading.append(data)


def anchors(headings):
    """GitHub's anchors of headings: the text in lower case, punctuation dropped, each space a
    '-'; a heading met again gets -1, -2, ... after its anchor."""
    seen, result = {}, set()
    for text in headings:
        slug = re.sub(r"[^\w\- ]", "", text.strip().lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def parse(path):
    document = RenderedDocument()
    document.feed(render(path))
    document.close()
    return document


def problems(path, root):
    """What is wrong with the links of the document at path, each as FILE:LINE: what."""
    root = root.resolve()
    document = parse(path)
    found = []
    headings_of = {path.resolve(): anchors(document.headings)}
    for line, what, target in document.links:
        where = f"{path.relative_to(root)}:{line}: {what} {target}"
        address = urllib.parse.urlsplit(target)
        if address.scheme in ("http", "https"):
            host = address.hostname or ""
            if not HOST.fullmatch(host) or re.search(r"\s", target):
                found.append(f"{where}: not a well-formed web address")
            continue
        if address.scheme == "mailto":
            if "@" not in address.path:
                found.append(f"{where}: not a mail address")
            continue
        if address.scheme or address.netloc:
            found.append(f"{where}: neither a web address nor a relative path")
            continue
        if address.path.startswith("/"):
            found.append(f"{where}: an absolute path, which leads nowhere once installed")
            continue
        # A bare #anchor is one of the document itself.
        file = (path.parent / urllib.parse.unquote(address.path)).resolve() if address.path else path.resolve()
        if file != root and root not in file.parents:
            found.append(f"{where}: leads out of the source tree")
            continue
        if not file.exists():
            found.append(f"{where}: no such file")
            continue
        if address.fragment:
            if file.suffix != ".md":
                found.append(f"{where}: an anchor into a file that is no Markdown document")
                continue
            if file not in headings_of:
                headings_of[file] = anchors(parse(file).headings)
            if urllib.parse.unquote(address.fragment) not in headings_of[file]:
                found.append(f"{where}: {file.relative_to(root)} has no heading of that anchor")
    return found, document.links


class TheDocuments(unittest.TestCase):
    def test_every_link_leads_somewhere(self):
        broken = []
        for path in documents(SOURCE_DIR):
            found, links = problems(path, SOURCE_DIR)
            broken += found
            if path.name == "README.md":
                self.assertTrue(links, "no link found in README.md: is the renderer working?")
        self.assertEqual(broken, [], "\n" + "\n".join(broken))


class TheCheck(unittest.TestCase):
    """The check itself, on a small tree: each case is the text of a document beside the others,
    and the problem it must report (None: the link is good)."""

    OTHER = "## Second\n\ntext\n\n## Second\n\n## `--json=FILE`: outputs, step 1\n\n## Ångström's folder\n"
    CASES = [
        ("[a](other.md)", None),
        ("[a](missing.md)", "no such file"),
        ("![a picture](picture.png)", None),
        ("![a picture](missing.png)", "no such file"),
        ("[a](sub/)", None),
        ("[a](../outside.md)", "leads out of the source tree"),
        ("[a](/etc/passwd)", "an absolute path"),
        ("## Own heading\n\n[a](#own-heading)", None),
        ("[a](#nowhere)", "has no heading of that anchor"),
        ("[a](other.md#second)", None),
        ("[a](other.md#second-1)", None),
        ("[a](other.md#second-2)", "has no heading of that anchor"),
        ("[a](other.md#--jsonfile-outputs-step-1)", None),
        ("[a](other.md#ångströms-folder)", None),
        ("[a](other.md#%C3%A5ngstr%C3%B6ms-folder)", None),
        ("[a](other.md#Second)", "has no heading of that anchor"),
        ("[a](picture.png#top)", "no Markdown document"),
        ("[the\nset-up](other.md#nowhere)", "has no heading of that anchor"),
        ("```\n# not a heading\n```\n\n[a](#not-a-heading)", "has no heading of that anchor"),
        ("`[a](missing.md)` in code, and in a block:\n\n```\n[a](missing.md)\n```", None),
        ("| a | b |\n|---|---|\n| [a](missing.md) | b |", "no such file"),
        ("[a](https://example.org/path?q=1#x)", None),
        ("[a](https://-example.org/)", "not a well-formed web address"),
        ("[a](http:example.org)", "not a well-formed web address"),
        ("[a](ftp://example.org/)", "neither a web address nor a relative path"),
        ("see https://example.org/ as it is", None),
    ]

    def test_each_case(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = pathlib.Path(scratch) / "tree"
            (root / "sub").mkdir(parents=True)
            (root / "other.md").write_text(self.OTHER, encoding="utf-8")
            (root / "picture.png").write_bytes(b"\x89PNG")
            for text, expected in self.CASES:
                with self.subTest(text=text):
                    path = root / "doc.md"
                    path.write_text(text + "\n", encoding="utf-8")
                    found, links = problems(path, root)
                    self.assertTrue(links or "`" in text, f"no link found in {text!r}")
                    if expected is None:
                        self.assertEqual(found, [])
                    else:
                        self.assertEqual(len(found), 1, found)
                        self.assertIn(expected, found[0])
                        self.assertRegex(found[0], r"^doc\.md:\d+: ")


if __name__ == "__main__":
    unittest.main(argv=sys.argv)
