"""Split self-extracting sets for the end-to-end tests of zipextract and of
the module: made by `mksfx --split`, and by `zip -s` with the volumes renamed
after the module and the module put in front of the last volume (its offsets
corrected as `zip -A` does, or left as plain concatenation leaves them).

Each maker returns a SplitSet: the file to run (the module or the .zip), the
volume files in order, the entries in directory order with the volumes each
one needs, and the password when the set is encrypted.
"""

import os
import random
import shutil
import struct
import subprocess
import zlib

SIZE = 64 * 1024
PASSWORD = "pw"


def payload(tag, size):
    return random.Random("zipstub-split:" + tag).randbytes(size)


def text(tag, size):
    rng = random.Random("zipstub-split:" + tag)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"volume", b"split", b"\r\n"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


# Several files: one stored that runs through three or more volumes, a
# Deflate one, an empty file, an empty folder, small ones after the big ones.
TREE = {
    "big.bin": payload("big", 230000),         # incompressible: stored, spans 4 volumes
    "docs": None,
    "docs/manual.txt": text("manual", 300000),  # Deflate
    "docs/empty.txt": b"",
    "empty folder": None,
    "small.dat": payload("small", 3000),
    "z_last.txt": text("last", 20000),
}


def module_front(size):
    """A stand-in module of size bytes: the headers of a 64-bit program whose
    one section's raw data runs to its end, then filler."""
    pe = b"MZ" + bytes(0x3A) + struct.pack("<I", 64)
    pe += b"PE\0\0" + struct.pack("<HH12xHH", 0x8664, 1, 240, 0x22)
    optional = bytearray(240)
    optional[0:2] = struct.pack("<H", 0x20B)
    optional[108:112] = struct.pack("<I", 16)  # data directories; no certificate
    pe += bytes(optional)
    pe += b".text\0\0\0" + struct.pack("<IIII", 0, 0, size - 512, 512) + bytes(16)
    return pe + payload("module", size - len(pe))


def write_tree(folder, tree=TREE, mtime=1600000000):
    os.makedirs(folder, exist_ok=True)
    for rel, data in tree.items():
        path = os.path.join(folder, rel)
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            os.utime(os.path.join(base, name), (mtime, mtime))


class SplitSet:
    def __init__(self, run, volumes, prefix, password=None):
        self.run = run              # the file to extract: module or .zip
        self.volumes = volumes      # .z01, .z02, ... in order
        self.password = password
        self.entries = entries_of(run, volumes, prefix)

    def files(self):
        return [e for e in self.entries if not e[0].endswith("/")]


def end_record(data):
    at = data.rfind(b"PK\x05\x06")
    this_disk, dir_disk, _, count, size, offset = struct.unpack("<HHHHII", data[at + 4:at + 20])
    return at, this_disk, dir_disk, count, size, offset


def central_headers(data, start, count):
    """(name, disk, local offset, packed size) of each central header."""
    out, at = [], start
    for _ in range(count):
        assert data[at:at + 4] == b"PK\x01\x02", "no central header at %d" % at
        packed, = struct.unpack("<I", data[at + 20:at + 24])
        n, x, c, disk = struct.unpack("<HHHH", data[at + 28:at + 36])
        offset, = struct.unpack("<I", data[at + 42:at + 46])
        out.append((data[at + 46:at + 46 + n].decode("utf-8"), disk, offset, packed))
        at += 46 + n + x + c
    return out


def entries_of(run, volumes, prefix):
    """[(name, first volume, last volume)] with volumes numbered from 0 (the
    last one is the run file); prefix: bytes in front of the last disk."""
    with open(run, "rb") as f:
        data = f.read()
    at, this_disk, dir_disk, count, size, offset = end_record(data)
    assert this_disk == len(volumes) == dir_disk, (this_disk, len(volumes), dir_disk)
    corrected = at - size == offset          # offsets count from the run file's start
    start = offset if corrected else offset + prefix
    sizes = [os.path.getsize(v) for v in volumes]
    headers = central_headers(data, start, count)

    def logical(disk, offset):
        if disk == this_disk and corrected:
            offset -= prefix
        return sum(sizes[:disk]) + offset

    spans = sorted((logical(d, o), name) for name, d, o, _ in headers)
    ends = {}
    for (begin, name), nxt in zip(spans, spans[1:] + [(sum(sizes) + start - prefix, None)]):
        ends[name] = (begin, nxt[0])
    out = []
    for name, disk, off, packed in headers:
        begin, end = ends[name]
        last, total = 0, 0
        for i, s in enumerate(sizes + [1 << 62]):
            if total + s >= end:
                last = i
                break
            total += s
        out.append((name, disk, max(disk, last)))
    return out


