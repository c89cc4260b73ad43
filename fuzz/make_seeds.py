#!/usr/bin/env python3
"""Writes the seed corpus of the two fuzz targets: call sequences encoded the way
fuzz/FuzzInput.h and the targets decode them, so every seed starts the fuzzer on a
meaningful path (a host's start-up queries, a full instance life, frames of odd sizes).
Run from anywhere: python3 fuzz/make_seeds.py"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def u8(v):
    return bytes([v & 0xFF])


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


# Reader.index(): selector, then the payload of that case.
def idx_valid(i):
    return u8(5) + u8(i)


IDX_COUNT, IDX_BEYOND, IDX_MAX, IDX_HIGH = u8(0), u8(1), u8(2), u8(3)


def idx_raw(v):
    return u8(4) + u32(v)


# Reader.value(): selector 0..7 specials, 8 raw bits, 9.. ordinary table entry.
NAN, SNAN, PINF, NINF, DENORM, NDENORM, HUGE, NHUGE = (u8(i) for i in range(8))


def val_bits(b):
    return u8(8) + u32(b)


def val_table(i):
    return u8(9) + u8(i)


def write(kind, name, data):
    with open(os.path.join(HERE, "corpus", kind, name), "wb") as f:
        f.write(data)


# ---- fuzz_plugmain: each op is [instance pick][op]; the pick byte is always read ----
def pm(op, body=b"", pick=1):
    return u8(pick) + u8(op) + body


def pm_instantiate(w, h):
    return pm(2, u8(1) + u32(0) + u32(0) + u16(w) + u16(h), pick=0)


startup = b"".join([
    pm(14, u8(0) + u32(0) + u8(0), pick=0),          # GetInfo
    pm(14, u8(7) + u32(0) + u8(0), pick=0),          # Initialise
    pm(14, u8(5) + u32(0) + u8(0), pick=0),          # GetExtendedInfo
    pm(0, u8(10) + u8(5) + u8(0), pick=0),           # caps: SetTime
    pm(0, u8(10) + u8(16) + u8(0), pick=0),          # caps: top-left
    pm(0, u8(0) + idx_valid(0) + u8(0), pick=0),     # GetNumParameters
] + [pm(0, u8(1) + idx_valid(i) + u8(0), pick=0) for i in range(0, 26, 5)] + [
    pm(0, u8(2) + idx_valid(15) + u8(0), pick=0),    # default of "Echoes"
    pm(0, u8(3) + IDX_COUNT + u8(0), pick=0),        # type beyond the count
    pm(1, u8(0) + idx_valid(18) + u8(1), pick=0),    # range of "Echo Offset X"
    pm(1, u8(1) + u8(1) + idx_valid(0) + u8(5) + u8(3) + u8(1), pick=0),  # element name
    pm(1, u8(4) + u8(1) + u8(12) + idx_valid(0), pick=0),  # group into 12 bytes
])
write("plugmain", "host_startup", startup)

life = b"".join([
    pm_instantiate(640, 360),
    pm(4, idx_valid(0) + val_table(7) + u8(1)),       # Style 8.6
    pm(4, idx_valid(15) + NAN + u8(1)),               # NaN refused
    pm(5, IDX_COUNT + PINF + u8(1)),                  # beyond the count
    pm(4, idx_valid(24) + HUGE + u8(1)),              # clamps
    pm(4, idx_valid(21) + val_table(3) + u8(1)),      # event press
    pm(6, u16(5000) + u8(1) + b"A" * 5000 + idx_valid(3) + u8(1)),  # text on a colour
    pm(8, u16(1280) + u16(720) + u16(2048) + u16(1024) + u8(1) + u32(7) + u8(0) + u8(5)),
    pm(8, u16(0) + u16(720) + u16(0) + u16(0) + u8(1) + u32(7) + u8(0) + u8(5)),
    pm(8, u16(16) + u16(16) + u16(0) + u16(0) + u8(1) + u32(7) + u8(0) + u8(3)),
    pm(10, u8(0) + u8(1) + NAN + NINF + u8(1)),
    pm(12, u32(0) + u32(0) + u32(0) + u32(600) + u8(1) + u8(1)),
    pm(13, u8(1) + u8(40) + idx_valid(2) + idx_valid(2)),
    pm(3, u8(0)),
])
write("plugmain", "instance_life", life)

records = b"".join([
    pm_instantiate(0, 0),
    pm(4, idx_valid(1) + DENORM + u8(0)),             # null SetParameter record
    pm(8, u16(1) + u16(1) + u16(1) + u16(1) + u8(0) + u8(0) + u8(0)),
    pm(9, u16(8) + u16(8) + u16(8) + u16(8) + u8(1) + u32(3) + u8(0) + u8(1)),
    pm(9, u16(8) + u16(8) + u16(8) + u16(8) + u8(1) + u32(3) + u8(0) + u8(2)),
    pm(9, u16(8) + u16(8) + u16(8) + u16(8) + u8(1) + u32(3) + u8(0) + u8(3)),
    pm(9, u16(8) + u16(8) + u16(8) + u16(8) + u8(1) + u32(3) + u8(0) + u8(4) + u8(1)),
    pm(10, u8(4) + u32(0xFFFFFFFF) + u32(0x7FF00000) + u8(0) + HUGE + NDENORM + u8(0)),
    pm(11, u16(3) + u8(1) + b"abc" + u8(1) + u8(1) + u32(44100) + idx_valid(1) + u8(16)),
    pm(7, idx_valid(0) + idx_valid(9) + val_table(1) + u8(1)),
    pm(15, u8(1)),
    pm(2, u8(0), pick=0),                             # InstantiateGL without a viewport
    pm(14, u8(1) + u32(0) + u8(1)),                   # retired code on an instance
    pm(14, u8(16) + u32(0) + u8(1)),                  # unknown code
    pm(1, u8(3) + u32(0) + u32(0) + u8(1), pick=0),   # thumbnail
    pm(1, u8(4) + u8(0), pick=0),                     # group with a null record
])
write("plugmain", "null_and_odd_records", records)

# ---- fuzz_gl: [instance pick, only when one is live][op] ----
def side(v):  # Reader.side via the default case: 1 + u16 % 2048
    return u8(3) + u16(v - 1)


def gl_instantiate(w, h, first=False):
    return (b"" if first else u8(0)) + u8(0) + u8(1) + side(w) + u8(1) + side(h)


def gl_frame(w, h, hw_mode, extra=b"", pick=0):
    return u8(pick) + u8(4) + side(w) + side(h) + u8(hw_mode) + extra + u8(7) + u8(128) + u8(128)


frames = b"".join([
    gl_instantiate(96, 54, first=True),
    gl_frame(96, 54, 1),
    u8(0) + u8(2) + u8(0) + idx_valid(15) + val_table(11),       # Echoes 12 -> 8
    gl_frame(96, 54, 2, u16(32) + u16(10)),                      # maxUV below 1
    gl_frame(1, 1, 0),
    u8(0) + u8(6) + u8(1) + side(1280) + u8(1) + side(720),      # resize
    gl_frame(64, 36, 3, u16(31) + u16(17)),                      # maxUV above 1
    u8(0) + u8(7) + NAN + PINF + u8(0),                          # beat and time nonsense
    gl_frame(17, 3, 1),
    u8(0) + u8(1),                                               # de-instantiate
])
write("gl", "instance_frames_resizes", frames)

many = b"".join([
    gl_instantiate(32, 32, first=True),
    gl_instantiate(48, 16),
    gl_instantiate(1, 1),
    gl_frame(32, 32, 1, pick=0),
    gl_frame(48, 16, 1, pick=1),
    gl_frame(5, 7, 0, pick=2),
    u8(1) + u8(2) + u8(2) + idx_valid(0) + val_table(7) + idx_valid(21) + val_table(3)
    + idx_valid(11) + val_table(5),
    gl_frame(48, 16, 1, pick=1),
    u8(0) + u8(1),
])
write("gl", "three_instances", many)

big = b"".join([
    gl_instantiate(2048, 2048, first=True),
    u8(0) + u8(4) + u8(1) + u8(1) + u8(0),                       # 2048 x 2048, hardware 0
    u8(0) + u8(7),
])
write("gl", "largest_frame", big)
