"""Encrypted ZIP archives for the extraction tests, made by real tools.

7zz (ZipCrypto and AES), Info-ZIP's zip -P (also streamed, with data
descriptors) and, for cases the tools do not make (AE-1, a chosen password
encoding, damaged authentication codes), a writer of the WinZip AES format
built on hashlib's PBKDF2 and HMAC-SHA1 and a small AES below.
"""

import hashlib
import hmac
import os
import struct
import subprocess
import zlib

# ---- AES encryption (FIPS-197), enough for counter mode ----------------------


def _sbox():
    box = [0] * 256
    p = q = 1
    while True:
        # p walks the multiplicative group by 3, q by its inverse.
        p = p ^ ((p << 1) & 0xFF) ^ (0x1B if p & 0x80 else 0)
        q ^= q << 1
        q ^= q << 2
        q ^= q << 4
        q &= 0xFF
        if q & 0x80:
            q ^= 0x09
        x = q ^ ((q << 1 | q >> 7) & 0xFF) ^ ((q << 2 | q >> 6) & 0xFF) ^ \
            ((q << 3 | q >> 5) & 0xFF) ^ ((q << 4 | q >> 4) & 0xFF)
        box[p] = x ^ 0x63
        if p == 1:
            break
    box[0] = 0x63
    return box


SBOX = _sbox()


def _xtime(b):
    return ((b << 1) ^ 0x1B) & 0xFF if b & 0x80 else b << 1


def _expand(key):
    nk = len(key) // 4
    rounds = nk + 6
    words = [list(key[4 * i:4 * i + 4]) for i in range(nk)]
    rcon = 1
    for i in range(nk, 4 * (rounds + 1)):
        t = list(words[i - 1])
        if i % nk == 0:
            t = [SBOX[b] for b in t[1:] + t[:1]]
            t[0] ^= rcon
            rcon = _xtime(rcon)
        elif nk > 6 and i % nk == 4:
            t = [SBOX[b] for b in t]
        words.append([a ^ b for a, b in zip(words[i - nk], t)])
    return [sum(words[4 * r:4 * r + 4], []) for r in range(rounds + 1)]


def aes_encrypt_block(round_keys, block):
    s = [a ^ b for a, b in zip(block, round_keys[0])]
    last = len(round_keys) - 1
    for r in range(1, last + 1):
        s = [SBOX[b] for b in s]
        s = [s[(i + 4 * (i % 4)) % 16] for i in range(16)]  # ShiftRows, column-major state
        if r != last:
            mixed = []
            for c in range(4):
                a = s[4 * c:4 * c + 4]
                t = a[0] ^ a[1] ^ a[2] ^ a[3]
                mixed += [a[i] ^ t ^ _xtime(a[i] ^ a[(i + 1) % 4]) for i in range(4)]
            s = mixed
        s = [a ^ b for a, b in zip(s, round_keys[r])]
    return bytes(s)


def winzip_ctr(key, data):
    """WinZip's counter mode: a little-endian counter from 1."""
    round_keys = _expand(key)
    out = bytearray(data)
    for n in range(0, len(data), 16):
        stream = aes_encrypt_block(round_keys, ((n // 16) + 1).to_bytes(16, "little"))
        for i in range(n, min(n + 16, len(data))):
            out[i] ^= stream[i - n]
    return bytes(out)


# ---- ZIP writing -------------------------------------------------------------


def _dos_time():
    return (12 << 11) | (34 << 5) | 28, ((2021 - 1980) << 9) | (6 << 5) | 15


def aes_entry(name, data, password, strength=3, vendor_version=2, method=8, salt=None,
              crc=None, damage_code=False, cut=None, strength_field=None, unusable_field_first=False):
    """One WinZip AES entry: (name, local header fields, stored bytes)."""
    packed = data
    if method == 8:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = c.compress(data) + c.flush()
    key_size = {1: 16, 2: 24, 3: 32}[strength]
    salt = salt if salt is not None else os.urandom(key_size // 2)
    derived = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 2 * key_size + 2)
    cipher = winzip_ctr(derived[:key_size], packed)
    code = hmac.new(derived[key_size:2 * key_size], cipher, hashlib.sha1).digest()[:10]
    if damage_code:
        code = bytes([code[0] ^ 1]) + code[1:]
    stored = salt + derived[2 * key_size:] + cipher + code
    if cut is not None:
        stored = stored[:cut]
    if crc is None:
        crc = zlib.crc32(data) if vendor_version == 1 else 0
    # strength_field: the strength the extra field claims, when not the real one.
    claimed = strength if strength_field is None else strength_field
    extra = struct.pack("<HHHHBH", 0x9901, 7, vendor_version, 0x4541, claimed, method)
    if unusable_field_first:
        extra = struct.pack("<HHHHBH", 0x9901, 7, vendor_version, 0x4541, 0, method) + extra
    return dict(name=name.encode(), flags=1, method=99, crc=crc, size=len(data), stored=stored, extra=extra)


def write_zip(path, entries):
    """Writes entries (dicts of aes_entry's form) as a plain ZIP file."""
    time, date = _dos_time()
    body = bytearray()
    central = bytearray()
    for e in entries:
        offset = len(body)
        fields = struct.pack("<HHHHHIIIHH", 51, e["flags"], e["method"], time, date, e["crc"],
                             len(e["stored"]), e["size"], len(e["name"]), len(e["extra"]))
        body += b"PK\x03\x04" + fields + e["name"] + e["extra"] + e["stored"]
        central += b"PK\x01\x02" + struct.pack("<H", 51) + fields + struct.pack("<HHHII", 0, 0, 0, 0x20, offset)
        central += e["name"] + e["extra"]
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries), len(central), len(body), 0)
    with open(path, "wb") as f:
        f.write(bytes(body + central + end))


def write_tree(folder, files):
    for rel, data in files.items():
        full = os.path.join(folder, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


def run(args, cwd, stdin=None):
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as source:
        r = subprocess.run(args, cwd=cwd, stdin=source, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (args[0], r.stderr.decode(errors="replace")))
    return r.stdout


def make_7zz(path, src, password, method):
    """method: ZipCrypto, AES128, AES192 or AES256."""
    run(["7zz", "a", "-tzip", "-bso0", "-bsp0", "-p" + password, "-mem=" + method, os.path.abspath(path), "."], src)


def make_zip(path, src, password):
    run(["zip", "-q", "-r", "-P", password, os.path.abspath(path), "."], src)


def make_zip_streamed(path, src, name, password):
    """zip reading from a pipe: the entry has a data descriptor."""
    out = run(["zip", "-q", "-P", password, "-", "-"], src, stdin=os.path.join(src, name))
    with open(path, "wb") as f:
        f.write(out)
