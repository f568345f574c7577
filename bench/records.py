#!/usr/bin/env python3
"""One JSON Lines record per replay, as `vrellix --json` writes them, the way a user would write
it with nothing but Python: the yardstick of bench/batch.sh, and a second reading of the records
for their checks. Reads every file once, whole; never writes one.

    python3 bench/records.py PATH...   (files, or directories searched for *.rpl in any case)
"""

import base64
import hashlib
import json
import os
import re
import sys

TRACK_BLOCK_SIZE = 1802
FINISH_TAIL_FRAMES = 20
HUNDREDTHS_PER_FRAME = 5
CUT_SHORT = 100
KEPT_BYTES = 26 + TRACK_BLOCK_SIZE + 65535  # all that decoding can look at
READ_SIZE = 1 << 20

# Each car's colour-table numbers for colour bytes 0-6, as the game has them.
CARS = {
    "PMIN": ("Porsche March Indy", (0, 6, 10, 2, 3, 4, 9)),
    "COUN": ("Lamborghini Countach", (0, 10, 2, 3, 4, 5, 6)),
    "FGTO": ("Ferrari GTO", (10, 0, 6, 2, 3, 4, 5)),
    "JAGU": ("Jaguar XJR9", (4, 8, 3, 1, 7, 6, 5)),
    "LANC": ("Lancia Delta HF", (2, 6, 3, 8, 10, 5, 4)),
    "LM02": ("Lamborghini LM-002", (1, 7, 4, 0, 8, 6, 3)),
    "P962": ("Porsche 962", (0, 10, 2, 3, 4, 5, 6)),
    "PC04": ("Porsche Carrera 4", (9, 0, 8, 3, 5, 7, 1)),
    "VETT": ("Corvette ZR1", (1, 3, 2, 7, 4, 6, 8)),
    "ANSX": ("Acura NSX", (0, 10, 2, 6, 3, 7, 8)),
    "AUDI": ("Audi Quattro", (3, 1, 8, 9, 4, 6, 0)),
}
COLOURS = ("blue", "dark red", "yellow", "turquis", "green", "pink", "light grey", "grey",
           "bottle green", "dark violet", "Ferrari red")
GEAR_MODES = ("manual", "auto")
OPPONENTS = ("Squeling Bernie Rubber", "Herr Otto Partz", "Smoking Joe Stallin",
             "Cherry Chassis", "Helen Wheels", "Skid Vicious")

# Code page 437: the glyph of every byte. In a record a zero byte stays U+0000.
CP437_GLYPHS = (
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  # 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  # 0x08
    0x25B6, 0x25C0, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  # 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  # 0x18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  # 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  # 0x28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  # 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  # 0x38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  # 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  # 0x48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  # 0x50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  # 0x58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  # 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  # 0x68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  # 0x70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  # 0x78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  # 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  # 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  # 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  # 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  # 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  # 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  # 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  # 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  # 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  # 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  # 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  # 0xD8
    0x03B1, 0x03B2, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  # 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  # 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  # 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  # 0xF8
)
DECODE = {byte: chr(code) for byte, code in enumerate(CP437_GLYPHS)}
DECODE[0] = "\0"


def text_of(data):
    return "".join(DECODE[byte] for byte in data)


def unknown(value):
    return f"Unknown ({value})"


def car_fields(identifier, colour, gear):
    car_id = text_of(identifier)
    known = CARS.get(identifier.decode("latin-1"))
    return {
        "car_id": car_id,
        "car": known[0] if known else f"Unknown car ({car_id})",
        "gear": GEAR_MODES[gear] if gear < len(GEAR_MODES) else unknown(gear),
        "colour": COLOURS[known[1][colour]] if known and colour < 7 else unknown(colour),
    }


def error_text(number):
    return "Replay is cut short" if number == CUT_SHORT else os.strerror(number)


def read_whole(path):
    """The file's size, SHA-256 and first KEPT_BYTES bytes, in one pass."""
    digest = hashlib.sha256()
    kept = bytearray()
    size = 0
    with open(path, "rb", buffering=0) as file:
        while chunk := file.read(READ_SIZE):
            digest.update(chunk)
            size += len(chunk)
            if len(kept) < KEPT_BYTES:
                kept += chunk[:KEPT_BYTES - len(kept)]
    return size, digest.hexdigest(), bytes(kept)


