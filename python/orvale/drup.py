"""Binary DRUP, the proof format the library and the solver binary write, and its text form.

A binary record is its operation byte ('a' for an added lemma, 'd' for a deletion), its
literals as variable-length numbers (literal l is the number 2|l| + (1 if l < 0), 7 bits a
byte from the lowest, every byte but the last with its high bit set) and a zero byte.  No
byte of a number is zero, so a zero byte ends a record and nothing else; raw records (the
bytes between the zeros) can be moved around without decoding their literals.

The text form has one line a record: the literals and 0 for an addition ("-1 2 0"), "d " in
front for a deletion ("d -1 2 0").
"""

import re

from .errors import ProofFormatError

ADD = ord("a")
DELETE = ord("d")

# One encoded literal: bytes with the high bit set, then one without (never zero).
LITERAL_BYTES = re.compile(rb"[\x80-\xff]*[\x01-\x7f]")


def record(op, lits):
    """The binary record of the operation op (ADD or DELETE) on the literals."""
    out = bytearray([op])
    for l in lits:
        u = 2 * abs(l) + (1 if l < 0 else 0)
        while u > 0x7F:
            out.append((u & 0x7F) | 0x80)
            u >>= 7
        out.append(u)
    out.append(0)
    return bytes(out)


def raw_records(data):
    """The records of a whole binary proof as bytes objects without their terminating zero."""
    if data and data[-1] != 0:
        raise ProofFormatError("truncated proof record")
    records = data.split(b"\0")
    records.pop()  # what follows the last terminator: nothing
    return records


def raw_literals(raw):
    """The encoded literals of a raw record, one bytes object each."""
    return LITERAL_BYTES.findall(raw, 1)


def decode(raw):
    """(op, literals) of a raw record."""
    if not raw or raw[0] not in (ADD, DELETE):
        raise ProofFormatError("a proof record starts with %r, not 'a' or 'd'" % raw[:1])
    lits = []
    u = shift = 0
    for b in raw[1:]:
        u |= (b & 0x7F) << shift
        if b & 0x80:
            shift += 7
            continue
        lits.append(-(u >> 1) if u & 1 else u >> 1)
        u = shift = 0
    if shift:
        raise ProofFormatError("a literal of a proof record is cut off")
    return raw[0], lits


def text_line(raw):
    """The text line of a raw record."""
    op, lits = decode(raw)
    body = " ".join(map(str, lits + [0]))
    return body if op == ADD else "d " + body


class TextReader:
    """The text lines of a binary proof that is still being written: each read() turns the
    complete records written since the last one into lines (a record cut off at the end of the
    file waits for its zero byte)."""

    def __init__(self, f):
        self.f = f          # open for reading in binary mode, at the start of the proof
        self.lines = []
        self.pending = b""  # the start of a record whose end is not written yet

    def read(self):
        data = self.pending + self.f.read()
        end = data.rfind(b"\0") + 1
        self.pending = data[end:]
        if end:
            self.lines.extend(text_line(r) for r in data[:end - 1].split(b"\0"))
        return self.lines
