#!/usr/bin/env python3
"""The record checks: the records of builder-made replays pass validate_records.py, the
validator rejects each kind of broken record, and bench/records.py, the reading the listing is
compared with, agrees with the tool's own single-replay runs.

Environment: VRELLIX_BINARY (the tool), MAKE_BATCH_REPLAYS, RECORDS_WORK_DIR (emptied first).
"""

import hashlib
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
RECORDS_PY = os.path.join(SOURCE, "bench", "records.py")
VALIDATOR_PY = os.path.join(HERE, "validate_records.py")
TOOL = os.environ.get("VRELLIX_BINARY", "")
WORK = os.environ.get("RECORDS_WORK_DIR", "")
BATCH_COUNT = 300


def load_validator():
    found = importlib.util.spec_from_file_location("validate_records", VALIDATOR_PY)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    with open(module.DEFAULT_SCHEMA, encoding="utf-8") as file:
        schema = json.load(file)
    return module, schema, module.jsonschema.validators.validator_for(schema)(schema)


def setUpModule():
    shutil.rmtree(WORK, ignore_errors=True)
    make = os.environ["MAKE_BATCH_REPLAYS"]
    subprocess.run([make, "--oddities", os.path.join(WORK, "odd")], check=True)
    subprocess.run([make, os.path.join(WORK, "batch"), str(BATCH_COUNT)], check=True)


def records_of(*paths):
    run = subprocess.run([sys.executable, RECORDS_PY, *paths], capture_output=True, check=False)
    return run.returncode, run.stdout


