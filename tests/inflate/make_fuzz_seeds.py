#!/usr/bin/env python3
"""Seeds for inflate_fuzzer: raw Deflate streams made by zlib (levels,
strategies, flushes) and, when 7zz is on PATH, Deflate64 streams taken out of
ZIP archives it makes. Each seed is one byte (the fuzzer's load-size seed)
followed by the stream.

    tests/inflate/make_fuzz_seeds.py build/fuzz/seeds_inflate
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def sample(r, n):
    kind = r.randrange(4)
    if kind == 0:
        return bytes(r.randrange(256) for _ in range(n))
    if kind == 1:
        words = [b"inflate", b"window", b"the", b"of", b"code", b"length", b"\n", b"{", b"}"]
        out = b""
        while len(out) < n:
            out += r.choice(words) + b" "
        return out[:n]
    if kind == 2:
        return (bytes(r.randrange(256) for _ in range(r.randrange(1, 9))) * n)[:n]
    return bytes(min(255, int(r.expovariate(0.3))) for _ in range(n))


def zlib_seeds(r, folder, count):
    strategies = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]
    for i in range(count):
        data = sample(r, r.choice([0, 1, 10, 100, 1000, 3000]))
        c = zlib.compressobj(r.randrange(10), zlib.DEFLATED, -15, 8, r.choice(strategies))
        cut = r.randrange(len(data) + 1)
        packed = c.compress(data[:cut]) + c.flush(r.choice([zlib.Z_SYNC_FLUSH, zlib.Z_FULL_FLUSH, zlib.Z_NO_FLUSH]))
        packed += c.compress(data[cut:]) + c.flush()
        with open(os.path.join(folder, "zlib_%03d" % i), "wb") as f:
            f.write(bytes([r.randrange(256)]) + packed)


def deflate64_seeds(r, folder, count):
    if shutil.which("7zz") is None:
        return
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(count):
            data = sample(r, r.choice([100, 1000, 3000]))
            data += data[: r.randrange(len(data))]
            src, zip_path = os.path.join(tmp, "d.bin"), os.path.join(tmp, "d.zip")
            with open(src, "wb") as f:
                f.write(data)
            if os.path.exists(zip_path):
                os.remove(zip_path)
            subprocess.run(["7zz", "a", "-tzip", "-mm=Deflate64", "-mx=%d" % r.choice([1, 5, 9]), "-bso0", "-bsp0",
                            zip_path, src], check=True, stdout=subprocess.DEVNULL)
            z = open(zip_path, "rb").read()
            method, packed_size = struct.unpack_from("<H", z, 8)[0], struct.unpack_from("<I", z, 18)[0]
            if method != 9:
                continue
            start = 30 + struct.unpack_from("<H", z, 26)[0] + struct.unpack_from("<H", z, 28)[0]
            with open(os.path.join(folder, "deflate64_%03d" % i), "wb") as f:
                f.write(bytes([r.randrange(256)]) + z[start:start + packed_size])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build/fuzz/seeds_inflate"
    os.makedirs(folder, exist_ok=True)
    r = random.Random(1951)
    zlib_seeds(r, folder, 200)
    deflate64_seeds(r, folder, 30)


if __name__ == "__main__":
    main()
