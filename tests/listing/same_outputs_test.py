#!/usr/bin/env python3
"""The listing's outputs, byte for byte, against the digests of tests/data/listing-outputs.txt:
every format (JSON Lines, CSV, the table, the page, the workbook's parts) of a plain listing, a
sorted one and the leaderboards, over replays of the project's generators (records like real
ones, the odd and broken ones, a competition with archives), at --jobs=1 and --jobs=8. A change
that is meant to change an output updates the digests (--update) in the same commit, so that
every change of an output is one that somebody chose; any other change of the code leaves them
as they are.

Environment: VRELLIX_BINARY, MAKE_BATCH_REPLAYS, MAKE_COMPETITION, OUTPUTS_WORK_DIR (emptied
first).
    same_outputs_test.py            compare
    same_outputs_test.py --update   write the digests of today's outputs
"""

import hashlib
import io
import os
import shutil
import subprocess
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
DIGESTS = os.path.join(HERE, "..", "data", "listing-outputs.txt")
TOOL = os.environ.get("VRELLIX_BINARY", "")
WORK = os.environ.get("OUTPUTS_WORK_DIR", "")
FIXED_TIME = (2026, 5, 1, 12, 0, 0)  # every archive member's time, so that archives are the same

FORMATS = {  # a format's name in the digests: the words that ask for it
    "json": ["--json"],
    "csv": ["--csv"],
    "table": ["--table"],
    "html": ["--html", "--title=Outputs"],
    "markdown": ["--markdown"],
    "bbcode": ["--bbcode"],
}

RUNS = {  # a run's name in the digests: its words before the format and the operands
    "plain": [],
    "sorted-by-time": ["--sort=time"],
    "official": ["--track=competition/official"],
    "boards": ["--leaderboard", "--driver=folder", "--track=competition/official"],
    "boards-every-track": ["--leaderboard", "--driver=folder", "--track=competition/official",
                           "--all-tracks", "--per=car"],
    "boards-by-file": ["--leaderboard", "--driver=file"],
    "boards-by-pattern": ["--leaderboard", "--driver=/entries/([^/]+)/", "--per=gear"],
    "boards-top": ["--leaderboard", "--driver=folder", "--top=2"],
}
OPERANDS = ["batch", "odd", "competition/entries", "archives"]


def make_corpus():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    make = os.environ["MAKE_BATCH_REPLAYS"]
    subprocess.run([make, os.path.join(WORK, "batch"), "150"], check=True, capture_output=True)
    subprocess.run([make, "--oddities", os.path.join(WORK, "odd")], check=True,
                   capture_output=True)
    subprocess.run([os.environ["MAKE_COMPETITION"], os.path.join(WORK, "competition")],
                   check=True, capture_output=True)
    # Archives of some of the competition's replays: a zip with a folder inside, a plain tar.
    entries = os.path.join(WORK, "competition", "entries")
    chosen = sorted(os.path.join(folder, name) for folder, _, names in os.walk(entries)
                    for name in names if name.endswith(".rpl"))[::7]
    os.makedirs(os.path.join(WORK, "archives", "zara"))
    with zipfile.ZipFile(os.path.join(WORK, "archives", "zara", "runs.zip"), "w",
                         zipfile.ZIP_DEFLATED) as archive:
        for number, path in enumerate(chosen):
            info = zipfile.ZipInfo(f"season/run-{number}.rpl", FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as file:
                archive.writestr(info, file.read())
    with tarfile.open(os.path.join(WORK, "archives", "more.tar"), "w",
                      format=tarfile.USTAR_FORMAT) as archive:
        for number, path in enumerate(reversed(chosen)):
            with open(path, "rb") as file:
                data = file.read()
            info = tarfile.TarInfo(f"late-{number}.rpl")
            info.size, info.mtime, info.mode = len(data), 1777636800, 0o644
            archive.addfile(info, io.BytesIO(data))


def run(words):
    done = subprocess.run([TOOL, *words], capture_output=True, cwd=WORK, check=False,
                          stdin=subprocess.DEVNULL, timeout=300)
    if done.returncode not in (0, 1):
        sys.exit(f"vrellix {' '.join(words)}: exit {done.returncode}: {done.stderr.decode()}")
    return done


def workbook_parts(path):
    """The workbook's parts, each by its name, but for the time it was made (in the zip's
    entries and in docProps/core.xml)."""
    with zipfile.ZipFile(path) as workbook:
        return b"".join(name.encode() + b"\0" + workbook.read(name) + b"\0"
                        for name in sorted(workbook.namelist()) if name != "docProps/core.xml")


def outputs(jobs):
    """Every output of every run at this number of workers: name -> bytes."""
    made = {}
    for run_name, words in RUNS.items():
        for format_name, format_words in FORMATS.items():
            done = run([*words, *format_words, f"--jobs={jobs}", *OPERANDS])
            made[f"{run_name}.{format_name}"] = done.stdout
            made[f"{run_name}.{format_name}.stderr"] = done.stderr
            made[f"{run_name}.{format_name}.exit"] = str(done.returncode).encode()
        workbook = os.path.join(WORK, f"{run_name}-{jobs}.xlsx")
        run([*words, f"--xlsx={workbook}", f"--jobs={jobs}", *OPERANDS])
        made[f"{run_name}.xlsx"] = workbook_parts(workbook)
    saved = os.path.join(WORK, "tracks")  # the same name for every run: records name it
    shutil.rmtree(saved, ignore_errors=True)
    done = run(["--json", "--save-tracks=tracks", f"--jobs={jobs}", *OPERANDS])
    made["saved-tracks.json"] = done.stdout
    made["saved-tracks.files"] = b"".join(
        name.encode() + b"\0" + open(os.path.join(saved, name), "rb").read()
        for name in sorted(os.listdir(saved)))
    return made


def digest_lines(made):
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n"
                   for name, data in sorted(made.items()))


def main():
    update = sys.argv[1:] == ["--update"]
    make_corpus()
    one, eight = outputs(1), outputs(8)
    differ = sorted(name for name in one if one[name] != eight[name])
    if differ:
        sys.exit("--jobs=1 and --jobs=8 give other bytes for: " + ", ".join(differ))
    lines = digest_lines(one)
    if update:
        with open(DIGESTS, "w", encoding="utf-8") as file:
            file.write(lines)
        print(f"wrote {len(one)} digests into {os.path.relpath(DIGESTS)}")
        return
    with open(DIGESTS, encoding="utf-8") as file:
        expected = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in file)
    actual = dict(reversed(line.split("  ", 1)) for line in lines.splitlines())
    changed = sorted(name for name in expected.keys() | actual.keys()
                     if expected.get(name) != actual.get(name))
    if changed:
        kept = os.path.join(WORK, "outputs")
        os.makedirs(kept, exist_ok=True)
        for name, data in one.items():
            with open(os.path.join(kept, name), "wb") as file:
                file.write(data)
        sys.exit(f"outputs that are no longer what they were (today's are in {kept}; "
                 f"run with --update if the change is meant):\n  " + "\n  ".join(changed))
    print(f"{len(actual)} outputs as they were, the same at --jobs=1 and --jobs=8")


if __name__ == "__main__":
    main()