def unknown_list(fields):
    return " and ".join(fields) + (" is unknown" if len(fields) == 1 else " are unknown")


def warnings_of(data, header_size, frames, size):
    """What a real replay written by the game would not have, as the report shows the replay."""
    found = []
    more = size - (header_size + TRACK_BLOCK_SIZE + frames)
    if more > 0:
        found.append(("size", f"the file holds {more} byte{'s' if more != 1 else ''} more than "
                              f"its header, its track block and its {frames} frames"))
    cars = [("the player's", data[0:4], data[4], data[5])]
    if data[6] != 0:
        cars.append(("the opponent's", data[7:11], data[11], data[12]))
    unknown_cars, unknown_colours, unknown_gears = [], [], []
    for whose, identifier, colour, gear in cars:
        known = identifier.decode("latin-1") in CARS
        if not known:
            unknown_cars.append(f"{whose} car ({text_of(identifier)})")
        if not known or colour >= 7:
            unknown_colours.append(f"{whose} colour (byte {colour})")
        if gear >= len(GEAR_MODES):
            unknown_gears.append(f"{whose} gear mode (byte {gear})")
    for code, fields in (("unknown-car", unknown_cars), ("unknown-colour", unknown_colours),
                         ("unknown-gear", unknown_gears)):
        if fields:
            found.append((code, unknown_list(fields)))
    if data[6] > len(OPPONENTS):
        found.append(("unknown-opponent", unknown_list([f"the opponent (byte {data[6]})"])))
    signed = frames - 65536 if frames >= 32768 else frames  # as the report holds the count
    if signed < FINISH_TAIL_FRAMES:
        count = f"{frames} frames" if signed >= 0 else \
            f"a frame count of {frames} ({signed} as the report reads it)"
        found.append(("few-frames", f"{count}, fewer than the {FINISH_TAIL_FRAMES} frames the "
                                    "finish test reads"))
    return [{"code": code, "text": text} for code, text in found]


def decode(record, data, size=0, warnings=None):
    """Fills in what the bytes hold; returns the error number, or 0 when all was there. The
    warnings of a replay read whole go to warnings."""
    if len(data) < 24:
        return CUT_SHORT
    header_size = 26 if data[22] == 20 and data[23] == 0 else 24
    if len(data) < header_size:
        return CUT_SHORT
    record["layout"] = header_size
    name = data[13:21]
    record["track"] = text_of(name.split(b"\0", 1)[0])
    block = data[header_size:header_size + TRACK_BLOCK_SIZE]
    error = 0
    if len(block) == TRACK_BLOCK_SIZE:
        record["track_sha256"] = hashlib.sha256(block).hexdigest()
    else:
        error = CUT_SHORT
    frames = data[header_size - 2] | data[header_size - 1] << 8
    record["frames"] = frames
    finished = None
    if frames < FINISH_TAIL_FRAMES:
        finished = False
    else:
        tail_at = header_size + TRACK_BLOCK_SIZE + frames - FINISH_TAIL_FRAMES
        tail = data[tail_at:tail_at + FINISH_TAIL_FRAMES]
        if any(tail):  # a moving frame before the end decides, wherever the file ends
            finished = False
        elif len(tail) == FINISH_TAIL_FRAMES:
            finished = True
        else:
            error = CUT_SHORT
    if finished is not None:
        counted = frames - FINISH_TAIL_FRAMES if finished else frames
        hundredths = counted * HUNDREDTHS_PER_FRAME
        minutes, rest = divmod(hundredths, 6000)
        record["finished"] = finished
        record["time"] = f"{minutes:02d}:{rest // 100:02d}.{rest % 100:02d}"
        record["hundredths"] = hundredths
    record["player"] = car_fields(data[0:4], data[4], data[5])
    opponent = data[6]
    if opponent == 0:
        record["opponent"] = None
    else:
        name = OPPONENTS[opponent - 1] if opponent <= len(OPPONENTS) else unknown(opponent)
        record["opponent"] = {"number": opponent, "name": name,
                              **car_fields(data[7:11], data[11], data[12])}
    if error == 0 and warnings is not None:
        warnings += warnings_of(data, header_size, frames, size)
    return error