def make_mksfx(mksfx, module, src, out_exe, extra=(), to_arg=lambda p: p):
    """mksfx --split 64k from a folder or a ZIP; mksfx is a command list."""
    r = subprocess.run(list(mksfx) + ["-m", to_arg(module), "--split", "64k"] + list(extra) +
                       ["-o", to_arg(out_exe), to_arg(src)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError("mksfx failed: " + r.stderr.decode(errors="replace"))
    base = os.path.splitext(out_exe)[0]
    volumes = []
    while os.path.exists("%s.z%02d" % (base, len(volumes) + 1)):
        volumes.append("%s.z%02d" % (base, len(volumes) + 1))
    with open(module, "rb") as f:
        prefix = len(f.read())
    return SplitSet(out_exe, volumes, prefix)


def zip_s(folder, src, password=None):
    """zip -s 64k in folder: split.z01 ... split.zip."""
    os.makedirs(folder, exist_ok=True)
    args = ["zip", "-q", "-r", "-s", "64k"] + (["-P", password] if password else []) + \
        [os.path.join(os.path.abspath(folder), "split.zip"), "."]
    subprocess.run(args, cwd=src, check=True, stdout=subprocess.DEVNULL)
    volumes = []
    while os.path.exists(os.path.join(folder, "split.z%02d" % (len(volumes) + 1))):
        volumes.append(os.path.join(folder, "split.z%02d" % (len(volumes) + 1)))
    return os.path.join(folder, "split.zip"), volumes


def as_module(module, split_zip, volumes, out_exe, corrected):
    """The zip -s set after the module: out_exe = module + last volume,
    OUT.z01... the other volumes renamed."""
    with open(module, "rb") as f:
        front = f.read()
    with open(split_zip, "rb") as f:
        data = bytearray(f.read())
    if corrected:
        # What zip -A does for the file it is given: offsets on this disk
        # (and the directory's) move by the module's length.
        at, this_disk, _, count, size, offset = end_record(data)
        pos = offset
        for _ in range(count):
            n, x, c, disk = struct.unpack("<HHHH", data[pos + 28:pos + 36])
            if disk == this_disk:
                local, = struct.unpack("<I", data[pos + 42:pos + 46])
                data[pos + 42:pos + 46] = struct.pack("<I", local + len(front))
            pos += 46 + n + x + c
        data[at + 16:at + 20] = struct.pack("<I", offset + len(front))
    with open(out_exe, "wb") as f:
        f.write(front + bytes(data))
    base = os.path.splitext(out_exe)[0]
    renamed = []
    for i, v in enumerate(volumes):
        name = "%s.z%02d" % (base, i + 1)
        shutil.copyfile(v, name)
        renamed.append(name)
    return SplitSet(out_exe, renamed, len(front), None)


def data_start(data, offset):
    """Where the data of the entry whose local header is at offset starts."""
    n, x = struct.unpack("<HH", data[offset + 26:offset + 30])
    return offset + 30 + n + x


def cut_set(whole, cuts, front, out_exe, corrected):
    """A whole ZIP cut by hand at the given offsets (all before its
    directory) into OUT.z01... and out_exe = front + the last piece, with
    each header's disk and offset, the end record's disks, and, when
    corrected, the last disk's offsets moved by the front's length."""
    at, _, _, count, size, offset = end_record(whole)
    bounds = [0] + sorted(cuts)
    assert bounds[-1] <= offset
    last = len(cuts)
    base = len(front) if corrected else 0

    def where(position):
        disk = max(i for i, b in enumerate(bounds) if b <= position)
        return disk, position - bounds[disk] + (base if disk == last else 0)

    d = bytearray(whole)
    pos, on_last = offset, 0
    for _ in range(count):
        n, x, c = struct.unpack("<HHH", d[pos + 28:pos + 34])
        disk, rel = where(struct.unpack("<I", d[pos + 42:pos + 46])[0])
        on_last += disk == last
        d[pos + 34:pos + 36] = struct.pack("<H", disk)
        d[pos + 42:pos + 46] = struct.pack("<I", rel)
        pos += 46 + n + x + c
    d[at + 4:at + 20] = struct.pack("<HHHHII", last, last, on_last, count, size, offset - bounds[last] + base)
    base_name = os.path.splitext(out_exe)[0]
    volumes = []
    for i in range(last):
        volumes.append("%s.z%02d" % (base_name, i + 1))
        with open(volumes[-1], "wb") as f:
            f.write(whole[bounds[i]:bounds[i + 1]])
    with open(out_exe, "wb") as f:
        f.write(front + bytes(d[bounds[last]:]))
    return volumes


def crc_of(data):
    return zlib.crc32(data)
