#!/usr/bin/env python3
"""Builds the end-to-end fixtures for zipextract.

    make_fixtures.py OUTDIR

Writes source trees, archives made by Info-ZIP zip, 7zz and Python's
zipfile, hand-built damaged and hostile archives, a copy of the shared
libarchive corpus (when present) and OUTDIR/manifest.json, then
OUTDIR/fixtures.stamp. Everything is deterministic: contents come from seeded
generators, times are fixed, tools run with TZ=UTC and sorted file lists.
"""

import hashlib
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import time
import zipfile
import zlib


CORPUS_DIR = "/work/shared/corpora/libarchive-zip"

# Fixed times (UTC). Even seconds: DOS times keep only 2-second steps.
TREE_MTIME = 1577934246      # 2020-01-02 03:04:06
TREE_ATIME = 1577934300
DIR_MTIME = 1546398240       # 2019-01-02 03:04:00
DEFAULT_DOS = (2019, 6, 15, 10, 20, 30)

ESCAPE_DIR = "zipstub-e2e-escape"
LONG_NAME = "long/" + "d" * 120 + "/" + "e" * 120 + "/" + "f" * 100 + ".txt"


def payload(tag, size=None):
    """Deterministic content for a tag: the same bytes in generator and tests."""
    rng = random.Random("zipstub-e2e:" + tag)
    if size is None:
        size = 40 + rng.randrange(400)
    return rng.randbytes(size)


def text_payload(tag, size):
    """Compressible text, so that zip really deflates it."""
    rng = random.Random("zipstub-e2e-text:" + tag)
    words = ["alpha", "beta", "gamma", "delta", "archive", "entry", "folder", "zip"]
    out = bytearray()
    while len(out) < size:
        out += (" ".join(rng.choice(words) for _ in range(8)) + "\n").encode()
    return bytes(out[:size])


# ---------------------------------------------------------------- trees

def tree_contents(name):
    """Relative path -> content (None for a folder) of a source tree."""
    if name == "basic":
        return {
            "empty_dir": None,
            "docs": None,
            "docs/readme.txt": b"Zorvex test tree\r\nline two\r\n",
            "docs/empty.txt": b"",
            "docs/deep": None,
            "docs/deep/deeper": None,
            "docs/deep/deeper/leaf.bin": payload("basic-leaf", 777),
            "data": None,
            "data/window_exact.bin": payload("basic-64k", 65536),
            "data/window_plus1.bin": payload("basic-64k1", 65537),
            "data/big.bin": payload("basic-big", 100003),
            "data/one.bin": b"\x00",
            "top.txt": b"top level\n",
            "name with spaces.txt": payload("basic-spaces", 321),
        }
    if name == "unicode":
        return {
            "Größe": None,
            "Größe/naïve café.txt": payload("uni-1", 100),
            "Ελληνικά.txt": payload("uni-2", 101),
            "日本語": None,
            "日本語/ファイル.txt": payload("uni-3", 102),
            "Čeština ŽŠ.txt": payload("uni-4", 103),
            "plain.txt": payload("uni-5", 104),
        }
    if name == "split":
        return {
            "huge.bin": payload("split-huge", 1200007),
            "mid.bin": payload("split-mid", 70001),
            "sub": None,
            "sub/small.txt": b"small file after the big ones\n",
            "sub/tiny.bin": payload("split-tiny", 5),
            "z_last.bin": payload("split-last", 9000),
        }
    if name == "many130":
        contents = {"folder": None}
        for i in range(130):
            path = "f%03d.bin" % i if i % 2 else "folder/g%03d.bin" % i
            contents[path] = payload("m130-%d" % i, i * 7 % 300)
        return contents
    if name == "text":
        return {
            "notes": None,
            "notes/long.txt": text_payload("text-long", 20000),
            "notes/short.txt": text_payload("text-short", 3000),
            "readme.txt": text_payload("text-readme", 5000),
            "raw.bin": payload("text-raw", 2000),
        }
    if name == "replace":
        return {
            "a.txt": b"archive version of a\n",
            "b.txt": b"archive version of b\n",
            "c.txt": b"archive version of c\n",
            "sub": None,
            "sub/d.txt": b"archive version of d\n",
        }
    raise KeyError(name)


def write_tree(root, contents):
    os.makedirs(root, exist_ok=True)
    for rel in sorted(contents):
        path = os.path.join(root, rel)
        if contents[rel] is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(contents[rel])
    set_tree_times(root, contents)


def set_tree_times(root, contents):
    """Fixed times; again before every tool run, since reading a file moves
    its access time, which zip stores."""
    # Files first, folders last (deepest first): writing a file changes its folder's time.
    for i, rel in enumerate(sorted(p for p in contents if contents[p] is not None)):
        t = TREE_MTIME + 2 * i
        os.utime(os.path.join(root, rel), (TREE_ATIME + 2 * i, t))
    dirs = sorted((p for p in contents if contents[p] is None), key=lambda p: -p.count("/"))
    for i, rel in enumerate(dirs):
        os.utime(os.path.join(root, rel), (DIR_MTIME, DIR_MTIME + 2 * i))


def tree_listing(contents):
    """Sorted tool input: folders as 'name/', files as 'name'."""
    return [p + "/" if contents[p] is None else p for p in sorted(contents)]


