#!/usr/bin/env python3
"""Checks JSON Lines records of vrellix against docs/record.schema.json (with --leaderboard, the
lines of a leaderboard against docs/leaderboard.schema.json, whose "record" is such a record),
and that each line is written as the tool writes it: compact, UTF-8, fields in the schema's
order, warnings in the order of their codes, a digest of the frames exactly for a replay read
whole that holds them all. Prints one message per bad record and exits 1 when
there is any; exits 0 when all are good (and there is at least one, unless --allow-empty).

    validate_records.py [--schema FILE] [--leaderboard] [--allow-empty] [RECORDS.jsonl]
                                                                     (standard input without)
"""

import argparse
import base64
import json
import os
import re
import sys

import jsonschema

# Written as \u escapes though JSON allows them as they stand: DEL, the C1 controls, the
# bidirectional controls and the line and paragraph separators.
SHOWN_AS_ESCAPES = re.compile("[\x7f-\x9f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069]")
DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")
DEFAULT_SCHEMA = os.path.join(DOCS, "record.schema.json")
LEADERBOARD_SCHEMA = os.path.join(DOCS, "leaderboard.schema.json")


def resolve(schema, node):
    reference = node.get("$ref", "")
    if not reference.startswith("#/"):
        return None
    for part in reference[2:].split("/"):
        schema = schema[part]
    return schema


def field_order(schema, node):
    """The names an object may hold, in order: its own properties, then those of its $ref."""
    names = list(node.get("properties", {}))
    referred = resolve(schema, node)
    if referred is not None:
        names += field_order(schema, referred)
    return names


def object_schema(node):
    """The object branch of a property that may also be null."""
    for branch in node.get("oneOf", [node]):
        if branch.get("type") == "object" or "$ref" in branch:
            return branch
    return None


def order_problems(schema, node, pairs, where):
    """Keys out of the schema's order or given twice, in the object and in those it holds."""
    problems = []
    names = [name for name, _ in pairs]
    if len(set(names)) != len(names):
        problems.append(f"{where}: a field given twice: {names}")
    order = field_order(schema, node)
    known = [name for name in names if name in order]
    if known != sorted(known, key=order.index):
        problems.append(f"{where}: fields out of order: {names}")
    properties = {}
    properties.update(node.get("properties", {}))
    referred = resolve(schema, node)
    if referred is not None:
        properties.update(referred.get("properties", {}))
    for name, value in pairs:
        node_of_name = properties.get(name, {})
        inner = object_schema(node_of_name)
        if isinstance(value, Pairs) and inner is not None:
            problems += order_problems(schema, inner, value, f"{where}.{name}")
        items = resolve(schema, node_of_name.get("items", {}))
        if isinstance(value, list) and items is not None:
            for number, item in enumerate(value):
                if isinstance(item, Pairs):
                    problems += order_problems(schema, items, item, f"{where}.{name}[{number}]")
    return problems


def name_bytes_problems(record, name):
    """NAME_bytes stands for a name that is no UTF-8 alone, and its text is those bytes read."""
    given = record.get(name + "_bytes")
    if given is None:
        return []
    try:
        raw = base64.b64decode(given, validate=True)
    except ValueError:
        return [f"{name}_bytes: not base64"]
    try:
        raw.decode("utf-8")
        return [f"{name}_bytes: given for a name that is UTF-8"]
    except UnicodeDecodeError:
        pass
    if raw.decode("utf-8", errors="replace") != record.get(name):
        return [f"{name}_bytes: not the bytes of {name!r}"]
    return []


class Pairs(list):
    """An object as its (name, value) pairs, in the order written."""


def to_value(value):
    if isinstance(value, Pairs):
        return {name: to_value(inner) for name, inner in value}
    if isinstance(value, list):
        return [to_value(inner) for inner in value]
    return value


def warning_problems(schema, record):
    """Warnings out of the order of their codes, or a code given twice."""
    if "warning" not in schema.get("$defs", {}):  # a schema of lines that hold no record
        return []
    codes = schema["$defs"]["warning"]["properties"]["code"]["enum"]
    given = [warning.get("code") for warning in record.get("warnings", [])
             if isinstance(warning, dict)]
    known = [code for code in given if code in codes]
    if known != sorted(set(known), key=codes.index):
        return [f"warnings: codes out of order or twice: {given}"]
    return []


TRACK_BLOCK_SIZE = 1802

# The tool's own error numbers read the same on every system, with these texts (docs/records.md).
TOOL_ERROR_TEXTS = {
    100: "Replay is cut short",
    101: "Disk full: fewer bytes written than asked",
    150: "Write-protected: read-only file system",
    151: "Unknown unit",
    152: "Drive not ready: no medium",
    153: "Unknown command",
    154: "Data error",
    155: "Bad request length",
    156: "Seek error",
    157: "Unknown media type",
    158: "Sector not found",
    159: "Out of paper",
    160: "Write fault: input/output error",
    161: "Read fault: input/output error",
    162: "General failure: input/output error",
    163: "Larger than any replay",
    164: "Encrypted member",
    165: "The archive cannot be read on",
    166: "NUL byte in the list: use --null",
    167: "This build cannot read archives",
    168: "The member cannot be read",
    169: "The archive declares more members than can be read",
    170: "The archive inflates to more than can be passed over",
}


