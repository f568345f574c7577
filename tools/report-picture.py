#!/usr/bin/env python3
"""Draws the coloured report of the demo replay as an SVG picture (docs/report.svg).

The tool runs in a detached tmux session of a fixed size, so that it draws on a real terminal
(the pane is its controlling terminal); the pane is captured with its colours and the
SGR-coloured text becomes one SVG text run per colour. The picture depends on nothing but the
cells of the pane, so the same report always gives the same file.

    tools/report-picture.py [--tool build/release/vrellix] [--replay build/release/demo.rpl]
                            [--output docs/report.svg]

Fails, and writes nothing, when the report cannot be drawn or captured.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from xml.sax.saxutils import escape as escape_xml

COLUMNS, ROWS = 80, 24
COMMAND_SHOWN = "vrellix demo"  # run in a folder holding demo.rpl, as a user would type it

DEFAULT_FOREGROUND = "#d0d0d0"
BACKGROUND = "#101010"
# The terminal colours the tool draws with: the 16-colour PC palette, SGR 30-37 and 90-97.
SGR_FOREGROUNDS = {
    30: "#000000", 31: "#aa0000", 32: "#00aa00", 33: "#aa5500",
    34: "#0000aa", 35: "#aa00aa", 36: "#00aaaa", 37: "#aaaaaa",
    90: "#555555", 91: "#ff5555", 92: "#55ff55", 93: "#ffff55",
    94: "#5555ff", 95: "#ff55ff", 96: "#55ffff", 97: "#ffffff",
}

FONT_SIZE = 14
CELL_WIDTH = 8.4  # a monospace cell is 0.6 em wide
LINE_HEIGHT = 18
PADDING = 14

ESCAPE = re.compile(r"\x1b\[([0-9;]*)([A-Za-z])")


class PictureError(Exception):
    pass


def tmux(socket, *arguments, **options):
    configuration = os.path.join(os.path.dirname(socket), "tmux.conf")
    return subprocess.run(["tmux", "-u", "-f", configuration, "-S", socket, *arguments],
                          check=True, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          **options)


def capture_report(tool, replay):
    """Runs the tool on the replay in a tmux pane; returns the pane's text with its SGR codes."""
    if shutil.which("tmux") is None:
        raise PictureError("tmux is not installed")
    with tempfile.TemporaryDirectory(prefix="vrellix-picture-") as folder:
        shutil.copyfile(replay, os.path.join(folder, "demo.rpl"))
        socket = os.path.join(folder, "tmux.socket")
        # Nothing of the user's tmux set-up, and a known shell for the pane.
        Path(folder, "tmux.conf").write_text("set -g default-shell /bin/sh\n")
        status = os.path.join(folder, "status")
        script = (f"printf '$ %s\\r\\n' {shlex.quote(COMMAND_SHOWN)}; "
                  f"{shlex.quote(str(tool))} demo; echo $? > {shlex.quote(status)}; "
                  "tmux wait-for -S report-drawn; sleep 600")
        tmux(socket, "new-session", "-d", "-s", "picture", "-c", folder,
             "-x", str(COLUMNS), "-y", str(ROWS), script)
        try:
            tmux(socket, "wait-for", "report-drawn", timeout=30)
            pane = tmux(socket, "capture-pane", "-e", "-p", "-t", "picture").stdout
        except subprocess.TimeoutExpired as expired:
            raise PictureError("the report did not finish within 30 seconds") from expired
        finally:
            subprocess.run(["tmux", "-S", socket, "kill-server"], stdin=subprocess.DEVNULL,
                           capture_output=True, check=False)
        exit_status = Path(status).read_text().strip()
    if exit_status != "0":
        raise PictureError(f"vrellix exited with status {exit_status}:\n{pane}")
    return pane


def coloured_cells(pane):
    """The pane as lines of (character, colour) cells, without trailing blank lines."""
    colour = DEFAULT_FOREGROUND
    lines = []
    for text in pane.split("\n"):
        cells = []
        position = 0
        for escape in ESCAPE.finditer(text):
            cells += [(character, colour) for character in text[position:escape.start()]]
            position = escape.end()
            if escape.group(2) == "m":
                colour = apply_sgr(colour, escape.group(1))
        cells += [(character, colour) for character in text[position:]]
        while cells and cells[-1][0] == " ":
            cells.pop()
        lines.append(cells)
    while lines and not lines[-1]:
        lines.pop()
    return lines


def apply_sgr(colour, parameters):
    codes = [int(code) if code else 0 for code in parameters.split(";")]
    for code in codes:
        if code in (0, 39):
            colour = DEFAULT_FOREGROUND
        elif code in SGR_FOREGROUNDS:
            colour = SGR_FOREGROUNDS[code]
    return colour


def svg_picture(lines):
    columns = max(len(cells) for cells in lines)
    width = 2 * PADDING + columns * CELL_WIDTH
    height = 2 * PADDING + len(lines) * LINE_HEIGHT
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width:.0f}" height="{height:.0f}" '
        f'viewBox="0 0 {width:.0f} {height:.0f}" role="img">',
        "<title>The report vrellix draws for the demo replay</title>",
        f'<rect width="100%" height="100%" rx="6" fill="{BACKGROUND}"/>',
        f'<g font-family="DejaVu Sans Mono, Menlo, Consolas, monospace" '
        f'font-size="{FONT_SIZE}" xml:space="preserve">',
    ]
    for row, cells in enumerate(lines):
        baseline = PADDING + row * LINE_HEIGHT + FONT_SIZE
        column = 0
        while column < len(cells):
            colour = cells[column][1]
            end = column
            while end < len(cells) and cells[end][1] == colour:
                end += 1
            text = "".join(character for character, _ in cells[column:end])
            if text.strip():
                x = PADDING + column * CELL_WIDTH
                out.append(f'<text x="{x:.1f}" y="{baseline}" fill="{colour}">'
                           f"{escape_xml(text)}</text>")
            column = end
    out += ["</g>", "</svg>", ""]
    return "\n".join(out)


def main():
    top = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=top / "build/release/vrellix", type=Path)
    parser.add_argument("--replay", default=top / "build/release/demo.rpl", type=Path)
    parser.add_argument("--output", default=top / "docs/report.svg", type=Path)
    arguments = parser.parse_args()
    try:
        for needed in (arguments.tool, arguments.replay):
            if not needed.is_file():
                raise PictureError(f"{needed} does not exist; build the release first")
        pane = capture_report(arguments.tool.resolve(), arguments.replay)
        lines = coloured_cells(pane)
        drawn = "".join(character for cells in lines for character, _ in cells)
        if "Track name" not in drawn or not any(
                colour != DEFAULT_FOREGROUND for cells in lines for _, colour in cells):
            raise PictureError(f"the pane holds no coloured report:\n{pane}")
    except (PictureError, subprocess.CalledProcessError, OSError) as error:
        detail = getattr(error, "stderr", None) or ""
        sys.exit(f"report-picture: {error}\n{detail}".rstrip())
    arguments.output.write_text(svg_picture(lines), encoding="utf-8")
    print(f"report-picture: wrote {arguments.output}")


if __name__ == "__main__":
    main()
