#!/usr/bin/env python3
"""Independent reference model of the settings cipher and the package envelope.

Written from the algorithm description alone (not from the C++ code) so the
golden vectors it produces catch a swapped key role, a wrong byte order or a
wrong S-box index in the C++ implementation.

S-boxes: S<k>[j] (k = 1..4, j = 0..255) is the little-endian 32-bit word made
of the first four bytes of SHA-256 of the ASCII text "Brambleworth S<k> <j>".
Default key text: 7B3E91C04DA25F68E1907C3AB45D26F9.

Usage:
  settings_cipher_model.py vectors     print the golden-vector fixture
  settings_cipher_model.py sboxes      print the S-boxes as C++ initialisers
"""
import hashlib
import sys
import zlib

DEFAULT_KEY = "7B3E91C04DA25F68E1907C3AB45D26F9"
MASK = 0xFFFFFFFF


def make_sboxes():
    boxes = []
    for k in range(1, 5):
        box = []
        for j in range(256):
            digest = hashlib.sha256(("Brambleworth S%d %d" % (k, j)).encode("ascii")).digest()
            box.append(int.from_bytes(digest[:4], "little"))
        boxes.append(box)
    return boxes


S1, S2, S3, S4 = make_sboxes()


def rol(x, r):
    r &= 31
    x &= MASK
    return ((x << r) | (x >> (32 - r))) & MASK if r else x


def split(i):
    return i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF, (i >> 24) & 0xFF


def f1(d, km, kr):
    a, b, c, e = split(rol((km + d) & MASK, kr))
    return ((((S1[a] ^ S2[b]) - S3[c]) & MASK) + S4[e]) & MASK


def f2(d, km, kr):
    a, b, c, e = split(rol(km ^ d, kr))
    return ((((S1[a] - S2[b]) & MASK) + S3[c]) & MASK) ^ S4[e]


def f3(d, km, kr):
    a, b, c, e = split(rol((km - d) & MASK, kr))
    return ((((S1[a] + S2[b]) & MASK) ^ S3[c]) - S4[e]) & MASK


def sequences():
    # M: 0x5A827999, then the remainder of (previous + 0x6ED9EBA1) by 2 taken
    # as a signed 32-bit division (sign of the dividend), which for these
    # values is always 0 or 1. R: 19, then (previous + 17) mod 32.
    m = [0] * 192
    r = [0] * 192
    m[0] = 0x5A827999
    r[0] = 19
    for n in range(1, 192):
        s = (m[n - 1] + 0x6ED9EBA1) & MASK
        signed = s - (1 << 32) if s & 0x80000000 else s
        rem = abs(signed) % 2
        if signed < 0:
            rem = -rem
        m[n] = rem & MASK
        r[n] = (r[n - 1] + 17) % 32
    return m, r


def key_schedule(key_text):
    kb = bytes([len(key_text) & 0xFF]) + key_text.encode("latin-1")[:31]
    kb = kb.ljust(32, b"\0")
    k = [int.from_bytes(kb[4 * i:4 * i + 4], "little") for i in range(8)]
    m, r = sequences()

    def octave(g):
        n = 8 * g
        # Each of the eight steps uses the next pair (R[n] masks, M[n] rotates).
        k[6] ^= f1(k[7], r[n + 0], m[n + 0])
        k[5] ^= f2(k[6], r[n + 1], m[n + 1])
        k[4] ^= f3(k[5], r[n + 2], m[n + 2])
        k[3] ^= f1(k[4], r[n + 3], m[n + 3])
        k[2] ^= f2(k[3], r[n + 4], m[n + 4])
        k[1] ^= f3(k[2], r[n + 5], m[n + 5])
        k[0] ^= f1(k[1], r[n + 6], m[n + 6])
        k[7] ^= f2(k[0], r[n + 7], m[n + 7])

    km, kr = [], []
    for i in range(12):
        octave(2 * i)
        octave(2 * i + 1)
        km.append([k[0] & 31, k[2] & 31, k[4] & 31, k[6] & 31])
        kr.append([k[1], k[3], k[5], k[7]])
    return km, kr


