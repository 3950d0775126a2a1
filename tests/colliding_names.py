#!/usr/bin/env python3
"""Prints N distinct 16-byte names, one per line, that all share one value of
the unseeded hash the decoder's key index once used (a mix of the two 8-byte
halves, then a fold). Each name is made of the characters libyaml allows in
an anchor name ([0-9A-Za-z_-]), so the names serve as keys, codes and anchor
names alike.

    colliding_names.py key N     names hashed as key texts
    colliding_names.py alias N   names hashed as alias keys (*name as a key)

The first half of a name counts up; the second is solved so that the state
after the second mix step is one of 2**18 states that fold to the same 32-bit
hash. The mix step is (h ^ half) * C, then h ^= h >> 29: invertible, so for
each state s the second half is h1 ^ m(s), with h1 the state after the first
half. Those halves whose bytes all lie in 0x40-0x7f (bits 7 and 6 of each
byte are 0 and 1) are found by a lookup on those 16 bits; about one in five
of them is made of name characters only.
"""
import base64
import sys

M64 = (1 << 64) - 1
MIX = 0x9E3779B97F4A7C15
FOLD = 0xD6E8FEB86659FD93
ALIAS_BIT = 1 << 31
NAME_CHARS = b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_-"
HIGH_BITS = 0xC0C0C0C0C0C0C0C0  # bits 7 and 6 of each byte
IN_0X40_0X7F = 0x4040404040404040
STATES = 1 << 18
TARGET = 0x5EEDF00D  # the shared 32-bit hash


def mix(h, v):
    h = ((h ^ v) * MIX) & M64
    return h ^ (h >> 29)


def main():
    kind, count = sys.argv[1], int(sys.argv[2])
    size = 16 | (ALIAS_BIT if kind == "alias" else 0)
    mix_inv = pow(MIX, -1, 1 << 64)
    fold_inv = pow(FOLD, -1, 1 << 64)
    # m(s) for states s that end in TARGET: the fold is h ^= h >> 32, then
    # the product's high half is the hash, so its low half is free.
    by_high_bits = {}
    for low in range(STATES):
        z = ((TARGET << 32 | low) * fold_inv) & M64
        s = z ^ (z >> 32)
        m = ((s ^ (s >> 29) ^ (s >> 58)) * mix_inv) & M64
        by_high_bits.setdefault(m & HIGH_BITS, []).append(m)
    out = []
    i = 0
    while len(out) < count:
        first = base64.urlsafe_b64encode(i.to_bytes(6, "little"))
        i += 1
        h1 = mix(size, int.from_bytes(first, "little"))
        for m in by_high_bits.get((h1 & HIGH_BITS) ^ IN_0X40_0X7F, ()):
            second = (h1 ^ m).to_bytes(8, "little")
            if not second.translate(None, NAME_CHARS):
                out.append(first + second)
    sys.stdout.buffer.write(b"\n".join(out[:count]) + b"\n")


main()