def name_fields(key, name):
    """A name as its text, with its bytes in base64 beside it when they are no UTF-8."""
    try:
        return {key: name.decode("utf-8")}
    except UnicodeDecodeError:
        return {key: name.decode("utf-8", errors="replace"),
                key + "_bytes": base64.b64encode(name).decode("ascii")}


def frames_digest(fields, data):
    """The SHA-256 of the frame count's bytes after the track block, when the file holds them."""
    start = fields["layout"] + TRACK_BLOCK_SIZE
    frames = data[start:start + fields["frames"]]
    return hashlib.sha256(frames).hexdigest() if len(frames) == fields["frames"] else None


def record_of(path, first_of, drives):
    """The record of one replay; first_of maps the SHA-256 of each file read whole before it,
    in input order, to its path, and drives the SHA-256 of each drive's frames to the first path
    of each file's SHA-256 with those frames, in input order."""
    fields = {}
    warnings = []
    frames_sha256 = None
    try:
        size, sha256, data = read_whole(path)
        fields["size"] = size
        fields["sha256"] = sha256
        error = decode(fields, data, size, warnings)
        if error == 0:
            frames_sha256 = frames_digest(fields, data)
    except OSError as failure:
        error = failure.errno
    record = {**name_fields("file", os.fsencode(path)), "member": None, "ok": error == 0}
    if error:
        record["error"] = {"number": error, "text": error_text(error)}
    record.update(fields)
    record["duplicate_of"] = first_of.get(fields["sha256"]) if error == 0 else None
    if error == 0 and record["duplicate_of"] is None:
        first_of[fields["sha256"]] = path
    record["warnings"] = warnings
    record["frames_sha256"] = frames_sha256
    # The first replay before it with the same frames and other bytes.
    firsts = drives.setdefault(frames_sha256, {}) if frames_sha256 else {}
    record["same_frames_as"] = next(
        (first for sha, first in firsts.items() if sha != fields["sha256"]), None)
    if frames_sha256:
        firsts.setdefault(fields["sha256"], path)
    return record


# Characters that json.dumps leaves as they stand but a terminal would act on, or that would
# reorder a line: DEL, the C1 controls, the bidirectional controls and the line and paragraph
# separators. The tool writes them as \u escapes, the same strings.
SHOWN_AS_ESCAPES = re.compile("[\x7f-\x9f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069]")


def json_line(record):
    dumped = json.dumps(record, ensure_ascii=False, separators=(",", ":"))
    return SHOWN_AS_ESCAPES.sub(lambda found: f"\\u{ord(found.group()):04x}", dumped) + "\n"


def replays_below(directory, failures):
    found = []
    for folder, _, names in os.walk(directory, onerror=failures.append):
        found += [os.path.join(folder, name) for name in names if name.lower().endswith(".rpl")]
    return sorted(found, key=os.fsencode)


def main(paths):
    if not paths:
        print("usage: records.py PATH...", file=sys.stderr)
        return 2
    out = sys.stdout
    all_ok = True
    first_of = {}
    drives = {}
    for operand in paths:
        failures = []
        for path in replays_below(operand, failures) if os.path.isdir(operand) else [operand]:
            record = record_of(path, first_of, drives)
            all_ok &= record["ok"]
            out.write(json_line(record))
        for failure in failures:  # folders that could not be searched
            all_ok = False
            record = {**name_fields("file", os.fsencode(failure.filename)), "member": None,
                      "ok": False,
                      "error": {"number": failure.errno, "text": error_text(failure.errno)},
                      "duplicate_of": None, "warnings": [], "frames_sha256": None,
                      "same_frames_as": None}
            out.write(json_line(record))
    out.flush()
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8", newline="\n")
    sys.exit(main(sys.argv[1:]))