# ---------------------------------------------------------------- tools

def run(cmd, cwd, stdin=None):
    env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
    subprocess.run(cmd, cwd=cwd, input=stdin, env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def zip_tool(out, tree_dir, contents, options):
    if os.path.exists(out):
        os.remove(out)
    set_tree_times(tree_dir, tree_contents(os.path.basename(tree_dir)))
    names = "\n".join(tree_listing(contents)).encode() + b"\n"
    run(["zip", "-q"] + options + [out, "-@"], cwd=tree_dir, stdin=names)


def fake_program(size, security_offset=0, pe32=False):
    """Bytes that look like a PE image: MZ, PE header, 16 data directories.

    The fifth directory (security) holds security_offset; 0 means unsigned."""
    mz = bytearray(64)
    mz[0:2] = b"MZ"
    struct.pack_into("<I", mz, 0x3C, 0x80)
    stub = payload("fake-dos-stub", 0x80 - 64)
    pe = bytearray(264)
    pe[0:4] = b"PE\0\0"
    struct.pack_into("<HH", pe, 4, 0x8664 if not pe32 else 0x14C, 1)
    if pe32:
        struct.pack_into("<H", pe, 24, 0x10B)
        struct.pack_into("<I", pe, 116, 16)
        struct.pack_into("<II", pe, 152, security_offset, 0x200 if security_offset else 0)
    else:
        struct.pack_into("<H", pe, 24, 0x20B)
        struct.pack_into("<I", pe, 132, 16)
        struct.pack_into("<II", pe, 168, security_offset, 0x200 if security_offset else 0)
    head = bytes(mz) + stub + bytes(pe)
    body = bytearray(payload("fake-program-body", max(0, size - len(head))))
    _scrub_signatures(body)
    return (head + bytes(body))[:size]


def _scrub_signatures(buf):
    # Random filler must not hold a stray "PK" record signature.
    i = buf.find(b"PK")
    while i >= 0:
        buf[i] = 0x51
        i = buf.find(b"PK", i + 1)


# ---------------------------------------------------------------- hand-built ZIPs

def dos_datetime(y, mo, d, h, mi, s):
    return ((y - 1980) << 9) | (mo << 5) | d, (h << 11) | (mi << 5) | (s // 2)


def ex_ut(mtime=None, atime=None, ctime=None, flags=None):
    data = b""
    fl = 0
    for bit, value in ((1, mtime), (2, atime), (4, ctime)):
        if value is not None:
            fl |= bit
            data += struct.pack("<I", value)
    if flags is not None:
        fl = flags
    data = bytes([fl]) + data
    return struct.pack("<HH", 0x5455, len(data)) + data


def unix_to_filetime(seconds, hundred_ns=0):
    return (seconds + 11644473600) * 10_000_000 + hundred_ns


def ex_ntfs(mtime_ft, atime_ft=0, ctime_ft=0, tag=1):
    data = struct.pack("<IHHQQQ", 0, tag, 24, mtime_ft, atime_ft, ctime_ft)
    return struct.pack("<HH", 0x000A, len(data)) + data


def ex_zip64(*values):
    data = b"".join(struct.pack("<Q", v) for v in values)
    return struct.pack("<HH", 0x0001, len(data)) + data


def ex_unicode_path(raw_name, text, version=1, crc=None):
    if crc is None:
        crc = zlib.crc32(raw_name)
    data = bytes([version]) + struct.pack("<I", crc) + text.encode("utf-8")
    return struct.pack("<HH", 0x7075, len(data)) + data


def ex_strong_encryption():
    # Strong encryption header: format 2, AES-128 (0x660E), 128 bits, flags 1.
    data = struct.pack("<HHHH", 2, 0x660E, 128, 1)
    return struct.pack("<HH", 0x0017, len(data)) + data


def entry(name, data=b"", **kw):
    """One archive entry. name: str (UTF-8) or bytes (raw). Keyword fields:
    method, flags, host, made, needed, attr, dos, cextra, lextra, crc, csize,
    usize (header values; default from data), local (dict of local header
    overrides), offset (central local-header offset override, relative),
    disk, no_local (the local record is not written by the builder)."""
    e = {"name": name.encode("utf-8") if isinstance(name, str) else name,
         "data": data, "method": 0, "flags": 0, "host": 0, "made": 20,
         "needed": 20, "attr": None, "dos": DEFAULT_DOS, "cextra": b"",
         "lextra": None, "crc": None, "csize": None, "usize": None,
         "local": {}, "offset": None, "disk": 0, "no_local": False}
    e.update(kw)
    if e["attr"] is None:
        if e["name"].endswith(b"/"):
            e["attr"] = 0x10 if e["host"] != 3 else (0o40755 << 16) | 0x10
        else:
            e["attr"] = 0x20 if e["host"] != 3 else (0o100644 << 16)
    if e["crc"] is None:
        e["crc"] = zlib.crc32(data)
    if e["csize"] is None:
        e["csize"] = len(data)
    if e["usize"] is None:
        e["usize"] = len(data)
    if e["lextra"] is None:
        e["lextra"] = e["cextra"]
    return e


def local_record(e):
    f = dict(sig=0x04034B50, needed=e["needed"], flags=e["flags"], method=e["method"],
             crc=e["crc"], csize=e["csize"], usize=e["usize"], name=e["name"],
             extra=e["lextra"])
    f.update(e["local"])
    date, tm = dos_datetime(*e["dos"]) if e["dos"] else (0, 0)
    date = f.get("date", date)
    head = struct.pack("<IHHHHHIIIHH", f["sig"], f["needed"], f["flags"], f["method"],
                       tm, date, f["crc"], min(f["csize"], 0xFFFFFFFF),
                       min(f["usize"], 0xFFFFFFFF), len(f["name"]), f.get("xlen", len(f["extra"])))
    return head + f["name"] + f["extra"] + e["data"]


def central_record(e, offset):
    date, tm = dos_datetime(*e["dos"]) if e["dos"] else (0, 0)
    date = e.get("cdate", date)
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (e["host"] << 8) | e["made"],
                       e["needed"], e["flags"], e["method"], tm, date, e["crc"],
                       min(e["csize"], 0xFFFFFFFF), min(e["usize"], 0xFFFFFFFF),
                       len(e["name"]), len(e["cextra"]), 0, e["disk"], 0, e["attr"],
                       min(offset, 0xFFFFFFFF)) + e["name"] + e["cextra"]


def build_zip(entries, prefix=b"", comment=b"", absolute=False, eocd=None,
              zip64=None, cd_tail=b"", tail=b"", raw_offsets=None):
    """Prefix + local records + central directory + end records + tail.

    absolute: offsets count from the file start (as after zip -A), else from
    the archive start. eocd: overrides of end record fields. zip64: None, or
    a dict of ZIP64 end record values (escapes the end record's fields)."""
    base = len(prefix) if absolute else 0
    body = bytearray()
    offsets = []
    for e in entries:
        offsets.append(len(body) + base)
        if not e["no_local"]:
            body += local_record(e)
    if raw_offsets:
        offsets = [raw_offsets.get(i, o) for i, o in enumerate(offsets)]
    cd = bytearray()
    for e, off in zip(entries, offsets):
        cd += central_record(e, e["offset"] + base if e["offset"] is not None else off)
    cd_offset = len(body) + base
    cd_bytes = bytes(cd) + cd_tail
    end = dict(this_disk=0, cd_disk=0, n_disk=len(entries), n_total=len(entries),
               cd_size=len(cd_bytes), cd_offset=cd_offset, comment_len=len(comment))
    z64 = b""
    if zip64 is not None:
        v = dict(this_disk=0, cd_disk=0, n_disk=len(entries), n_total=len(entries),
                 cd_size=len(cd_bytes), cd_offset=cd_offset)
        v.update(zip64)
        z64_pos = len(prefix) + len(body) + len(cd_bytes) - (len(prefix) if not absolute else 0)
        z64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, v["this_disk"], v["cd_disk"],
                          v["n_disk"], v["n_total"], v["cd_size"], v["cd_offset"])
        z64 += struct.pack("<IIQI", 0x07064B50, 0, z64_pos, 1)
        if zip64.get("escape", True):
            end.update(n_disk=0xFFFF, n_total=0xFFFF, cd_size=0xFFFFFFFF, cd_offset=0xFFFFFFFF)
    if eocd:
        end.update(eocd)
    record = struct.pack("<IHHHHIIH", 0x06054B50, end["this_disk"], end["cd_disk"],
                         end["n_disk"] & 0xFFFF, end["n_total"] & 0xFFFF,
                         end["cd_size"] & 0xFFFFFFFF, end["cd_offset"] & 0xFFFFFFFF,
                         end["comment_len"])
    return prefix + bytes(body) + cd_bytes + z64 + record + comment + tail


