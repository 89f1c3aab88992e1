#!/usr/bin/env python3
"""Packs a folder into the record stream bench/floor_writer_win.cpp writes out:
folders first (parents before children), then files, in name order.
Usage: make_floor_blob.py SOURCE_FOLDER BLOB"""
import os
import struct
import sys

EPOCH_AS_FILETIME = 116444736000000000


def record(out, kind, relative, mtime_ns, data):
    name = relative.replace("/", "\\").encode("utf-16-le")
    filetime = EPOCH_AS_FILETIME + mtime_ns // 100
    out.write(struct.pack("<BI", kind, len(name)) + name + struct.pack("<QQ", filetime, len(data)))
    out.write(data)


def main():
    source, blob = sys.argv[1], sys.argv[2]
    folders, files = [], []
    for current, dirs, names in os.walk(source):
        dirs.sort()
        for d in dirs:
            folders.append(os.path.relpath(os.path.join(current, d), source))
        for n in sorted(names):
            path = os.path.join(current, n)
            if os.path.isfile(path) and not os.path.islink(path):
                files.append(os.path.relpath(path, source))
    with open(blob + ".tmp", "wb") as out:
        for f in folders:
            record(out, 1, f, os.stat(os.path.join(source, f)).st_mtime_ns, b"")
        for f in files:
            path = os.path.join(source, f)
            with open(path, "rb") as data:
                record(out, 0, f, os.stat(path).st_mtime_ns, data.read())
    os.replace(blob + ".tmp", blob)
    print(len(files))


if __name__ == "__main__":
    main()