def dump(record):
    return (json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n").encode()


class RecordsPassTheSchema(unittest.TestCase):
    def test_batch_and_oddities_with_a_missing_file(self):
        code, out = records_of(os.path.join(WORK, "odd"), os.path.join(WORK, "batch"),
                               os.path.join(WORK, "no-such.rpl"))
        self.assertEqual(code, 1)  # the cut-short and the missing ones
        lines = out.splitlines(keepends=True)
        self.assertEqual(len(lines), 11 + BATCH_COUNT + 1)
        run = subprocess.run([sys.executable, VALIDATOR_PY], input=out, capture_output=True,
                             check=False)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        last = json.loads(lines[-1])
        self.assertEqual(last["error"]["number"], 2)


# Each row breaks a good record in one way the listing could get wrong.
def without(name):
    return lambda record: {k: v for k, v in record.items() if k != name}


def swapped(first, second):
    def swap(record):
        names = list(record)
        i, j = names.index(first), names.index(second)
        names[i], names[j] = names[j], names[i]
        return {name: record[name] for name in names}
    return swap


def changed(**fields):
    return lambda record: {**record, **fields}


def in_player(**fields):
    return lambda record: {**record, "player": {**record["player"], **fields}}


BROKEN_OK_RECORDS = [
    ("time missing from a whole replay", without("time")),
    ("track_sha256 missing from a whole replay", without("track_sha256")),
    ("opponent missing instead of null", without("opponent")),
    ("an error on a whole replay", changed(error={"number": 100, "text": "Replay is cut short"})),
    ("upper-case hex", lambda r: {**r, "sha256": r["sha256"].upper()}),
    ("a digest one digit short", lambda r: {**r, "sha256": r["sha256"][1:]}),
    ("the time with its finished mark", lambda r: {**r, "time": r["time"] + " (finished)"}),
    ("a time without hundredths", changed(time="03:35")),
    ("layout 25", changed(layout=25)),
    ("frames above 16 bits", changed(frames=65536)),
    ("hundredths as text", lambda r: {**r, "hundredths": str(r["hundredths"])}),
    ("an unknown field", changed(speed=3)),
    ("a car identifier of three characters", in_player(car_id="FGT")),
    ("an opponent's number in the player", in_player(number=1)),
    ("a track name with U+0000", changed(track="A\0B")),
    ("fields out of order", swapped("size", "sha256")),
    ("the player's fields out of order", lambda r: {**r, "player": dict(
        reversed(list(r["player"].items())))}),
    ("no duplicate_of", without("duplicate_of")),
    ("no warnings", without("warnings")),
    ("warnings before duplicate_of", swapped("duplicate_of", "warnings")),
    ("a warning code not in the list", changed(warnings=[{"code": "odd", "text": "odd"}])),
    ("a warning without its text", changed(warnings=[{"code": "size"}])),
    ("warnings out of the order of their codes", changed(warnings=[
        {"code": "few-frames", "text": "19 frames"}, {"code": "size", "text": "1 byte more"}])),
    ("a warning's text before its code", changed(warnings=[{"text": "19 frames",
                                                            "code": "few-frames"}])),
    ("a warning given twice", changed(warnings=[{"code": "size", "text": "1 byte more"}] * 2)),
    ("an official track without same_track", changed(official="ALPS")),
    ("an official track that is not the same track", changed(same_track=False, official="ALPS")),
    ("same_track without official", changed(same_track=True)),
    ("no frames_sha256", without("frames_sha256")),
    ("no same_frames_as", without("same_frames_as")),
    ("frames_sha256 in upper case", lambda r: {**r, "frames_sha256": r["frames_sha256"].upper()}),
    ("the frames' digest before the warnings", swapped("warnings", "frames_sha256")),
    ("same_frames_as before frames_sha256", swapped("frames_sha256", "same_frames_as")),
    ("the same frames as another without a digest of its own",
     changed(frames_sha256=None, same_frames_as="a.rpl")),
]


class ValidatorRejectsBrokenRecords(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.module, cls.schema, cls.validator = load_validator()
        _, out = records_of(os.path.join(WORK, "odd"))
        cls.records = {os.path.basename(r["file"]): r for r in map(json.loads, out.splitlines())}

    def problems(self, line):
        return self.module.check_line(self.validator, self.schema, line)

    def test_good_records_pass(self):
        for name, record in self.records.items():
            with self.subTest(name):
                self.assertEqual(self.problems(dump(record)), [])

    def test_each_break_of_a_whole_record_is_found(self):
        good = self.records["finished.rpl"]
        for name, breaking in BROKEN_OK_RECORDS:
            with self.subTest(name):
                self.assertNotEqual(self.problems(dump(breaking(good))), [])

    def test_each_break_of_a_failed_record_is_found(self):
        failed = self.records["cut-in-tail.rpl"]  # header and block, no finish decision
        rows = [
            ("ok without an error", without("error")),
            ("a time without the finish test", changed(finished=False, time="00:01.00")),
            ("frames without the rest of the header", without("player")),
            ("a size without its digest", without("sha256")),
            ("an error without its text", changed(error={"number": 100})),
            ("a copy of a replay not read whole", changed(duplicate_of="a.rpl")),
            ("the frames' digest of a replay not read whole", changed(frames_sha256="0" * 64)),
            ("a warning of a replay not read whole",
             changed(warnings=[{"code": "size", "text": "1 byte more"}])),
        ]
        for name, breaking in rows:
            with self.subTest(name):
                self.assertNotEqual(self.problems(dump(breaking(failed))), [])

    def test_a_digest_of_the_frames_exactly_when_they_are_all_there(self):
        whole, cut = self.records["finished.rpl"], self.records["cut-in-tail-moving.rpl"]
        self.assertTrue(cut["ok"])  # decided by a moving frame before its end
        self.assertIsNone(cut["frames_sha256"])
        self.assertEqual(self.problems(dump(cut)), [])
        rows = [
            ("no digest of a replay that holds its frames", {**whole, "frames_sha256": None}),
            ("a digest of one that ends inside them", {**cut, "frames_sha256": "0" * 64}),
        ]
        for name, broken in rows:
            with self.subTest(name):
                self.assertNotEqual(self.problems(dump(broken)), [])

    def test_bytes_not_as_the_tool_writes_them(self):
        line = dump(self.records["hostile.rpl"])
        rows = [
            ("spaces after the separators", line.replace(b'","', b'", "')),
            ("CRLF", line[:-1] + b"\r\n"),
            ("no line end", line[:-1]),
            ("a glyph as \\u escape", line.replace("←".encode(), b"\\u2190")),
            ("a cut UTF-8 sequence", line.replace("←".encode(), "←".encode()[:2])),
            ("a raw control byte", line.replace("←".encode(), b"\x1b")),
            ("a field given twice", line.replace(b'"ok":true', b'"ok":true,"ok":true')),
        ]
        for name, broken in rows:
            with self.subTest(name):
                self.assertNotEqual(broken, line)
                self.assertNotEqual(self.problems(broken), [])


class RecordsAgreeWithTheTool(unittest.TestCase):
    """Each replay's record says what a single-replay run of it shows and ends with."""

    def single_run(self, replay, *words, cwd=None):
        # A session of its own: no controlling terminal, so the tool draws on standard error.
        return subprocess.run([TOOL, replay, *words], capture_output=True, check=False,
                              start_new_session=True, stdin=subprocess.DEVNULL, cwd=cwd)

    def test_exit_code_time_and_track_block(self):
        # The run saves the track, so that it reads the block too, as the record's ok says.
        replays = sorted(os.path.join(WORK, "odd", name) for name in os.listdir(
            os.path.join(WORK, "odd")))
        replays += [os.path.join(WORK, "batch", "000", f"race-{i:06d}.{'RPL' if i == 0 else 'rpl'}")
                    for i in range(0, 100, 9)]
        _, out = records_of(*replays)
        track_dir = os.path.join(WORK, "tracks")
        os.makedirs(track_dir, exist_ok=True)
        for record in map(json.loads, out.splitlines()):
            with self.subTest(record["file"]):
                track = os.path.join(track_dir, "t.trk")
                if os.path.exists(track):
                    os.remove(track)
                run = self.single_run(record["file"], "-t", "-tn", track)
                self.assertEqual(run.returncode, record["error"]["number"] if "error" in record
                                 else 0)
                shown = re.search(rb"Time +: ([^\r\n]*)", run.stderr)
                if "time" in record:
                    mark = " (finished)" if record["finished"] else ""
                    self.assertEqual(shown.group(1).decode(), record["time"] + mark)
                if record["ok"]:  # a failed run saves no track
                    with open(track, "rb") as file:
                        self.assertEqual(hashlib.sha256(file.read()).hexdigest(),
                                         record["track_sha256"])
                if "sha256" in record:
                    with open(record["file"], "rb") as file:
                        self.assertEqual(hashlib.sha256(file.read()).hexdigest(),
                                         record["sha256"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