def overlap_entries(back):
    """a.bin, b.bin, c.bin where b's local header lies `back` bytes before the
    end of a's span (inside a's data), or at a's own offset when back is None."""
    b = entry("b.bin", payload("overlap-b", 100))
    b_rec = local_record(b)
    a_len = 4000
    a_hdr = 30 + len(b"a.bin")
    if back is None:
        b_off = 0
        a_data = payload("overlap-a", a_len)
    else:
        b_off = a_hdr + a_len - back
        pos = b_off - a_hdr
        a_data = (payload("overlap-a", pos) + b_rec
                  + payload("overlap-a-rest", a_len - pos - len(b_rec)))
    b["no_local"] = True
    b["offset"] = b_off
    return [entry("a.bin", a_data), b, entry("c.bin", payload("overlap-c", 200))]


def nested_overlap(count, kernel_size=3000):
    """n00.bin ... nNN.bin, each enclosing the next: its stored data holds
    the inner records (local headers down to one shared kernel) and a few
    bytes of its own after them. The directory lists them innermost first,
    so every entry after the first starts before one already extracted and
    ends after it."""
    names = ["n%02d.bin" % i for i in range(count)]
    blob = payload("nested-kernel", kernel_size)
    lengths = {}
    for name in reversed(names):
        blob = local_record(entry(name, blob + payload("nested-tail:" + name, 16)))
        lengths[name] = len(blob)
    entries, offset = [], 0
    for i, name in enumerate(names):
        data = blob[offset + 30 + len(name):offset + lengths[name]]
        # The outermost record is written by the builder and holds all the others.
        entries.append(entry(name, data, no_local=i > 0, offset=offset if i > 0 else None))
        offset += 30 + len(name)
    return build_zip(list(reversed(entries)))


