#!/usr/bin/env python3
"""End-to-end tests of the mksfx builder.

    test_mksfx.py --mksfx PATH --zipextract PATH [--real-module PATH] [unittest arguments]

Each case builds a self-extracting archive from a folder or from an archive
and checks it with unzip -t, 7zz t, zipextract (the extracted tree must equal
the input), Python's zipfile (comment, names, times, methods), and reads the
preload field and the language marker back from the output. The error cases
must fail with a message and leave no output file behind.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

MKSFX = ""
ZIPEXTRACT = ""
REAL_MODULE = ""

MARKER = b"***messages**"
MARKER16 = MARKER.decode().encode("utf-16-le")
MTIME = 1623760497  # odd seconds: DOS times keep even ones


def make_module(path, fields=1, size=40000):
    """A stand-in module: an MZ file with `fields` "xlistpos" fields."""
    body = bytearray(b"MZ" + bytes(range(256)) * (size // 256))
    for k in range(fields):
        at = 1000 + 5000 * k
        body[at:at + 8] = b"xlistpos"
    with open(path, "wb") as f:
        f.write(body)
    return bytes(body)


def make_pe_module(path, certificate=False):
    """A stand-in module that is a PE32 image, signed or not: headers only,
    with an "xlistpos" field; a certificate table (data directory 4) after
    them when signed, as a signing tool leaves it."""
    optional = bytearray(224)
    struct.pack_into("<H", optional, 0, 0x10B)
    struct.pack_into("<II", optional, 32, 0x1000, 0x200)
    struct.pack_into("<I", optional, 92, 16)
    image = bytearray(b"MZ" + bytes(0x3E)) + b"\0" * 0x40
    struct.pack_into("<I", image, 0x3C, 0x80)
    image[0x40:0x48] = b"xlistpos"
    image += b"PE\0\0" + struct.pack("<HHIIIHH", 0x14C, 0, 0, 0, 0, len(optional), 0x102)
    certificate_at = len(image) + len(optional)
    if certificate:
        struct.pack_into("<II", optional, 96 + 8 * 4, certificate_at, 16)
    image += optional
    if certificate:
        image += struct.pack("<IHH", 16, 0x200, 2) + bytes(8)
    with open(path, "wb") as f:
        f.write(image)


def make_tree(root):
    """Files of every kind the writer treats differently."""
    files = {
        "readme.txt": b"hello\r\n" * 200,                  # compresses: Deflate
        "noise.bin": os.urandom(70000),                     # does not: stored
        "empty.dat": b"",
        "sub/deep/notes.txt": b"deep " * 1000,
        "sub/caf\u00e9 \u00fc.txt": "non-ASCII name".encode(),
        "with space/x.txt": b"x",
    }
    dirs = ["sub", "sub/deep", "with space", "empty folder"]
    for d in dirs:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    for base, ds, fs in os.walk(root):
        for n in ds + fs:
            os.utime(os.path.join(base, n), (MTIME, MTIME))
    return files, set(dirs)


def read_tree(root):
    files, dirs = {}, set()
    for base, ds, fs in os.walk(root):
        rel = os.path.relpath(base, root).replace(os.sep, "/")
        rel = "" if rel == "." else rel + "/"
        dirs.update(rel + d for d in ds)
        for n in fs:
            with open(os.path.join(base, n), "rb") as f:
                files[rel + n] = f.read()
    return files, dirs


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def handmade_zip64(path, data=b"zip64 offsets\n"):
    """A stored entry whose central offset is escaped into a ZIP64 extra
    field, with ZIP64 end records: the fields Info-ZIP only writes past 4 GiB."""
    import zlib
    crc = zlib.crc32(data)
    name = b"big/offsets.txt"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0x21, crc, len(data), len(data),
                        len(name), 0) + name + data
    extra = struct.pack("<HHQ", 1, 8, 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0x21, crc, len(data),
                          len(data), len(name), len(extra), 0, 0, 0, 0x20, 0xFFFFFFFF) + name + extra
    cd_off, cd_size = len(local), len(central)
    z64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 1, 1, cd_size, cd_off)
    locator = struct.pack("<IIQI", 0x07064B50, 0, cd_off + cd_size, 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    with open(path, "wb") as f:
        f.write(local + central + z64 + locator + end)
    return {"big/offsets.txt": data}, {"big"}


class Mksfx(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mksfx-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.module_path = self.p("module.exe")
        self.module = make_module(self.module_path)
        self.tree = self.p("tree")
        os.mkdir(self.tree)
        self.files, self.dirs = make_tree(self.tree)
        self.zip = self.p("tree.zip")
        r = subprocess.run(["zip", "-qr", self.zip, "."], cwd=self.tree)
        self.assertEqual(r.returncode, 0)

    def p(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        with open(self.p(name), "wb") as f:
            f.write(data)
        return self.p(name)

    def mksfx(self, *args, module=True):
        cmd = [MKSFX] + (["-m", self.module_path] if module else []) + list(args)
        return run(cmd)

    def check_archive(self, out, files, dirs, comment, module, preload=None, language=None):
        """Everything a user and the module rely on in one output."""
        t = run(["unzip", "-t", out])
        self.assertEqual(t.returncode, 0, t.stdout.decode(errors="replace") + t.stderr.decode(errors="replace"))
        t = run(["7zz", "t", out])
        self.assertEqual(t.returncode, 0, t.stdout.decode(errors="replace"))
        self.assertIn(b"Everything is Ok", t.stdout)
        self.assertIn(b"Type = zip", t.stdout)
        # A stand-in module is no PE image; 7zz may say so, and nothing else.
        warnings = re.findall(rb"WARNING: *(.*)", t.stdout.replace(b"WARNING:\n", b"WARNING: "))
        self.assertTrue(all(b"[PE]" in w or w.strip().startswith(b"/") for w in warnings), warnings)
        stub = re.search(rb"Embedded Stub Size = (\d+)", t.stdout)

        dest = self.p("x-" + os.path.basename(out))
        x = run([ZIPEXTRACT, out, dest])
        self.assertEqual(x.returncode, 0, x.stdout.decode(errors="replace"))
        self.assertEqual(read_tree(dest), (files, dirs))

        with open(out, "rb") as f:
            image = f.read()
        with zipfile.ZipFile(out) as z:
            self.assertEqual(z.comment, comment)
            archive_start = min((i.header_offset for i in z.infolist()), default=None)
        self.assertIsNotNone(stub)
        self.assertEqual(int(stub.group(1)), archive_start)  # 7zz sees the archive where we put it
        # The module comes first, unchanged but for its field.
        field = module.find(b"xlistpos")
        self.assertEqual(image[:field], module[:field])
        self.assertEqual(image[field + 8:len(module)], module[field + 8:])
        if preload is None:
            self.assertEqual(image[field:field + 8], b"xlistpos")
        else:
            self.assertRegex(image[field:field + 8], rb"^[0-9]{8}$")
            offset = int(image[field:field + 8])
            self.assertGreaterEqual(offset, len(module))
            end = image.index(b"\0\0", offset)
            end += (end - offset) % 2  # a whole UTF-16 unit
            self.assertEqual(image[offset:end].decode("utf-16-le"), preload)
        if language is not None:
            at = min(i for i in (image.find(MARKER), image.find(MARKER16)) if i >= 0)
            self.assertGreaterEqual(at, len(module))
            self.assertLess(at, archive_start)
            start = image.index(language)
            self.assertLess(start + len(language), archive_start + 1)
            # The module reads the text up to its first 0 unit, never into the archive.
            end = start + len(language)
            if image[at:at + len(MARKER16)] == MARKER16:
                end += (end - at) % 2
                self.assertEqual(image[end:end + 2], b"\0\0", "no 0 unit ends the UTF-16 language text")
            else:
                self.assertEqual(image[end:end + 1], b"\0", "no 0 byte ends the language text")
        return image

    def test_builds(self):
        script_utf8 = "Title=Demo \u20ac\r\nText=Caf\u00e9\r\nPath=%ProgramFiles%\\Demo\r\n".encode()
        script_ansi = b"Title=D\xe9mo\r\nOverwrite=1\r\n"
        lang8 = b"; header line\r\n***messages***\r\n[Strings]\r\ns:IDS_DONE=Fertig\r\n"
        lang16 = ("\ufeff***messages***\r\n[Strings]\r\ns:IDS_DONE=\u00c9fini\r\n").encode("utf-16-le")
        hand = self.p("hand64.zip")
        hand_files, hand_dirs = handmade_zip64(hand)
        zip64_fz = self.p("fz.zip")
        self.assertEqual(subprocess.run(["zip", "-qr", "-fz", zip64_fz, "."], cwd=self.tree).returncode, 0)
        commented = self.p("commented.zip")
        shutil.copy(self.zip, commented)
        z = subprocess.run(["zip", "-qz", commented], input=b"old comment\n")
        self.assertEqual(z.returncode, 0)
        with zipfile.ZipFile(commented) as z:
            old_comment = z.comment
        self.assertIn(b"old comment", old_comment)
        # (name, input, script bytes or None, expected comment, language, preload, extra args)
        cases = [
            ("folder plain", self.tree, None, b"", None, None, []),
            ("folder stored", self.tree, None, b"", None, None, ["--store"]),
            ("folder all", self.tree, script_utf8, "Title=Demo \u20ac\r\nText=Caf\u00e9\r\nPath=%ProgramFiles%\\Demo\r\n"
             .encode("cp1252"), lang8, "winmm.dll \"msacm32.dll\"", []),
            ("zip plain", self.zip, None, b"", None, None, []),
            ("zip keeps its comment", commented, None, old_comment, None, None, []),
            ("zip all", commented, script_ansi, script_ansi, lang16, "version.dll", []),
            # Notepad's "Unicode", either byte order, is converted like UTF-8.
            ("UTF-16 script", self.zip, "Title=Caf\u00e9 \u20ac\r\n".encode("utf-16"),
             "Title=Caf\u00e9 \u20ac\r\n".encode("cp1252"), None, None, []),
            ("UTF-16 big-endian script", self.zip, b"\xfe\xff" + "Title=\u00e9\r\n".encode("utf-16-be"),
             "Title=\u00e9\r\n".encode("cp1252"), None, None, []),
            ("zip -fz (ZIP64 end records)", zip64_fz, script_ansi, script_ansi, None, "a.dll b.dll", []),
            ("escaped ZIP64 offsets", hand, None, b"", lang8, "x.dll", []),
            ("UTF-16 language of an odd byte count", self.zip, None, b"", lang16 + b"!", None, []),
        ]
        for name, src, script, comment, lang, preload, extra in cases:
            with self.subTest(name):
                out = self.p(name.replace(" ", "_") + ".exe")
                args = list(extra)
                if script is not None:
                    args += ["-c", self.write("script.txt", script)]
                if lang is not None:
                    args += ["-l", self.write("lang.lng", lang)]
                if preload is not None:
                    args += ["--preload", preload]
                r = self.mksfx(*args, "-o", out, src)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                files, dirs = (hand_files, hand_dirs) if src == hand else (self.files, self.dirs)
                self.check_archive(out, files, dirs, comment, self.module, preload, lang)
                self.assertEqual(os.listdir(self.dir).count(os.path.basename(out) + ".mksfx-tmp"), 0)

    def test_folder_entries(self):
        """Names, flags, methods and times written by our own ZIP writer."""
        for store in (False, True):
            with self.subTest(store=store):
                out = self.p("entries.exe")
                r = self.mksfx(*(["--store"] if store else []), "-o", out, self.tree)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                with zipfile.ZipFile(out) as z:
                    infos = {i.filename: i for i in z.infolist()}
                self.assertEqual(set(infos), set(self.files) | {d + "/" for d in self.dirs})
                want_time = time.localtime(MTIME)[:5] + (time.localtime(MTIME)[5] // 2 * 2,)
                for n, i in infos.items():
                    self.assertEqual(i.date_time, want_time, n)
                    self.assertEqual(bool(i.flag_bits & 0x800), any(ord(c) > 127 for c in n), n)
                    self.assertEqual(i.external_attr & 0x10, 0x10 if n.endswith("/") else 0, n)
                self.assertEqual(infos["noise.bin"].compress_type, zipfile.ZIP_STORED)
                self.assertEqual(infos["readme.txt"].compress_type,
                                 zipfile.ZIP_STORED if store else zipfile.ZIP_DEFLATED)
                if not store:
                    self.assertLess(infos["readme.txt"].compress_size, infos["readme.txt"].file_size)

    def test_same_input_same_bytes_and_source_date_epoch(self):
        """Two runs give the same bytes; SOURCE_DATE_EPOCH clamps later times of a folder's entries only."""
        script = self.write("s.txt", b"Title=Again\r\n")
        first, second = self.p("first.exe"), self.p("second.exe")
        for out in (first, second):
            r = self.mksfx("-c", script, "-o", out, self.tree)
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertEqual(a.read(), b.read())

        late = MTIME + 30 * 86400
        os.utime(os.path.join(self.tree, "readme.txt"), (late, late))
        os.utime(os.path.join(self.tree, "sub"), (late, late))
        epoch = MTIME + 7 * 86400 + 1  # odd: the DOS time rounds it down, the extended time keeps it
        out = self.p("epoch.exe")
        r = subprocess.run([MKSFX, "-m", self.module_path, "-o", out, self.tree], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        with zipfile.ZipFile(out) as z:
            infos = {i.filename: i for i in z.infolist()}

        def dos(t):
            return time.localtime(t)[:5] + (time.localtime(t)[5] // 2 * 2,)

        def unix_time(info):
            extra = info.extra
            while len(extra) >= 4:
                tag, size = struct.unpack("<HH", extra[:4])
                if tag == 0x5455:
                    return struct.unpack("<I", extra[5:9])[0]
                extra = extra[4 + size:]
            return None

        for name, want in (("readme.txt", epoch), ("sub/", epoch), ("noise.bin", MTIME), ("sub/deep/", MTIME)):
            self.assertEqual(infos[name].date_time, dos(want), name)
            self.assertEqual(unix_time(infos[name]), want, name)

        # A ZIP given as input keeps its own times, however late.
        future = self.p("future.zip")
        with zipfile.ZipFile(future, "w") as z:
            z.writestr(zipfile.ZipInfo("later.txt", date_time=(2031, 5, 6, 7, 8, 10)), b"later")
        r = subprocess.run([MKSFX, "-m", self.module_path, "-o", out, future], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        with zipfile.ZipFile(out) as z:
            self.assertEqual(z.getinfo("later.txt").date_time, (2031, 5, 6, 7, 8, 10))

        r = subprocess.run([MKSFX, "-m", self.module_path, "-o", out, self.tree], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=dict(os.environ, SOURCE_DATE_EPOCH="yesterday"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"SOURCE_DATE_EPOCH", r.stderr)

    def test_many_entries_use_zip64(self):
        """65,536 entries do not fit the end record's 16-bit count."""
        big = self.p("many")
        os.mkdir(big)
        for i in range(65536):
            open(os.path.join(big, "%05d" % i), "wb").close()
        out = self.p("many.exe")
        r = self.mksfx("--store", "-o", out, big)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        for cmd in (["unzip", "-tqq", out], ["7zz", "t", out]):
            self.assertEqual(run(cmd).returncode, 0, cmd)
        with open(out, "rb") as f:
            self.assertIn(b"PK\x06\x06", f.read()[-200:])
        with zipfile.ZipFile(out) as z:
            self.assertEqual(len(z.namelist()), 65536)

    def test_errors(self):
        split_dir = self.p("split")
        os.mkdir(split_dir)
        with open(os.path.join(split_dir, "noise"), "wb") as f:
            f.write(os.urandom(200000))
        self.assertEqual(subprocess.run(["zip", "-qr", "-s", "64k", self.p("split.zip"), "."],
                                        cwd=split_dir).returncode, 0)
        plain = self.p("built.exe")
        self.assertEqual(self.mksfx("-o", plain, self.tree).returncode, 0)
        no_field = self.write("nofield.exe", b"MZ" + b"\0" * 5000)
        two_fields = self.p("twofields.exe")
        make_module(two_fields, fields=2)
        with_marker = self.write("marker.exe", b"MZ xlistpos " + MARKER + b"\0" * 100)
        lang_ok = self.write("ok.lng", b"***messages***\r\n")
        # (name, arguments before "-o OUT", input, words of the message)
        cases = [
            ("missing input", [], self.p("nothing"), "not found"),
            ("not a ZIP", [], self.write("junk.zip", os.urandom(5000)), "not a ZIP"),
            ("too short for a ZIP", [], self.write("tiny.zip", b"PK"), "not a ZIP"),
            ("split archive", [], self.p("split.zip"), "split"),
            ("self-extractor as input", [], plain, "local header"),
            ("missing module", ["-m", self.p("nomodule.exe")], self.zip, "module"),
            ("script missing", ["-c", self.p("noscript.txt")], self.zip, "script"),
            ("script too long", ["-c", self.write("long.txt", b"a" * 65515)], self.zip, "at most 65514"),
            ("script not ANSI", ["-c", self.write("cjk.txt", "Title=\u4e2d\n".encode())], self.zip, "U+4E2D"),
            ("script holds an end signature", ["-c", self.write("pk.txt", b"Title=PK\x05\x06")], self.zip,
             "signature"),
            ("preload without field", ["-m", no_field, "--preload", "a.dll"], self.zip, "xlistpos"),
            ("preload with two fields", ["-m", two_fields, "--preload", "a.dll"], self.zip, "more than one"),
            ("preload empty", ["--preload", "  "], self.zip, "empty"),
            ("preload too long", ["--preload", "a.dll " * 3000], self.zip, "at most"),
            ("language without marker", ["-l", self.write("bad.lng", b"[Strings]\r\n")], self.zip, "marker"),
            ("language missing", ["-l", self.p("none.lng")], self.zip, "language"),
            ("module holds a marker", ["-m", with_marker, "-l", lang_ok], self.zip, "already"),
            ("unknown option", ["--bogus"], self.zip, "unknown option"),
        ]
        for name, args, src, words in cases:
            with self.subTest(name):
                out = self.p("err.exe")
                cmd = [MKSFX] + (["-m", self.module_path] if "-m" not in args else []) + args + ["-o", out, src]
                r = run(cmd)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(words, r.stderr.decode(errors="replace"))
                self.assertFalse(os.path.exists(out))
                self.assertFalse(os.path.exists(out + ".mksfx-tmp"))
        with self.subTest("output inside the input folder"):
            out = os.path.join(self.tree, "sub", "setup.exe")
            r = self.mksfx("-o", out, self.tree)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("inside the input folder", r.stderr.decode())
            self.assertEqual(read_tree(self.tree), (self.files, self.dirs))
        with self.subTest("output folder missing"):
            r = self.mksfx("-o", self.p("no", "where.exe"), self.zip)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("does not exist", r.stderr.decode())
        with self.subTest("an existing output is left as it was"):
            out = self.write("keep.exe", b"previous")
            r = self.mksfx("-o", out, self.write("junk2.zip", b"not a zip at all" * 10))
            self.assertNotEqual(r.returncode, 0)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"previous")

    def test_signed_modules_empty_values_and_bad_epochs_are_refused(self):
        """Exit code 1, a message, no output: a signed module (whose archive would
        lie after its signature), an empty file name, an epoch that is not plain digits."""
        unsigned, signed = self.p("unsigned.exe"), self.p("signed.exe")
        make_pe_module(unsigned)
        make_pe_module(signed, certificate=True)
        out = self.p("made.exe")
        r = run([MKSFX, "-m", unsigned, "-o", out, self.tree])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        os.remove(out)
        icon = self.write("x.ico", b"not used")
        # (name, arguments before "-o OUT", SOURCE_DATE_EPOCH or None, words of the message)
        cases = [
            ("signed module", ["-m", signed], None, "the module is signed"),
            ("signed module with an icon", ["-m", signed, "--icon", icon], None, "the module is signed"),
            ("empty --icon", ["--icon", ""], None, "--icon needs a file name"),
            ("empty --picture", ["--picture", ""], None, "--picture needs a file name"),
            ("empty --picture-hidpi", ["--picture-hidpi", ""], None, "--picture-hidpi needs a file name"),
        ]
        for epoch in (" 5", "5 ", "+5", "-5", "0x10", "5e3", "99999999999999999999", "9223372036854775808"):
            cases.append(("SOURCE_DATE_EPOCH=%r" % epoch, [], epoch, "SOURCE_DATE_EPOCH is not a count of seconds"))
        for name, args, epoch, words in cases:
            with self.subTest(name):
                if os.path.exists(out):  # left by a case that failed
                    os.remove(out)
                env = dict(os.environ)
                env.pop("SOURCE_DATE_EPOCH", None)
                if epoch is not None:
                    env["SOURCE_DATE_EPOCH"] = epoch
                cmd = [MKSFX] + (["-m", unsigned] if "-m" not in args else []) + args + ["-o", out, self.tree]
                r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                self.assertEqual(r.returncode, 1, r.stderr.decode(errors="replace"))
                self.assertIn(words, r.stderr.decode(errors="replace"))
                self.assertFalse(os.path.exists(out))
        # The largest count that fits is a count all the same.
        env = dict(os.environ, SOURCE_DATE_EPOCH="9223372036854775807")
        r = subprocess.run([MKSFX, "-m", unsigned, "-o", out, self.tree], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=env)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))

    def test_listing_order_does_not_change_the_output(self):
        """The same files made in two orders on a tmpfs, which lists them in
        the order they were made: the outputs are the same bytes."""
        base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
        if base is None:
            self.skipTest("no writable /dev/shm")
        shm = tempfile.mkdtemp(prefix="mksfx-order-", dir=base)
        self.addCleanup(shutil.rmtree, shm, True)
        names = ["b.txt", "a.txt", "d", "c.txt", "e.txt"]
        listed = []
        for folder, order in (("one", names), ("two", names[::-1])):
            root = os.path.join(shm, folder)
            os.mkdir(root)
            for n in order:
                path = os.path.join(root, n)
                if n == "d":
                    os.mkdir(path)
                    for inner in (order if folder == "one" else order[::-1]):
                        with open(os.path.join(path, inner), "wb") as f:
                            f.write(inner.encode())
                        os.utime(os.path.join(path, inner), (MTIME, MTIME))
                else:
                    with open(path, "wb") as f:
                        f.write(n.encode() * 10)
                os.utime(path, (MTIME, MTIME))
            listed.append(os.listdir(root))
        if listed[0] == listed[1]:
            self.skipTest("this file system lists both folders alike; the test would show nothing")
        outs = []
        for folder in ("one", "two"):
            out = self.p(folder + ".exe")
            r = self.mksfx("-o", out, os.path.join(shm, folder))
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
            with open(out, "rb") as f:
                outs.append(f.read())
        self.assertEqual(outs[0], outs[1])

    def test_scripts_the_module_would_cut_short_are_refused(self):
        # The module converts the comment from ANSI and stops at its first 0
        # byte: a UTF-16 script (Notepad's "Unicode") or one holding a NUL
        # would lose every command after it without a word.
        script = "Title=Hello\r\nSilent=1\r\n"
        cases = [
            ("UTF-16 without a byte-order mark", script.encode("utf-16-le")),
            ("ANSI with a NUL byte", b"Title=Caf\xe9\x00\r\nSilent=1\r\n"),
            ("UTF-8 with a NUL byte", "Title=\u20ac\x00\r\n".encode("utf-8")),
            ("UTF-16 with a NUL character", "Title=a\x00b\r\n".encode("utf-16")),
            ("UTF-16 with a lone surrogate", b"\xff\xfe" + b"T\x00\x00\xd8"),
        ]
        for name, data in cases:
            with self.subTest(name):
                out = self.p("cut.exe")
                r = self.mksfx("-c", self.write("cut.txt", data), "-o", out, self.zip)
                self.assertNotEqual(r.returncode, 0, "accepted; the module would read only %r" %
                                    data.split(b"\0")[0])
                self.assertFalse(os.path.exists(out))

    def test_script_check(self):
        # --check alone: findings on stderr as FILE:LINE, exit 1 only for errors.
        # A build with -c runs the same check and builds nothing after an error.
        warning_only = self.write("warn.txt", b"Title=a\r\nTitel=b\r\n")
        unclosed = self.write("unclosed.txt", b"Title=a\r\nLicense=L\r\n{\r\nterms\r\n")
        for name, script, code, line in [("warnings only", warning_only, 0, "warn.txt:2: warning: unknown command"),
                                         ("an error", unclosed, 1, "unclosed.txt:2: error: the License block")]:
            with self.subTest(name):
                r = run([MKSFX, "--check", script])
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(line, r.stderr.decode())
                self.assertEqual(r.stdout, b"")
                out = self.p("checked.exe")
                r = self.mksfx("-c", script, "-o", out, self.zip)
                self.assertIn(line, r.stderr.decode())
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertEqual(os.path.exists(out), code == 0)
                if code == 0:
                    with zipfile.ZipFile(out) as z:
                        self.assertEqual(z.comment, b"Title=a\r\nTitel=b\r\n")
                    os.remove(out)

    def test_missing_arguments_are_named(self):
        # Exit 2 with the usage, and a line that says what is missing.
        out = self.p("never.exe")
        for name, args, words in [("no -o", [self.zip], "missing the output: -o OUT.exe"),
                                  ("no input", ["-o", out], "missing the input: ARCHIVE.zip or FOLDER"),
                                  ("neither", [], "missing the output (-o OUT.exe) and the input")]:
            with self.subTest(name):
                r = run([MKSFX, "-m", self.module_path] + args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(words, r.stderr.decode())
                self.assertIn("usage: mksfx", r.stderr.decode())
                self.assertFalse(os.path.exists(out))

    def test_default_module(self):
        # mksfx finds the win32 tree's module relative to its own folder.
        lonely = self.p("tree-x", "asan")
        os.makedirs(lonely)
        shutil.copy(MKSFX, lonely)
        r = run([os.path.join(lonely, os.path.basename(MKSFX)), "-o", self.p("d.exe"), self.zip])
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("default module", r.stderr.decode())
        self.assertIn("-m MODULE", r.stderr.decode())
        self.assertFalse(os.path.exists(self.p("d.exe")))

    def test_real_module(self):
        if not (REAL_MODULE and os.path.isfile(REAL_MODULE)):
            self.skipTest("no win32 zipstub.exe built")
        with open(REAL_MODULE, "rb") as f:
            module = f.read()
        self.assertEqual(module.count(b"xlistpos"), 1)
        lang = b"***messages***\r\n[Strings]\r\ns:IDS_DONE=Done!\r\n"
        out = self.p("setup.exe")
        r = run([MKSFX, "-c", self.write("s.txt", b"Title=Real\r\n"), "-l", self.write("l.lng", lang),
                 "--preload", "winmm.dll", "-o", out, self.tree])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.check_archive(out, self.files, self.dirs, b"Title=Real\r\n", module, "winmm.dll", lang)

    def test_real_module_with_icon_and_picture(self):
        """The rewritten module is a PE the binutils read, with its checksum over the whole file."""
        if not (REAL_MODULE and os.path.isfile(REAL_MODULE)):
            self.skipTest("no win32 zipstub.exe built")
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sfx_e2e"))
        from test_sfx_branding import png, ico
        icon = self.write("b.ico", ico([(16, png(16, 16, (200, 0, 0))), (48, png(48, 48, (200, 0, 0)))]))
        picture = self.write("side.png", png(93, 302, (255, 0, 255)))
        outs = [self.p("branded1.exe"), self.p("branded2.exe")]
        for out in outs:
            r = run([MKSFX, "-m", REAL_MODULE, "--icon", icon, "--picture", picture, "-o", out, self.zip])
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        with open(outs[0], "rb") as a, open(outs[1], "rb") as b:
            data = a.read()
            self.assertEqual(data, b.read())
        objdump = shutil.which("i686-w64-mingw32-objdump") or shutil.which("objdump")
        r = run([objdump, "-p", outs[0]])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertIn(b"Resource Directory", r.stdout)
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        field = pe + 24 + 64
        total = 0
        padded = data + (b"\0" if len(data) % 2 else b"")
        for i in range(0, len(padded), 2):
            if field <= i < field + 4:
                continue
            total += padded[i] | padded[i + 1] << 8
            total = (total & 0xFFFF) + (total >> 16)
        total = (total & 0xFFFF) + (total >> 16)
        self.assertEqual(struct.unpack_from("<I", data, field)[0], total + len(data))
        with open(REAL_MODULE, "rb") as f:
            module = f.read()
        with open(picture, "rb") as f:
            self.assertIn(f.read(), data)
        # The old side picture (bitmap 101) is gone: the PNG takes its place.
        side = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sfx", "resources", "side.bmp")
        with open(side, "rb") as f:
            old_picture = f.read()[14:]
        self.assertIn(old_picture, module)
        self.assertNotIn(old_picture, data)
        self.check_archive(outs[0], self.files, self.dirs, b"", data[:data.find(b"PK\x03\x04")])


def main(argv):
    global MKSFX, ZIPEXTRACT, REAL_MODULE
    rest = [argv[0]]
    args = argv[1:]
    while args:
        a = args.pop(0)
        if a == "--mksfx" and args:
            MKSFX = os.path.abspath(args.pop(0))
        elif a == "--zipextract" and args:
            ZIPEXTRACT = os.path.abspath(args.pop(0))
        elif a == "--real-module" and args:
            REAL_MODULE = args.pop(0)
        else:
            rest.append(a)
    if not MKSFX or not ZIPEXTRACT:
        print(__doc__, file=sys.stderr)
        return 2
    program = unittest.main(argv=rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main(sys.argv))
