#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets that read their input through
FuzzedDataProvider (numbers from the end, strings from the front), so that
each seed is a meaningful run: fuzz/seeds.py rewrites fuzz/corpus/{environ,
searchlist,packets}/seed-*. The other targets' seeds are plain files."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Input:
    def __init__(self):
        self.front = bytearray()
        self.back = []  # in the order they are consumed

    def number(self, value, low, high):
        span, value = high - low, value - low
        width = 0
        while width < 64 and (span >> width) > 0:
            width += 8
        for shift in range(width - 8, -1, -8):
            self.back.append((value >> shift) & 0xFF)
        return self

    def u8(self, v):
        return self.number(v, 0, 0xFF)

    def u16(self, v):
        return self.number(v, 0, 0xFFFF)

    def flag(self, v):
        return self.u8(1 if v else 0)

    def text(self, s):
        data = s.encode("latin-1") if isinstance(s, str) else bytes(s)
        self.front += data.replace(b"\\", b"\\\\") + b"\\E"
        return self

    def raw(self, data):
        self.front += bytes(data)
        return self

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith("seed-"):
            os.remove(os.path.join(folder, name))
    for number, seed in enumerate(seeds, 1):
        with open(os.path.join(folder, "seed-%02d" % number), "wb") as f:
            f.write(seed.bytes())


def environ():
    block = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS;F:.\0PROMPT=$P$G\0\0"

    def start(segment=0x0100, dos=5, paragraphs=32, fill=0, listing=block, failing=0):
        i = Input().u16(segment).number(dos, 2, 7).u16(paragraphs).u8(fill)
        return i.text(listing).number(failing, 0, 8)

    def op(i, kind, name, value=None):
        i.number(kind, 0, 3).text(name)
        if kind == 1:
            i.text(value)
        return i

    seeds = []
    i = start()
    op(i, 0, "PATH")
    op(i, 1, "PATH", "G:.;C:\\DOS;F:.")
    op(i, 2, "")
    op(i, 3, "PROMPT")
    seeds.append(i)
    i = start(dos=2, paragraphs=4)  # DOS 2: one paragraph less than the header says
    op(i, 1, "PATH", "X" * 40)
    op(i, 0, "PATH")
    seeds.append(i)
    i = start(segment=0, listing="PATH=" + "A" * 60, fill=0x41, paragraphs=4)  # no final NULs
    op(i, 2, "")
    op(i, 1, "PATH", "B:.")
    seeds.append(i)
    i = start(paragraphs=0xFFFF, failing=2)  # a size word past any block, a failing copy
    op(i, 2, "")
    op(i, 1, "NEW", "VALUE")
    seeds.append(i)
    write("environ", seeds)


def searchlist():
    letters = {chr(c): c for c in range(ord("A"), ord("Z") + 1)}

    def start(value, extra=256):
        return Input().number(extra, 0, 300).text(value).number(0, 0, 7)

    def op(i, kind, order, letter="G", clamped=True, *flags):
        i.number(kind, 0, 6).flag(clamped).u16(order - 1 if clamped else order & 0xFFFF)
        i.number(letters[letter], ord("A"), ord("Z"))
        for f in flags:
            i.flag(f)
        return i

    seeds = []
    i = start("C:\\DOS;F:.;G:.")
    op(i, 0, 1)
    op(i, 1, 2)
    op(i, 2, 3, "G")
    op(i, 3, 2, "H", True, True)  # insert H at 2
    op(i, 4, 1, "J", True, False, True)  # replace 1 by J:\ (NODOT)
    op(i, 5, 3, "G", True, True)
    op(i, 6, 1)
    seeds.append(i)
    i = start("A:.; B:.;  ", extra=4)  # white space, and no room to grow much
    op(i, 3, 2, "X", True, True)
    op(i, 5, 3, "X", True, False)
    op(i, 3, 1, "Y", False, False)
    seeds.append(i)
    i = start(";".join("%s:." % chr(ord("D") + k) for k in range(20)))  # more than 17 drives
    op(i, 6, 1)
    op(i, 5, 1, "D", True, True)
    seeds.append(i)
    i = Input().number(1, 0, 300).text("G:.;").number(7, 0, 7).number(16000, 1, 16000)
    op(i, 0, 1)  # a long value, a buffer with one byte to spare
    op(i, 3, 1, "K", True, False)
    op(i, 2, 1, "G", False)
    seeds.append(i)
    write("searchlist", seeds)


def packets():
    def request(i, function, packet, reply, length=None):
        i.number(0 if function == 0xE2 else 1, 0, 4).number(len(packet), 0, 300).raw(packet)
        i.flag(length is None)
        if length is not None:
            i.u16(length)
        small = reply <= 300
        i.flag(small)
        i.number(reply, 0, 300) if small else i.u16(reply)
        return i

    def fake_root(i, drive, path, nul=True):
        i.number(2, 0, 4).text(path).flag(nul).u8(drive)
        return i

    def alloc(sub, base, letter, path):
        return bytes([sub, base, ord(letter) if letter else 0, len(path)]) + path.encode()

    seeds = []
    i = Input()
    request(i, 0xE2, alloc(0x12, 0, "G", "SYS:PUBLIC"), 2)
    request(i, 0xE2, bytes([0x01, 2]), 256)
    request(i, 0xE2, bytes([0x15, 1]), 28)
    request(i, 0xE2, alloc(0x13, 2, "", "UTIL"), 2)
    request(i, 0xE2, bytes([0x14, 2]), 0)
    seeds.append(i)
    i = Input()
    request(i, 0xE3, bytes([0x3D, 0, 4, 3]) + b"SRV" + bytes([1, 11]) + b"NET_ADDRESS", 130)
    request(i, 0xE3, bytes([0x11]), 128)
    request(i, 0xE3, bytes([0x3D, 0, 4, 3]) + b"FAR", 130, length=70)  # length past the packet
    seeds.append(i)
    i = Input()
    i.number(3, 0, 4).number(2, 0, 9)  # prefer SRV2, whose bindery is locked
    request(i, 0xE2, alloc(0x13, 0, "H", "SYS:PUBLIC"), 2)
    request(i, 0xE3, bytes([0x3D, 0, 4, 3]) + b"SRV" + bytes([1, 11]) + b"NET_ADDRESS", 130)
    i.number(3, 0, 4).number(1, 0, 9)
    fake_root(i, 7, "SYS:PUBLIC/UTIL")
    i.number(4, 0, 4).u8(6)
    seeds.append(i)
    i = Input()
    fake_root(i, 7, "SYS:OUT")
    fake_root(i, 40, "SYS:")
    request(i, 0xE2, alloc(0x12, 0, "G", "SYS:UP/outside"), 2)
    request(i, 0xE2, alloc(0x12, 1, "G", "../../.."), 0xFFFF)
    seeds.append(i)
    write("packets", seeds)


if __name__ == "__main__":
    environ()
    searchlist()
    packets()
    sys.exit(0)