def error_text_problems(record):
    """One of the tool's own error numbers has its own text."""
    error = record.get("error")
    if not isinstance(error, dict) or error.get("number") not in TOOL_ERROR_TEXTS:
        return []
    expected = TOOL_ERROR_TEXTS[error["number"]]
    if error.get("text") != expected:
        return [f"error: {error['number']} reads as {error.get('text')!r}, not {expected!r}"]
    return []


def frames_problems(record):
    """frames_sha256 is given exactly for a replay read whole whose file holds all its frames."""
    if not isinstance(record.get("frames_sha256", 0), (str, type(None))):
        return []  # the schema says what is wrong
    sizes = (record.get("size"), record.get("layout"), record.get("frames"))
    if not record.get("ok") or not all(isinstance(size, int) for size in sizes):
        return []
    size, layout, frames = sizes
    whole = size >= layout + TRACK_BLOCK_SIZE + frames
    if whole and record["frames_sha256"] is None:
        return ["frames_sha256: null for a replay that holds all its frames"]
    if not whole and record["frames_sha256"] is not None:
        return ["frames_sha256: given for a replay that ends inside its frames"]
    return []


def check_line(validator, schema, raw, record_schema=None, record_validator=None):
    try:
        line = raw.decode("utf-8")
    except UnicodeDecodeError as failure:
        return [f"not UTF-8: {failure}"]
    if not line.endswith("\n") or line.endswith("\r\n"):
        return ["the line does not end with a single LF"]
    line = line[:-1]
    try:
        pairs = json.loads(line, object_pairs_hook=Pairs)
    except json.JSONDecodeError as failure:
        return [f"not JSON: {failure}"]
    if not isinstance(pairs, Pairs):
        return ["not a JSON object"]
    problems = order_problems(schema, schema, pairs, "record")
    if record_schema is not None:  # a leaderboard's line: its record has the records' order
        inner = dict(pairs).get("record")
        if isinstance(inner, Pairs):
            problems += order_problems(record_schema, record_schema, inner, "record")
    record = to_value(pairs)
    if record_schema is None:
        problems += warning_problems(schema, record)
    elif isinstance(record.get("record"), dict):
        problems += warning_problems(record_schema, record["record"])
    problems += [f"{'/'.join(map(str, error.absolute_path)) or 'record'}: {error.message}"
                 for error in validator.iter_errors(record)]
    if record_validator is not None and isinstance(record.get("record"), dict):
        problems += [f"record/{'/'.join(map(str, error.absolute_path))}: {error.message}"
                     for error in record_validator.iter_errors(record["record"])]
    inner = record["record"] if record_validator is not None and isinstance(
        record.get("record"), dict) else record
    for name in ("file", "member"):
        problems += name_bytes_problems(inner, name)
    problems += frames_problems(inner)
    problems += error_text_problems(inner)
    written = SHOWN_AS_ESCAPES.sub(lambda found: f"\\u{ord(found.group()):04x}",
                                   json.dumps(record, ensure_ascii=False, separators=(",", ":")))
    if written != line and not problems:
        problems.append("not written compactly, with UTF-8 text and \\u escapes for control, "
                        "bidirectional and separator characters")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("records", nargs="?", help="JSON Lines file; standard input without")
    parser.add_argument("--schema", default=DEFAULT_SCHEMA)
    parser.add_argument("--leaderboard", action="store_true")
    parser.add_argument("--allow-empty", action="store_true")
    arguments = parser.parse_args()
    with open(arguments.schema, encoding="utf-8") as file:
        record_schema = json.load(file)
    schema = record_schema
    record_validator = None
    validator_class = jsonschema.validators.validator_for(record_schema)
    validator_class.check_schema(record_schema)
    if arguments.leaderboard:
        # A line's "record" refers to the records' schema: it is checked against that schema
        # on its own, and against what the line's schema adds to it (finished, read whole).
        with open(LEADERBOARD_SCHEMA, encoding="utf-8") as file:
            schema = json.load(file)
        validator_class.check_schema(schema)
        record_validator = validator_class(record_schema)
        referred = schema["properties"]["record"].pop("$ref")
        assert referred == os.path.basename(arguments.schema), referred
    validator = validator_class(schema)

    stream = open(arguments.records, "rb") if arguments.records else sys.stdin.buffer
    bad = 0
    count = 0
    with stream:
        for count, raw in enumerate(stream, start=1):
            problems = check_line(validator, schema, raw,
                                  record_schema if arguments.leaderboard else None,
                                  record_validator)
            if problems:
                bad += 1
                print(f"line {count}: {raw[:200]!r}", file=sys.stderr)
                for problem in problems:
                    print(f"    {problem}", file=sys.stderr)
    if count == 0 and not arguments.allow_empty:
        print("no records", file=sys.stderr)
        return 1
    if bad:
        print(f"{bad} of {count} records are bad", file=sys.stderr)
        return 1
    print(f"{count} records, all good")
    return 0


if __name__ == "__main__":
    sys.exit(main())