DEVICE_NAMES = ["NUL", "con.txt", "sub/aux", "COM1.log", "lpt9", "Prn.tar.gz"]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def hand_built():
    """name -> bytes of every hand-built fixture."""
    f = {}
    P = payload

    # Names that try to leave the destination; the test holds where each must land.
    hostile = [
        b"../../../evil_dotdot.txt",
        b"..\\..\\evil_backslash.txt",
        b"keep/../../../evil_mid.txt",
        b"a/b/../c/ok_inner.txt",
        ("/tmp/%s/abs_unix.txt" % ESCAPE_DIR).encode(),
        ("C:\\%s\\abs_drive.txt" % ESCAPE_DIR).encode(),
        b"C:zipstub-e2e-drel.txt",
        b"\\\\srv\\share\\unc.txt",
        b"//srv/share/unc_slash.txt",
        b"a:b",
        b"ab:c",
        b"dir:x/y:z.txt",
        b"./././dot_slash.txt",
        b"...three_dots.txt",
        ("\\\\?\\C:\\%s\\ext.txt" % ESCAPE_DIR).encode(),
        b"sub/../../x/../twice.txt",
        b"C:/../drive_dotdot.txt",
        ("../../../../../../../../tmp/%s/deep.txt" % ESCAPE_DIR).encode(),
    ]
    f["names_hostile.zip"] = build_zip(
        [entry(n, P("hostile:" + n.decode("latin-1"))) for n in hostile])

    # Names that collapse to nothing: a file cannot be created, folders are ignored.
    f["names_collapse.zip"] = build_zip([
        entry("keep.txt", P("collapse-keep")),
        entry("x/..", P("collapse-file")),
        entry("y/../", b"", host=3),
        entry("z/..", b"", host=0, attr=0x10),
        entry("after.txt", P("collapse-after")),
    ])

    # Name decoding: UTF-8 flag, Unix UTF-8 guess, OEM or ANSI by host and version.
    up1 = b"up-raw1.txt"
    f["names_codepages.zip"] = build_zip([
        entry(b"utf8flag-caf\xc3\xa9.txt", P("cp-1"), flags=0x800),
        entry(b"unix20-na\xc3\xafve.txt", P("cp-2"), host=3, made=20),
        entry(b"unix20-\xe6\x97\xa5.txt", P("cp-2b"), host=3, made=20),
        entry(b"dos20-\xe6\x97\xa5.txt", P("cp-2c"), host=0, made=20),
        entry(b"dos20-gr\x81\xe1e.txt", P("cp-3"), host=0, made=20),
        entry(b"unix20-gr\x81\xe1e.txt", P("cp-4"), host=3, made=20),
        entry(b"ntfs25-x\x84.txt", P("cp-5"), host=11, made=25),
        entry(b"ntfs30-x\x84.txt", P("cp-6"), host=11, made=30),
        entry(b"unix22-x\x84.txt", P("cp-7"), host=3, made=22),
        entry(b"dos25-x\x84.txt", P("cp-8"), host=0, made=25),
        entry(b"badutf8-\xff?*.txt", P("cp-9"), flags=0x800),
        entry(up1, P("cp-10"), cextra=ex_unicode_path(up1, "up-ünï.txt"), lextra=b""),
        entry(b"up-raw2.txt", P("cp-11"), cextra=ex_unicode_path(b"other", "up-bad.txt"),
              lextra=b""),
        entry(b"up-raw3.txt", P("cp-12"), cextra=ex_unicode_path(b"up-raw3.txt", "up-v2.txt", 2),
              lextra=b""),
        # Kept exactly (the plain Windows form would strip them), and a long path.
        entry(b"trailing dot.", P("cp-13")),
        entry(b"trailing space ", P("cp-14")),
        entry(LONG_NAME.encode(), P("cp-15")),
    ])
    # A Unix symbolic link is written as a file holding its target; an entry
    # "through" it then cannot be created.
    f["symlink_entry.zip"] = build_zip([
        entry("link", b"../../..", host=3, attr=(0o120777 << 16)),
        entry("link/through.txt", P("through"), host=3),
    ])
    # Decomposed UTF-8 (e + combining acute): composed by the system's fold.
    f["names_nfd.zip"] = build_zip([entry(b"nfd-cafe\xcc\x81.txt", P("nfd"), flags=0x800)])

    # Entries whose data overlap: B's local header lies inside A's data.
    for name, back in (("overlap_600.zip", 600), ("overlap_500.zip", 500), ("overlap_same.zip", None)):
        f[name] = build_zip(overlap_entries(back))

    good = [entry("one.txt", P("one")), entry("two.txt", P("two")), entry("three.txt", P("three"))]
    whole = build_zip(good)
    f["eocd_truncated.zip"] = whole[:-7]
    f["zero_bytes.zip"] = b""
    f["empty.zip"] = build_zip([])
    notzip = bytearray(P("not-a-zip", 5000))
    _scrub_signatures(notzip)
    f["notzip.zip"] = bytes(notzip)
    # A central header signature whose fixed part is cut by the end of the file.
    f["cd_truncated.zip"] = build_zip([entry("first.txt", P("first"))], cd_tail=b"PK\x01\x02")
    # Header count checks: too many, too few, and the 0xFFFF escape.
    for name, count in (("count_high.zip", 4), ("count_low.zip", 2), ("count_ffff.zip", 0xFFFF)):
        f[name] = build_zip(good, eocd=dict(n_disk=count, n_total=count))
    junk = P("junk-prefix", 1000)
    f["cdoffset0_prefix.zip"] = build_zip(good, prefix=junk, eocd=dict(cd_offset=0))
    body = build_zip(good)
    cd_off = struct.unpack_from("<I", body, len(body) - 6)[0]
    cd_size = struct.unpack_from("<I", body, len(body) - 10)[0]
    f["prefix_negative.zip"] = build_zip(good, eocd=dict(cd_offset=cd_off + 1000))
    f["cd_not_found.zip"] = build_zip(good, eocd=dict(cd_offset=cd_off + 8, cd_size=cd_size - 8))

    # Methods: unsupported in the central header (12 bzip2, 14 LZMA), only in
    # the local header, and a version needed above 4.2.
    f["method12_only.zip"] = build_zip([entry("packed.bz2", P("m12"), method=12, needed=46)])
    f["method14_mixed.zip"] = build_zip([
        entry("before.txt", P("m14-before")),
        entry("packed.lzma", P("m14"), method=14, needed=63),
        entry("after.txt", P("m14-after")),
    ])
    f["local_method12.zip"] = build_zip([entry("sly.bin", P("lm12"), local=dict(method=12))])
    f["version_needed_43.zip"] = build_zip([
        entry("new.bin", P("v43"), needed=0x022B),
        entry("plain.txt", P("v43-plain")),
    ])

    f["bad_local_sig.zip"] = build_zip([
        entry("one.txt", P("one")),
        entry("two.txt", P("two"), local=dict(sig=0x05034B50)),
        entry("three.txt", P("three")),
    ])
    f["crc_mismatch.zip"] = build_zip([
        entry("good1.txt", P("crc-good1")),
        entry("bad.txt", P("crc-bad"), crc=zlib.crc32(P("crc-bad")) ^ 0x1),
        entry("good2.txt", P("crc-good2")),
    ])
    # Stored entries whose packed size differs from the unpacked size.
    longer = P("packed-longer", 150)
    shorter = P("packed-shorter", 100)
    f["stored_sizes.zip"] = build_zip([
        entry("longer.bin", longer, usize=100, crc=zlib.crc32(longer[:100])),
        entry("shorter.bin", shorter, usize=150,
              crc=zlib.crc32(shorter + P("packed-shorter-tail", 50))),
        entry("next.txt", P("packed-next")),
    ])
    # Sizes and CRC after the data (flag bit 3): the local header holds zeros.
    dd = P("descriptor", 300)
    dd_rec = entry("descr.bin", dd, flags=8, local=dict(crc=0, csize=0, usize=0))
    dd_rec["data"] = dd + struct.pack("<IIII", 0x08074B50, zlib.crc32(dd), len(dd), len(dd))
    dd_rec["csize"] = dd_rec["usize"] = len(dd)
    f["data_descriptor.zip"] = build_zip([dd_rec, entry("after.txt", P("descr-after"))])
    # Local and central headers disagree: sizes and CRC come from the local
    # header, the name from the central one; the data starts after the local
    # name and extra field, whatever their central lengths.
    loc = P("local-wins", 200)
    pad = struct.pack("<HH", 0xCAFE, 96) + bytes(96)
    f["local_fields.zip"] = build_zip([
        entry("local.bin", loc, csize=120, usize=120, crc=zlib.crc32(loc[:120]),
              local=dict(csize=200, usize=200, crc=zlib.crc32(loc))),
        entry("central-name.txt", P("local-name"),
              local=dict(name=b"a-much-longer-placeholder-name-in-the-local-header.txt")),
        entry("padded.txt", P("local-extra"), cextra=b"", lextra=pad),
        entry("after.txt", P("local-after")),
    ])
    # A local extra field longer than the rest of the file.
    f["local_extra_overrun.zip"] = build_zip([
        entry("fine.txt", P("overrun-fine")),
        entry("x.txt", P("overrun-x"), local=dict(xlen=0xFFFF)),
    ])

    f["aes_0017.zip"] = build_zip([
        entry("plain.txt", P("aes-plain")),
        entry("strong.bin", P("aes-strong"), flags=0x41, cextra=ex_strong_encryption(),
              lextra=b""),
    ])

    # Modules: a fake program in front of an archive.
    small = [entry("m1.txt", P("mod-1")), entry("mdir/", b""), entry("mdir/m2.bin", P("mod-2", 3000))]
    arch = build_zip(small)
    for bits in (64, 32):
        prog = fake_program(20000, security_offset=0x3000, pe32=bits == 32)
        f["pe%d_sig_before.exe" % bits] = prog + arch
        prog = fake_program(20000, security_offset=20000 + len(arch) + 0x1000, pe32=bits == 32)
        f["pe%d_sig_after.exe" % bits] = prog + arch
    # Total lengths of k * 8,192 + r: the end record's signature lands in,
    # before or across the last partial block.
    for r in (0, 1, 18, 19, 20, 21, 22, 23):
        total = 3 * 8192 + r
        f["module_tail_%02d.exe" % r] = fake_program(total - len(arch)) + arch
    # Local offsets adjusted for the prefix, the directory offset not. The
    # prefix is short, so that the wrongly corrected first offset still lies
    # inside the file (on bytes that are not a local header).
    prog = fake_program(600)
    mixed = bytearray(build_zip(small, prefix=prog, absolute=True))
    cd_abs = struct.unpack_from("<I", mixed, len(mixed) - 6)[0]
    struct.pack_into("<I", mixed, len(mixed) - 6, cd_abs - len(prog))
    assert mixed[2 * len(prog):2 * len(prog) + 4] != b"PK\x03\x04"
    f["mixed_offsets.exe"] = bytes(mixed)
    # Junk after the archive: found within the search window, lost beyond it.
    junk80 = bytearray(P("junk-80k", 80000))
    _scrub_signatures(junk80)
    junk100 = bytearray(P("junk-100k", 100000))
    _scrub_signatures(junk100)
    f["trailing_junk_80k.zip"] = arch + bytes(junk80)
    f["trailing_junk_100k.zip"] = arch + bytes(junk100)

    # ZIP64: escaped central values with the extended information field and a
    # ZIP64 end record; and a ZIP64 end record that contradicts the end record.
    z_entries = []
    off = 0
    for i in range(3):
        data = P("z64-%d" % i, 500 + i)
        e = entry("z64_%d.bin" % i, data, needed=45,
                  cextra=ex_zip64(len(data), len(data), off),
                  lextra=ex_zip64(len(data), len(data)),
                  local=dict(csize=0xFFFFFFFF, usize=0xFFFFFFFF))
        e["csize"] = e["usize"] = 0xFFFFFFFF
        e["offset"] = 0xFFFFFFFF
        z_entries.append(e)
        off += len(local_record(e))
    # The central form takes the 64-bit values; the header fields stay escaped.
    for e in z_entries:
        e["csize"] = e["usize"] = 0xFFFFFFFF
    f["zip64_full.zip"] = build_zip(z_entries, zip64={})
    # The same behind a program, with lengths of k * 8,192 + r that put the
    # ZIP64 end record's signature (98 bytes before the end) in, before or
    # across the last partial block.
    for r in (40, 95, 96, 97, 98):
        total = 3 * 8192 + r
        body = build_zip(z_entries, zip64={})
        f["zip64_tail_%02d.exe" % r] = fake_program(total - len(body)) + body
    f["zip64_contradict.zip"] = build_zip(good, zip64=dict(escape=False, n_total=9, n_disk=9,
                                                          cd_offset=12345678))

    # Times: DOS, extended timestamp (central and local), NTFS, order of fields.
    ft_m = unix_to_filetime(1600000000, 1234567)
    ft_a = unix_to_filetime(1600000100, 7654321)
    f["times.zip"] = build_zip([
        entry("t_dos.txt", P("t1"), dos=(2019, 6, 15, 10, 20, 30)),
        entry("t_ut_central.txt", P("t2"), dos=(2001, 1, 1, 0, 0, 0),
              cextra=ex_ut(mtime=1234567890), lextra=b""),
        entry("t_ut_local.txt", P("t3"), dos=(2001, 1, 1, 0, 0, 0),
              cextra=ex_ut(mtime=1234567890), lextra=ex_ut(mtime=1300000000, atime=1300000100)),
        entry("t_ntfs.txt", P("t4"), dos=(2001, 1, 1, 0, 0, 0),
              cextra=ex_ntfs(ft_m, ft_a), lextra=b""),
        entry("t_ntfs_tag2.txt", P("t5"), dos=(2018, 2, 3, 4, 5, 6),
              cextra=ex_ntfs(ft_m, ft_a, tag=2), lextra=b""),
        entry("t_ut_then_ntfs.txt", P("t6"), cextra=ex_ut(mtime=1111111110) + ex_ntfs(ft_m),
              lextra=b""),
        entry("t_ntfs_then_ut.txt", P("t7"), cextra=ex_ntfs(ft_m) + ex_ut(mtime=1111111110),
              lextra=b""),
        entry("t_month0.txt", P("t8"), local=dict(date=0), cdate=(39 << 9) | 1),
        entry("t_dir/", b"", dos=(2010, 10, 10, 10, 10, 10), cextra=ex_ut(mtime=1288000000),
              lextra=b""),
        entry("t_dir/inner.txt", P("t9"), dos=(2012, 1, 1, 1, 1, 2)),
    ])
    # DOS times are local times: converted with the rules of their date.
    f["tz.zip"] = build_zip([
        entry("summer.txt", P("tz-s"), dos=(2020, 7, 1, 12, 0, 0)),
        entry("winter.txt", P("tz-w"), dos=(2020, 1, 15, 12, 0, 0)),
    ])

    # Attributes and the folder test.
    f["attrs.zip"] = build_zip([
        entry("ro.txt", P("at-ro"), host=0, attr=0x21),
        entry("hidden_sys.txt", P("at-hs"), host=0, attr=0x26),
        entry("ro_unix.txt", P("at-rou"), host=3, attr=(0o100444 << 16) | 0x01),
        entry("dosdir_with_data", P("at-dd", 5), host=0, attr=0x10),
        entry("dosdir", b"", host=0, attr=0x10),
        entry("unixdir_flag", b"", host=3, attr=0x10),
        entry("slashdir/", b"", host=3, attr=0x20),
        entry("hiddendir/", b"", host=0, attr=0x12),
        entry("unixhiddendir/", b"", host=3, attr=(0o40755 << 16) | 0x12),
    ])

    # Nested entries listed from the innermost out: each one's stored data
    # holds the local headers of all inner ones and one shared kernel.
    f["overlap_nested.zip"] = nested_overlap(20)

    # One local header quoted by thirty directory records that claim thirty
    # disks of what is a single-file archive.
    kernel = payload("disks-kernel", 2000)
    f["overlap_disks.zip"] = build_zip(
        [entry("d00.bin", kernel)] +
        [entry("d%02d.bin" % i, kernel, no_local=True, offset=0, disk=i) for i in range(1, 30)])
    # Entries below folders of the destination that the test makes links.
    f["links_in_path.zip"] = build_zip([
        entry("sub/x.txt", P("lpath-x")),
        entry("fold/", b"", host=0, attr=0x10, dos=(1980, 1, 1, 0, 0, 0)),
        entry("fold/y.txt", P("lpath-y")),
        entry("ok.txt", P("lpath-ok")),
    ])
    # An encrypted entry (not extracted by this engine) named like an existing file.
    f["encrypted_existing.zip"] = build_zip([entry("e.txt", P("enc-e"), flags=1)])

    # Names that come down to the destination or its parent.
    f["names_dots.zip"] = build_zip([
        entry("../", b"", host=0, attr=0x10, dos=(1980, 1, 1, 0, 0, 0)),
        entry("..", P("dots-dotdot"), dos=(1980, 1, 1, 0, 0, 0)),
        entry("C:..", P("dots-drive")),
        entry("./..", P("dots-dot-slash")),
        entry(".", P("dots-dot")),
        entry("sub/.", P("dots-sub-dot")),
        entry("./", b"", host=0, attr=0x10, dos=(1980, 1, 1, 0, 0, 0)),
        entry("ok.txt", P("dots-ok")),
    ])
    # Names a plain system call would change: trailing dots and spaces.
    f["names_trailing_dots.zip"] = build_zip([
        entry("x.", P("tdot-x")),
        entry("...", P("tdot-three")),
        entry("dir./f.txt", P("tdot-dirf")),
        entry("sp ", P("tdot-space")),
        entry("y.", P("tdot-y"), crc=zlib.crc32(P("tdot-y")) ^ 1),
    ])
    # Reserved device names, in any folder, with or without an extension.
    f["names_devices.zip"] = build_zip([entry(n, P("dev:" + n)) for n in DEVICE_NAMES] +
                                       [entry("ok.txt", P("dev-ok"))])
    # Two plain entries for the link tests: the first one replaces a file, the
    # second one lands where the test planted a link.
    f["links_replace.zip"] = build_zip([entry("a.txt", P("links-a")), entry("b.txt", P("links-b"))])
    # The directory is neither where the end record puts it with the prefix
    # nor without: the second look lands past the end of the file.
    f["cd_retry_past_end.zip"] = build_zip(good, eocd=dict(cd_offset=0x10000000, cd_size=0))
    # A checksum error, then a central header cut short inside its name.
    late = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, 10, 10,
                       200, 0, 0, 0, 0, 0x20, 0) + b"late.txt"
    f["crc_then_cut_header.zip"] = build_zip([
        entry("good1.txt", P("crc-good1")),
        entry("bad.txt", P("crc-bad"), crc=zlib.crc32(P("crc-bad")) ^ 0x1),
    ], cd_tail=late)

    # More than 65,535 entries and only the low 16 bits of the count in the end record.
    f["lowcount_65540.zip"] = build_zip([entry(n, d, dos=(2020, 1, 2, 3, 4, 6))
                                         for n, d in many_entries(65540)])

    return f