def q(w, km, kr):
    a, b, c, d = w
    c ^= f1(d, km[0], kr[0])
    b ^= f2(c, km[1], kr[1])
    a ^= f3(b, km[2], kr[2])
    d ^= f1(a, km[3], kr[3])
    return [a, b, c, d]


def qbar(w, km, kr):
    a, b, c, d = w
    d ^= f1(a, km[3], kr[3])
    a ^= f3(b, km[2], kr[2])
    b ^= f2(c, km[1], kr[1])
    c ^= f1(d, km[0], kr[0])
    return [a, b, c, d]


def encrypt_block(block, sched):
    km, kr = sched
    w = [int.from_bytes(block[4 * i:4 * i + 4], "little") for i in range(4)]
    for i in range(6):
        w = q(w, km[i], kr[i])
    for i in range(6, 12):
        w = qbar(w, km[i], kr[i])
    return b"".join(x.to_bytes(4, "little") for x in w)


def decrypt_block(block, sched):
    km, kr = sched
    w = [int.from_bytes(block[4 * i:4 * i + 4], "little") for i in range(4)]
    for i in range(11, 5, -1):
        w = q(w, km[i], kr[i])
    for i in range(5, -1, -1):
        w = qbar(w, km[i], kr[i])
    return b"".join(x.to_bytes(4, "little") for x in w)


def encrypt_string(data, key_text=DEFAULT_KEY):
    sched = key_schedule(key_text)
    data = data + b"||"
    data += b" " * (-len(data) % 16)
    return b"".join(encrypt_block(data[i:i + 16], sched) for i in range(0, len(data), 16))


def decrypt_string(data, key_text=DEFAULT_KEY):
    sched = key_schedule(key_text)
    whole = len(data) - len(data) % 16
    out = b"".join(decrypt_block(data[i:i + 16], sched) for i in range(0, whole, 16)) + data[whole:]
    out = out.rstrip(b" ")
    assert out.endswith(b"||")
    return out[:-2]


def pack(data, key_text=DEFAULT_KEY):
    payload = encrypt_string(zlib.compress(data, -1), key_text)
    return b"<DATA11" + str(len(data)).encode() + b">" + payload + b"<TAIL_PACKET>"


def vectors():
    """Lines: kind key-text hex-input hex-output."""
    cases = []
    block_inputs = [bytes(16), bytes(range(16)), b"Brambleworth!!!!", bytes([0xFF] * 16)]
    for key in (DEFAULT_KEY, "00000000000000000000000000000000", "0123456789ABCDEFFEDCBA9876543210"):
        sched = key_schedule(key)
        for blk in block_inputs:
            enc = encrypt_block(blk, sched)
            assert decrypt_block(enc, sched) == blk
            cases.append(("block", key, blk, enc))
    texts = [b"", b"a", b"abc", b"14 characters!", b"15 characters!!", b"ends with blanks   ",
             b"ends with bars||", b"\x00\x01\x02 binary \xfe\xff" * 5,
             "UTF-8 text: \u00e9\u00e8 \u65e5\u672c".encode("utf-8"), b"x" * 300]
    for key in (DEFAULT_KEY, "0123456789ABCDEFFEDCBA9876543210"):
        for t in texts:
            enc = encrypt_string(t, key)
            assert decrypt_string(enc, key) == t
            cases.append(("string", key, t, enc))
    for t in (b"abc", b"x" * 300,
              b"object TDhtSettingsObj\r\n  max_peers_reply = 50\r\n  search_branching = 5\r\n"
              b"  service_port = 0\r\n  max_fail_count = 20\r\nend\r\n"):
        cases.append(("envelope", DEFAULT_KEY, t, pack(t)))
    return cases


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "vectors"
    if what == "sboxes":
        for name, box in zip(("S1", "S2", "S3", "S4"), (S1, S2, S3, S4)):
            print("const quint32 %s[256] = {" % name)
            for i in range(0, 256, 6):
                print("    " + ", ".join("0x%08X" % v for v in box[i:i + 6]) + ",")
            print("};")
        return
    print("# Golden vectors of the settings cipher, made by settings_cipher_model.py.")
    print("# kind key hex-input hex-output (\"-\" stands for empty)")
    for kind, key, inp, out in vectors():
        print(kind, key, inp.hex() or "-", out.hex())


if __name__ == "__main__":
    main()