# ---------------------------------------------------------------- zipfile archives

def py_zip(out, tree_dir, contents, force_zip64=False):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for rel in sorted(contents):
            path = os.path.join(tree_dir, rel)
            if contents[rel] is None:
                z.write(path, rel + "/")
                continue
            info = zipfile.ZipInfo.from_file(path, rel)
            info.compress_type = zipfile.ZIP_STORED
            with open(path, "rb") as src, z.open(info, "w", force_zip64=force_zip64) as dst:
                shutil.copyfileobj(src, dst)


MANY_DISTINCT = (0, 1000, 65535, 65536, 65539)


def many_entries(count):
    """(name, data) of a large archive that is cheap to extract: all entries
    but a few resolve to the same output name (everything before the last
    ".." is dropped), so after the first one they are skipped, not written."""
    out = []
    for i in range(count):
        if i in MANY_DISTINCT:
            out.append(("distinct/f%05d.bin" % i, payload("many-%d" % i, 64)))
        else:
            out.append(("s%05d/../same.txt" % i, b"%05d" % i))
    return out


def py_many(out, count):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for name, data in many_entries(count):
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6)), data)


# ---------------------------------------------------------------- main

def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = os.path.abspath(argv[1])
    stamp = os.path.join(out, "fixtures.stamp")
    # The stamp holds a hash of this script: a changed generator rebuilds.
    with open(os.path.abspath(__file__), "rb") as me:
        version = hashlib.sha256(me.read()).hexdigest()
    if os.path.exists(stamp):
        with open(stamp) as f:
            if f.read().strip() == version:
                return 0
    started = time.time()
    os.environ["TZ"] = "UTC"
    time.tzset()
    if os.path.isdir(out):
        shutil.rmtree(out)
    trees = os.path.join(out, "trees")
    arch = os.path.join(out, "archives")
    os.makedirs(arch)
    manifest = {"version": version, "archives": {}, "trees": {}}

    def add(name, tree=None, **info):
        manifest["archives"][name] = dict(info, tree=tree)

    for t in ("basic", "unicode", "split", "many130", "replace", "text"):
        write_tree(os.path.join(trees, t), tree_contents(t))
        manifest["trees"][t] = tree_listing(tree_contents(t))

    basic = os.path.join(trees, "basic")
    contents = tree_contents("basic")
    zip_tool(os.path.join(arch, "zip_stored.zip"), basic, contents, ["-0"])
    add("zip_stored.zip", "basic")
    zip_tool(os.path.join(arch, "zip_stored_dos.zip"), basic, contents, ["-0", "-X"])
    add("zip_stored_dos.zip", "basic")
    comment = ("Archive comment for the test.\n" * 40).encode()
    zip_tool(os.path.join(arch, "zip_comment.zip"), basic, contents, ["-0"])
    # zip -z reads the comment from stdin after the names: set it afterwards.
    run(["zip", "-q", "-z", os.path.join(arch, "zip_comment.zip")], cwd=arch, stdin=comment)
    add("zip_comment.zip", "basic")
    text = os.path.join(trees, "text")
    only_text = {k: v for k, v in tree_contents("text").items() if v is not None and k.endswith(".txt")}
    zip_tool(os.path.join(arch, "zip_deflated.zip"), text, only_text, ["-9"])
    add("zip_deflated.zip", "text")
    zip_tool(os.path.join(arch, "zip_mixed.zip"), text, tree_contents("text"), ["-9", "-n", ".bin"])
    add("zip_mixed.zip", "text")

    # Modules: fake program + archive, with and without zip -A.
    with open(os.path.join(arch, "zip_stored.zip"), "rb") as zf:
        stored = zf.read()
    prog = fake_program(40000)
    write(os.path.join(arch, "setup_raw.exe"), prog + stored)
    add("setup_raw.exe", "basic")
    write(os.path.join(arch, "setup_adjusted.exe"), prog + stored)
    run(["zip", "-q", "-A", "setup_adjusted.exe"], cwd=arch)
    add("setup_adjusted.exe", "basic")

    # Split archive: split.z01, split.z02, ..., split.zip.
    split_dir = os.path.join(arch, "split")
    os.makedirs(split_dir)
    zip_tool(os.path.join(split_dir, "split.zip"), os.path.join(trees, "split"),
             tree_contents("split"), ["-0", "-s", "64k"])
    volumes = sorted(n for n in os.listdir(split_dir) if n != "split.zip")
    add("split/split.zip", "split", volumes=volumes)

    if shutil.which("7zz"):
        listfile = os.path.join(out, "7zz-list.txt")
        with open(listfile, "w") as lf:
            lf.write("\n".join(sorted(contents)) + "\n")
        run(["7zz", "a", "-tzip", "-mx0", "-bso0", "-bsp0",
             os.path.join(arch, "7z_stored.zip"), "@" + listfile], cwd=basic)
        os.remove(listfile)
        add("7z_stored.zip", "basic")
    else:
        print("7zz not found: 7z_stored.zip not made", file=sys.stderr)

    py_zip(os.path.join(arch, "py_utf8.zip"), os.path.join(trees, "unicode"), tree_contents("unicode"))
    add("py_utf8.zip", "unicode")
    py_zip(os.path.join(arch, "py_zip64.zip"), basic, contents, force_zip64=True)
    add("py_zip64.zip", "basic")
    py_zip(os.path.join(arch, "py_130.zip"), os.path.join(trees, "many130"), tree_contents("many130"))
    add("py_130.zip", "many130")
    py_zip(os.path.join(arch, "py_replace.zip"), os.path.join(trees, "replace"), tree_contents("replace"))
    add("py_replace.zip", "replace")
    py_many(os.path.join(arch, "py_65540.zip"), 65540)
    add("py_65540.zip")

    for name, data in hand_built().items():
        write(os.path.join(arch, name), data)
        add(name)

    corpus = os.path.join(out, "corpus")
    if os.path.isdir(CORPUS_DIR):
        os.makedirs(corpus)
        with open(os.path.join(CORPUS_DIR, "manifest.json")) as mf:
            cm = json.load(mf)
        for a in cm["archives"]:
            src = os.path.join(CORPUS_DIR, a["file"])
            if os.path.exists(src) and sha256(src) == a["sha256"]:
                shutil.copyfile(src, os.path.join(corpus, a["file"]))
        shutil.copyfile(os.path.join(CORPUS_DIR, "README.md"), os.path.join(corpus, "README.md"))

    for name in manifest["archives"]:
        manifest["archives"][name]["sha256"] = sha256(os.path.join(arch, name))
    with open(os.path.join(out, "manifest.json"), "w") as mf:
        json.dump(manifest, mf, indent=1, sort_keys=True)
    with open(stamp, "w") as sf:
        sf.write(version + "\n")
    print("fixtures in %s (%.1f s)" % (out, time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
