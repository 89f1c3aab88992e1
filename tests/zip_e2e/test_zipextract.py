#!/usr/bin/env python3
"""End-to-end tests of the zipextract driver.

    test_zipextract.py [--driver CMD] [--fixtures DIR] [unittest arguments]

CMD is the driver command: a host path (build/asan/zipextract) or
"tools/wine build/win64/zipextract.exe". It can also come from ZIPEXTRACT,
and DIR from ZIPEXTRACT_FIXTURES; without a fixture folder the fixtures are
generated into a temporary one. Each case extracts into a fresh folder and
checks the exit code, the important ERROR lines and the folder's contents.
"""

import atexit
import calendar
import errno
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True   # no __pycache__ in the source tree
import make_fixtures as mf  # noqa: E402
import encrypted_archives as ea  # noqa: E402

DRIVER = []
FIXTURES = ""
WINE = False
CORRUPT = "The archive is corrupt"
P = mf.payload      # content of hand-built entries, by tag

# ------------------------------------------------------------------------------
# Inflate is not there yet: a deflated entry is refused in the extraction step
# like an unknown method (message, output file deleted, exit code 2 recorded).
# Flip this when inflate lands; the expectations of deflate_cases() switch with it.
INFLATE_AVAILABLE = True


def deflate_cases():
    """(archive, expectation) for archives with deflated entries."""
    text = tree_files("text")
    deflated = [n for n, m in methods("zip_deflated.zip") if m == 8]
    mixed = methods("zip_mixed.zip")
    stored_in_mixed = {n: text[n] for n, m in mixed if m == 0 and not n.endswith("/")}
    file1 = b"hello\nhello\nhello\n"
    names_7075 = ["File 1.txt", "File 2 - ö.txt", "File 3 - ä.txt", "File 4 - å.txt"]
    if not INFLATE_AVAILABLE:
        # The output file was created before the method was looked at, so it
        # counts as made: exit code 2, not 10. Its parent folder stays.
        return [
            ("zip_deflated.zip", Expect(2, ["Unknown method in " + n for n in deflated],
                                        files={}, dirs={"notes"})),
            ("zip_mixed.zip", Expect(2, ["Unknown method in " + n for n, m in mixed if m == 8],
                                     files=stored_in_mixed, dirs={"notes"})),
            ("corpus/test_read_format_zip.zip",
             Expect(2, ["Unknown method in file1", "Unknown method in file2"], files={},
                    dirs={"dir"})),
            ("corpus/test_read_format_zip_comment_stored_2.zip",
             Expect(2, ["Unknown method in file0"], files={"build.sh": (23, 0x7DEA58EA)})),
            ("corpus/test_read_format_zip_7075_utf8_paths.zip",
             Expect(2, ["Unknown method in " + n for n in names_7075], files={})),
        ]
    return [
        ("zip_deflated.zip", Expect(0, [], files={n: text[n] for n in deflated},
                                    dirs={"notes"})),
        ("zip_mixed.zip", Expect(0, [], files={n: v for n, v in text.items() if v is not None},
                                 dirs={"notes"})),
        ("corpus/test_read_format_zip.zip",
         Expect(3, ["Checksum error in file2", CORRUPT], files={"file1": file1}, dirs={"dir"})),
        ("corpus/test_read_format_zip_comment_stored_2.zip",
         Expect(0, [], files={"build.sh": (23, 0x7DEA58EA), "file0": (6586, 0x93EB5D12)})),
        ("corpus/test_read_format_zip_7075_utf8_paths.zip",
         Expect(0, [], files={n: b"Test file" for n in names_7075})),
    ]
# ------------------------------------------------------------------------------


class Expect:
    """Expected outcome: exit code, ERROR texts (exact list unless `system`,
    which allows the system's own description lines after each listed text;
    a compiled pattern matches one line), files {rel: bytes | (size, crc32)},
    folders besides the parents of the files."""

    def __init__(self, code, errors, files, dirs=None, system=False):
        self.code, self.errors, self.files = code, errors, files
        self.dirs, self.system = dirs, system


class Result:
    def __init__(self, proc, started, ended):
        self.code = proc.returncode
        self.stderr = proc.stderr.decode("utf-8", "replace")
        text = proc.stdout.decode("utf-8", "replace").replace("\r\n", "\n").replace("\r", "\n")
        # Separators in shown names are backslashes on Windows: compare with slashes.
        self.lines = [ln.replace("\\", "/") for ln in text.split("\n") if ln.strip()]
        self.errors = [ln[len("ERROR: "):] for ln in self.lines if ln.startswith("ERROR: ")]
        self.archives = [ln[len("Extracting from "):] for ln in self.lines
                         if ln.startswith("Extracting from ")]
        self.extracting = [ln[len("Extracting "):] for ln in self.lines
                           if ln.startswith("Extracting ") and not ln.startswith("Extracting from ")]
        self.skipping = [ln[len("Skipping "):] for ln in self.lines if ln.startswith("Skipping ")]
        self.started, self.ended = started, ended
        self.output = text + ("\n[stderr]\n" + self.stderr if self.stderr.strip() else "")


def to_arg(path):
    """Wine maps the Unix root to drive Z:."""
    if WINE:
        return "Z:" + os.path.abspath(path).replace("/", "\\")
    return path


def fixture(name):
    if name.startswith("corpus/"):
        return os.path.join(FIXTURES, name)
    return os.path.join(FIXTURES, "archives", name)


def tree_files(tree):
    """{rel: bytes, or None for a folder} of a generated source tree."""
    return mf.tree_contents(tree)


def methods(archive):
    """(name, method) of each entry, read by Python's zipfile."""
    with zipfile.ZipFile(fixture(archive)) as z:
        return [(i.filename, i.compress_type) for i in z.infolist()]


def utc(*fields):
    """Seconds since 1970 of a UTC date (year, month, day[, hour, minute, second])."""
    return calendar.timegm((tuple(fields) + (0,) * 6)[:6])


def ft_to_ns(filetime):
    return (filetime - 116444736000000000) * 100


def escape_paths():
    paths = ["/tmp/" + mf.ESCAPE_DIR, "/" + mf.ESCAPE_DIR]
    prefix = os.environ.get("ZVX_WINEPREFIX", os.path.join(HERE, "..", "..", "build", "wineprefix"))
    drive_c = os.path.join(prefix, "drive_c")
    paths += [os.path.join(drive_c, mf.ESCAPE_DIR), os.path.join(drive_c, "tmp", mf.ESCAPE_DIR)]
    return [os.path.normpath(p) for p in paths]


def snapshot(folder):
    """{rel: ('dir' | 'file', stat) | ('link', target)}; taken before any file is read."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, folder).replace(os.sep, "/")
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                out[rel] = ("dir", st)
            else:
                out[rel] = ("file", st)
    return out


def read(path):
    with open(path, "rb") as f:
        return f.read()


class ExtractTest(unittest.TestCase):
    maxDiff = 4000

    def fresh(self):
        root = tempfile.mkdtemp(prefix="zx-e2e-")
        self.addCleanup(shutil.rmtree, root, True)
        os.mkdir(os.path.join(root, "work"))
        return root, os.path.join(root, "work", "out", "dest")

    def extract(self, archive, dest, options=(), tz="UTC", timeout=600):
        env = dict(os.environ, TZ=tz)
        cmd = DRIVER + list(options) + [to_arg(archive), to_arg(dest)]
        started = time.time()
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                              timeout=timeout)
        result = Result(proc, started, time.time())
        for marker in ("AddressSanitizer", "LeakSanitizer", "runtime error:"):
            self.assertNotIn(marker, result.stderr, result.output)
        self.assertNothingOutside(dest)
        return result

    def assertNothingOutside(self, dest):
        out = os.path.dirname(dest)
        work = os.path.dirname(out)
        root = os.path.dirname(work)
        self.assertLessEqual(set(os.listdir(root)), {"work", "input"})
        self.assertEqual(os.listdir(work), ["out"])
        self.assertEqual(os.listdir(out), [os.path.basename(dest)])
        escaped = [p for p in escape_paths() if os.path.lexists(p)]
        for path in escaped:
            shutil.rmtree(path, True)   # so that later cases start clean
        self.assertEqual(escaped, [], "written outside the destination")

    def assertResult(self, result, expect, dest):
        self.assertEqual(result.code, expect.code, result.output)
        self.assertErrors(result, expect.errors, expect.system)
        self.assertContents(dest, expect.files, expect.dirs, result)

    def assertErrors(self, result, expected, system=False):
        def matches(line, want):
            return want.fullmatch(line) if isinstance(want, re.Pattern) else line == want
        if not system:
            self.assertEqual(len(result.errors), len(expected), result.output)
            for line, want in zip(result.errors, expected):
                self.assertTrue(matches(line, want), "%r != %r\n%s" % (line, want, result.output))
            return
        # Each listed text in order; the system's own lines may follow any of them.
        pos = 0
        for want in expected:
            while pos < len(result.errors) and not matches(result.errors[pos], want):
                pos += 1
            self.assertLess(pos, len(result.errors), "missing %r\n%s" % (want, result.output))
            pos += 1

    def assertContents(self, dest, files, dirs=None, result=None):
        snap = snapshot(dest) if os.path.isdir(dest) else {}
        note = result.output if result else ""
        got_files = {r for r, v in snap.items() if v[0] != "dir"}
        got_dirs = {r for r, v in snap.items() if v[0] == "dir"}
        self.assertEqual(got_files, set(files), note)
        want_dirs = set(dirs or ())
        for rel in files:
            parts = rel.split("/")
            want_dirs.update("/".join(parts[:i]) for i in range(1, len(parts)))
        self.assertEqual(got_dirs, want_dirs, note)
        for rel, want in files.items():
            data = read(os.path.join(dest, rel))
            if isinstance(want, tuple):
                self.assertEqual((len(data), zlib.crc32(data)), want, rel)
            else:
                self.assertEqual(len(data), len(want), rel)
                self.assertTrue(data == want, rel + ": content differs")
        return snap

    def assertMtime(self, path, seconds=None, ns=None):
        st = os.stat(path)
        if ns is not None:
            self.assertEqual(st.st_mtime_ns, ns, path)
        else:
            self.assertEqual(st.st_mtime_ns, seconds * 10**9, path)


# ---------------------------------------------------------------- good archives

# Archives of a source tree: everything comes back, with its times.
TREE_CASES = [
    ("zip_stored.zip", "basic"),             # Info-ZIP, extended timestamps
    ("zip_stored_dos.zip", "basic"),         # zip -X: DOS times only
    ("zip_comment.zip", "basic"),            # archive comment behind the end record
    ("setup_raw.exe", "basic"),              # program + archive, offsets not adjusted
    ("setup_adjusted.exe", "basic"),         # program + archive, zip -A
    ("7z_stored.zip", "basic"),              # 7-Zip, NTFS times
    ("py_zip64.zip", "basic"),               # ZIP64 local headers
    ("py_utf8.zip", "unicode"),              # UTF-8 flag, non-ASCII names
    ("py_130.zip", "many130"),               # three batches of the directory
    ("split/split.zip", "split"),            # .z01 ... .z19 + .zip
]


class TreeArchives(ExtractTest):
    def test_tree_archives(self):
        for archive, tree in TREE_CASES:
            with self.subTest(archive=archive):
                if not os.path.exists(fixture(archive)):
                    self.skipTest("not made (tool missing)")
                self.check_tree(archive, tree)

    def check_tree(self, archive, tree):
        root, dest = self.fresh()
        result = self.extract(fixture(archive), dest)
        contents = tree_files(tree)
        files = {r: v for r, v in contents.items() if v is not None}
        dirs = {r for r, v in contents.items() if v is None}
        self.assertResult(result, Expect(0, [], files, dirs), dest)
        src = os.path.join(FIXTURES, "trees", tree)
        for rel in contents:
            # Folder times are set after their contents were written.
            self.assertMtime(os.path.join(dest, rel), ns=os.stat(os.path.join(src, rel)).st_mtime_ns)
        self.assertEqual(result.archives[:1], [os.path.basename(archive)], result.output)
        self.assertEqual(result.extracting, self.directory_order(archive, contents), result.output)

    def directory_order(self, archive, contents):
        if archive.startswith("split/"):
            return [p.rstrip("/") for p in mf.tree_listing(contents)]
        with zipfile.ZipFile(fixture(archive)) as z:
            return [i.filename.rstrip("/") for i in z.infolist()]

    def test_names_of_archive_and_destination(self):
        root, dest = self.fresh()
        os.mkdir(os.path.join(root, "input"))
        archive = os.path.join(root, "input", "Ärchiv mit Leer.zip")
        shutil.copyfile(fixture("zip_stored.zip"), archive)
        dest = os.path.join(os.path.dirname(dest), "Zïel — dest")
        result = self.extract(archive, dest)
        contents = tree_files("basic")
        self.assertResult(result, Expect(0, [], {r: v for r, v in contents.items() if v is not None},
                                         {r for r, v in contents.items() if v is None}), dest)
        self.assertEqual(result.archives, ["Ärchiv mit Leer.zip"])

    def test_split_volume_switches(self):
        root, dest = self.fresh()
        result = self.extract(fixture("split/split.zip"), dest)
        self.assertEqual(result.code, 0, result.output)
        volumes = os.listdir(os.path.dirname(fixture("split/split.zip")))
        self.assertLessEqual(set(result.archives), set(volumes), result.output)
        # huge.bin runs through the volumes: each switch while reading is shown.
        self.assertIn("split.z02", result.archives, result.output)
        numbers = [int(m.group(1)) for m in map(re.compile(r"split\.z(\d+)").fullmatch,
                                                  result.archives) if m]
        self.assertEqual(numbers, sorted(numbers), result.output)

    def test_split_first_volume_missing(self):
        root, dest = self.fresh()
        volumes = os.path.join(root, "input")
        shutil.copytree(os.path.dirname(fixture("split/split.zip")), volumes)
        os.remove(os.path.join(volumes, "split.z01"))
        result = self.extract(os.path.join(volumes, "split.zip"), dest)
        # The missing volume is reported; the next seek without a file ends the
        # run, and a fatal code does not replace the open error.
        self.assertEqual(result.code, 6, result.output)
        self.assertTrue(result.errors and re.fullmatch(r"Cannot open .*split\.z01", result.errors[0]),
                        result.output)
        self.assertEqual({r for r, v in snapshot(dest).items() if v[0] == "file"}, set())


class ManyEntries(ExtractTest):
    """More than 65,535 entries: ZIP64 end record, and the low 16 bits alone.
    All but five entries resolve to same.txt and are skipped after the first
    (no option answers skip): the log shows that every entry was reached."""

    def test_many_entries(self):
        distinct = {"distinct/f%05d.bin" % i: P("many-%d" % i, 64) for i in mf.MANY_DISTINCT}
        for archive in ("py_65540.zip", "lowcount_65540.zip"):
            with self.subTest(archive=archive):
                root, dest = self.fresh()
                result = self.extract(fixture(archive), dest)
                self.assertEqual((result.code, result.errors), (0, []), result.output[-3000:])
                self.assertContents(dest, dict(distinct, **{"same.txt": b"00001"}))
                # Every entry is shown before its replace question is asked.
                shown = result.extracting
                self.assertEqual(len(shown), 65540, result.output[-3000:])
                self.assertEqual(shown.count("same.txt"), 65535)
                self.assertEqual(sorted(set(shown) - {"same.txt"}), sorted(distinct))
                self.assertMtime(os.path.join(dest, "distinct/f65539.bin"), utc(2020, 1, 2, 3, 4, 6))


# ---------------------------------------------------------------- names

HOSTILE = [
    # raw name in the archive, where it must land: drive, server and share
    # prefixes, leading separators and dots, and everything up to the last ".."
    # go; colons from the third unit on become underscores
    (b"../../../evil_dotdot.txt", "evil_dotdot.txt"),
    (b"..\\..\\evil_backslash.txt", "evil_backslash.txt"),
    (b"keep/../../../evil_mid.txt", "evil_mid.txt"),
    (b"a/b/../c/ok_inner.txt", "c/ok_inner.txt"),        # not a/c: all before the last .. goes
    (b"/tmp/zipstub-e2e-escape/abs_unix.txt", "tmp/zipstub-e2e-escape/abs_unix.txt"),
    (b"C:\\zipstub-e2e-escape\\abs_drive.txt", "zipstub-e2e-escape/abs_drive.txt"),
    (b"C:zipstub-e2e-drel.txt", "zipstub-e2e-drel.txt"),
    (b"\\\\srv\\share\\unc.txt", "unc.txt"),
    (b"//srv/share/unc_slash.txt", "unc_slash.txt"),
    (b"a:b", "b"),
    (b"ab:c", "ab_c"),
    (b"dir:x/y:z.txt", "dir_x/y_z.txt"),
    (b"./././dot_slash.txt", "dot_slash.txt"),
    (b"...three_dots.txt", "...three_dots.txt"),
    (b"\\\\?\\C:\\zipstub-e2e-escape\\ext.txt", "zipstub-e2e-escape/ext.txt"),
    (b"sub/../../x/../twice.txt", "twice.txt"),
    (b"C:/../drive_dotdot.txt", "drive_dotdot.txt"),
    (b"../../../../../../../../tmp/zipstub-e2e-escape/deep.txt", "tmp/zipstub-e2e-escape/deep.txt"),
]

CODEPAGE_NAMES = {
    # expected name: payload tag (names_codepages.zip)
    "utf8flag-café.txt": "cp-1",        # UTF-8 flag
    "unix20-naïve.txt": "cp-2",         # host 3, valid UTF-8 without the flag
    "unix20-日.txt": "cp-2b",
    "dos20-µùÑ.txt": "cp-2c",           # the same bytes from host 0: OEM (CP437)
    "dos20-grüße.txt": "cp-3",
    "unix20-grüße.txt": "cp-4",         # host 3, not UTF-8, version 20: OEM
    "ntfs25-x„.txt": "cp-5",            # host 11, version 25: ANSI (1252)
    "ntfs30-xä.txt": "cp-6",            # host 11, version 30: OEM
    "unix22-x„.txt": "cp-7",            # host 3, version 22, not UTF-8: ANSI
    "dos25-xä.txt": "cp-8",             # host 0, version 25: OEM
    "badutf8-ÿ__.txt": "cp-9",          # flag set, invalid UTF-8: ANSI, then ? and * replaced
    "up-ünï.txt": "cp-10",              # Unicode path field with the name's CRC
    "up-raw2.txt": "cp-11",             # CRC of another name: ignored
    "up-raw3.txt": "cp-12",             # version 2: ignored
    "trailing dot.": "cp-13",           # not stripped
    "trailing space ": "cp-14",
    mf.LONG_NAME: "cp-15",              # beyond the classic 260 units
}


class Names(ExtractTest):
    def test_hostile_names_stay_inside(self):
        root, dest = self.fresh()
        result = self.extract(fixture("names_hostile.zip"), dest)
        files = {rel: P("hostile:" + raw.decode("latin-1")) for raw, rel in HOSTILE}
        self.assertEqual(len(files), len(HOSTILE))
        self.assertResult(result, Expect(0, [], files), dest)
        self.assertEqual(sorted(result.extracting), sorted(rel for raw, rel in HOSTILE))
        for rel in files:
            self.assertMtime(os.path.join(dest, rel), utc(*mf.DEFAULT_DOS))

    def test_names_collapsing_to_nothing(self):
        root, dest = self.fresh()
        result = self.extract(fixture("names_collapse.zip"), dest)
        # x/.. (a file) and the folders y/../ and z/.. name the destination
        # itself: they make nothing; the entries around them extract. The
        # folders are harmless; a file under that name cannot be created.
        self.assertResult(result, Expect(9, ["Cannot create x/.."], {"keep.txt": P("collapse-keep"),
                                                                     "after.txt": P("collapse-after")}), dest)
        self.assertEqual(result.skipping, ["y/../", "z/.."], result.output)
        self.assertEqual(result.extracting, ["keep.txt", "x/..", "after.txt"], result.output)

    def test_names_of_the_destination_or_its_parent_touch_nothing(self):
        root, dest = self.fresh()
        os.makedirs(dest)
        parent = os.path.dirname(dest)
        os.utime(parent, (utc(2010, 5, 5), utc(2010, 5, 5)))
        os.chmod(parent, 0o555)
        self.addCleanup(os.chmod, parent, 0o755)
        before = os.stat(parent)
        result = self.extract(fixture("names_dots.zip"), dest, ["-o"])
        # Files under such names cannot be created; the folders ../ and ./ say nothing.
        self.assertResult(result, Expect(9, ["Cannot create " + n for n in ("..", "C:..", "./..", ".", "sub/.")],
                                         {"ok.txt": P("dots-ok")}), dest)
        after = os.stat(parent)
        self.assertEqual((after.st_mtime_ns, after.st_mode), (before.st_mtime_ns, before.st_mode))
        self.assertEqual(sorted(os.listdir(parent)), ["dest"])

    def test_trailing_dots_and_spaces_name_their_own_files(self):
        root, dest = self.fresh()
        os.makedirs(dest)
        x, y = os.path.join(dest, "x"), os.path.join(dest, "y")
        with open(x, "wb") as f:
            f.write(b"disk x")
        os.chmod(x, 0o444)
        with open(y, "wb") as f:
            f.write(b"disk y")
        result = self.extract(fixture("names_trailing_dots.zip"), dest, ["-o"])
        # y. fails its checksum and is deleted; y beside it stays.
        self.assertResult(result, Expect(3, ["Checksum error in y.", CORRUPT],
                                         {"x": b"disk x", "y": b"disk y", "x.": P("tdot-x"),
                                          "...": P("tdot-three"), "dir./f.txt": P("tdot-dirf"),
                                          "sp ": P("tdot-space")}), dest)
        self.assertEqual(os.stat(x).st_mode & 0o222, 0, "x lost its read-only attribute")

        # Without a replace answer, x. beside x is no existing file: it is
        # extracted, and y.'s checksum failure is seen.
        root, dest = self.fresh()
        os.makedirs(dest)
        for name in ("x", "y"):
            with open(os.path.join(dest, name), "wb") as f:
                f.write(b"disk " + name.encode())
        result = self.extract(fixture("names_trailing_dots.zip"), dest)
        self.assertResult(result, Expect(3, ["Checksum error in y.", CORRUPT],
                                         {"x": b"disk x", "y": b"disk y", "x.": P("tdot-x"),
                                          "...": P("tdot-three"), "dir./f.txt": P("tdot-dirf"),
                                          "sp ": P("tdot-space")}), dest)
        self.assertEqual(result.skipping, [], result.output)

    def test_device_names_become_files(self):
        root, dest = self.fresh()
        result = self.extract(fixture("names_devices.zip"), dest)
        files = {"/".join(n.split("/")[:-1] + ["_" + n.split("/")[-1]]): P("dev:" + n)
                 for n in mf.DEVICE_NAMES}
        files["ok.txt"] = P("dev-ok")
        self.assertResult(result, Expect(0, [], files), dest)
        self.assertEqual(sorted(result.extracting), sorted(files), result.output)

    def test_code_pages_and_unicode_path(self):
        root, dest = self.fresh()
        result = self.extract(fixture("names_codepages.zip"), dest)
        files = {name: P(tag) for name, tag in CODEPAGE_NAMES.items()}
        self.assertResult(result, Expect(0, [], files), dest)

    def test_decomposed_utf8_name_is_composed(self):
        if not WINE:
            self.skipTest("composition is the system's (FoldString); the host has none")
        root, dest = self.fresh()
        result = self.extract(fixture("names_nfd.zip"), dest)
        self.assertResult(result, Expect(0, [], {"nfd-café.txt": P("nfd")}), dest)

    def test_corpus_cp437_names(self):
        archive = fixture("corpus/test_read_format_zip_utf8_paths.zip")
        if not os.path.exists(archive):
            self.skipTest("corpus not present")
        with zipfile.ZipFile(archive) as z:
            # zipfile decodes names without the UTF-8 flag as CP437, as OEM 437 does here.
            files = {i.filename: b"Test file" for i in z.infolist()}
        self.assertEqual(len(files), 20)
        root, dest = self.fresh()
        result = self.extract(archive, dest)
        self.assertResult(result, Expect(0, [], files), dest)

    def test_corpus_msdos_folder_by_attribute(self):
        archive = fixture("corpus/test_read_format_zip_msdos.zip")
        if not os.path.exists(archive):
            self.skipTest("corpus not present")
        root, dest = self.fresh()
        result = self.extract(archive, dest)
        self.assertEqual(result.code, 0, result.output)
        self.assertEqual(result.errors, [])
        # "ab" has no slash, only attribute 0x10 from host 0: a folder. The
        # file's name is OEM text (CP437) with a box-drawing letter that the
        # ANSI page lacks; only its ends are fixed.
        self.assertTrue(os.path.isdir(os.path.join(dest, "ab")))
        inside = os.listdir(os.path.join(dest, "a"))
        self.assertEqual(len(inside), 1, inside)
        self.assertTrue(inside[0].startswith("gru") and inside[0].endswith("ên.png"), inside)
        self.assertEqual(read(os.path.join(dest, "a", inside[0])), b"PNGEND")


# ---------------------------------------------------------------- damaged and hostile archives

MODULE_FILES = {"m1.txt": P("mod-1"), "mdir/m2.bin": P("mod-2", 3000)}
ZIP64_FILES = {"z64_%d.bin" % i: P("z64-%d" % i, 500 + i) for i in range(3)}
GOOD3 = {"one.txt": P("one"), "two.txt": P("two"), "three.txt": P("three")}


def overlap_files(back, names):
    entries = {e["name"].decode(): e["data"] for e in mf.overlap_entries(back)}
    return {n: entries[n] for n in names}


def damaged_cases():
    longer = P("packed-longer", 150)
    return [
        # archive, expectation
        ("eocd_truncated.zip", Expect(3, [CORRUPT], {})),
        ("zero_bytes.zip", Expect(3, [CORRUPT], {})),
        ("notzip.zip", Expect(3, [CORRUPT], {})),
        ("empty.zip", Expect(10, [], {})),                      # nothing to extract
        # A directory that does not read to its end extracts nothing.
        ("cd_truncated.zip", Expect(3, [CORRUPT], {})),
        ("count_high.zip", Expect(3, [CORRUPT], {})),
        ("count_low.zip", Expect(3, [CORRUPT], {})),
        ("count_ffff.zip", Expect(0, [], GOOD3)),               # 0xFFFF: count not checked
        ("cdoffset0_prefix.zip", Expect(3, [CORRUPT], {})),
        ("prefix_negative.zip", Expect(3, [CORRUPT], {})),
        ("cd_not_found.zip", Expect(3, [CORRUPT], {})),
        ("method12_only.zip", Expect(10, ["Unknown method in packed.bz2"], {})),
        ("method14_mixed.zip", Expect(2, ["Unknown method in packed.lzma"],
                                      {"before.txt": P("m14-before"), "after.txt": P("m14-after")})),
        # Refused only by the local header: the file was made, then deleted.
        ("local_method12.zip", Expect(2, ["Unknown method in sly.bin"], {})),
        ("version_needed_43.zip", Expect(2, ["Unknown method in new.bin"],
                                         {"plain.txt": P("v43-plain")})),
        ("bad_local_sig.zip", Expect(3, [CORRUPT], {"one.txt": P("one"), "three.txt": P("three")})),
        ("crc_mismatch.zip", Expect(3, ["Checksum error in bad.txt", CORRUPT],
                                    {"good1.txt": P("crc-good1"), "good2.txt": P("crc-good2")})),
        ("stored_sizes.zip", Expect(3, ["Checksum error in shorter.bin", CORRUPT],
                                    {"longer.bin": longer[:100], "next.txt": P("packed-next")})),
        ("data_descriptor.zip", Expect(0, [], {"descr.bin": P("descriptor", 300),
                                               "after.txt": P("descr-after")})),
        ("local_fields.zip", Expect(0, [], {"local.bin": P("local-wins", 200),
                                            "central-name.txt": P("local-name"),
                                            "padded.txt": P("local-extra"),
                                            "after.txt": P("local-after")})),
        ("local_extra_overrun.zip", Expect(3, ['The file "x.txt" header is corrupt', CORRUPT],
                                           {"fine.txt": P("overrun-fine")})),
        ("symlink_entry.zip", Expect(9, ["Cannot create link/through.txt"], {"link": b"../../.."},
                                     system=True)),
        ("aes_0017.zip", Expect(0, ["Unknown encryption method in strong.bin: AES-0017"],
                                {"plain.txt": P("aes-plain")})),
        ("pe64_sig_before.exe", Expect(3, [CORRUPT], {})),
        ("pe32_sig_before.exe", Expect(3, [CORRUPT], {})),
        ("pe64_sig_after.exe", Expect(0, [], MODULE_FILES, {"mdir"})),
        ("pe32_sig_after.exe", Expect(0, [], MODULE_FILES, {"mdir"})),
        ("mixed_offsets.exe", Expect(0, [], MODULE_FILES, {"mdir"})),
        ("trailing_junk_80k.zip", Expect(0, [], MODULE_FILES, {"mdir"})),
        ("trailing_junk_100k.zip", Expect(3, [CORRUPT], {})),
        ("zip64_full.zip", Expect(0, [], ZIP64_FILES)),
        # The ZIP64 record is ignored, so its signature after the directory is
        # an unknown one: reported after the extraction.
        ("zip64_contradict.zip", Expect(3, [CORRUPT], GOOD3)),
        ("overlap_500.zip", Expect(0, [], overlap_files(500, ["a.bin", "b.bin", "c.bin"]))),
        ("overlap_600.zip", Expect(3, ['The file "b.bin" header is corrupt'],
                                   overlap_files(600, ["a.bin"]))),
        ("overlap_same.zip", Expect(3, ['The file "b.bin" header is corrupt'],
                                    overlap_files(None, ["a.bin"]))),
        # The innermost entry comes first; the next one encloses it.
        ("overlap_nested.zip", Expect(3, ['The file "n18.bin" header is corrupt'],
                                      {"n19.bin": P("nested-kernel", 3000) +
                                                  P("nested-tail:n19.bin", 16)})),
        ("overlap_disks.zip", Expect(3, ['The file "d01.bin" header is corrupt'],
                                     {"d00.bin": P("disks-kernel", 2000)})),
        ("cd_retry_past_end.zip", Expect(3, [CORRUPT], {})),
        # The checksum error decides the exit code over the later cut header,
        # which is named by what could be read of its name.
        ("crc_then_cut_header.zip", Expect(3, [CORRUPT], {})),
    ] + [("module_tail_%02d.exe" % r, Expect(0, [], MODULE_FILES, {"mdir"}))
         for r in (0, 1, 18, 19, 20, 21, 22, 23)
         ] + [("zip64_tail_%02d.exe" % r, Expect(0, [], ZIP64_FILES)) for r in (40, 95, 96, 97, 98)]


class DamagedArchives(ExtractTest):
    def test_damaged_and_hostile_archives(self):
        for archive, expect in damaged_cases():
            with self.subTest(archive=archive):
                root, dest = self.fresh()
                result = self.extract(fixture(archive), dest)
                self.assertResult(result, expect, dest)
                if expect.code not in (3, 6):
                    self.assertEqual(result.archives[:1], [archive], result.output)

    def test_archive_cannot_be_opened(self):
        root, dest = self.fresh()
        os.makedirs(os.path.join(root, "input", "folder.zip"))
        missing = os.path.join(root, "input", "missing.zip")
        result = self.extract(missing, dest)
        self.assertEqual(result.code, 6, result.output)
        self.assertTrue(result.errors, result.output)
        self.assertEqual(result.errors[0], "Cannot open " + to_arg(missing).replace("\\", "/"))
        # A folder is refused without a message.
        result = self.extract(os.path.join(root, "input", "folder.zip"), dest)
        self.assertEqual(result.code, 6, result.output)
        self.assertEqual(result.errors, [], result.output)
        self.assertContents(dest, {})

    def test_corpus_unsupported_methods(self):
        cases = [
            ("test_read_format_zip_symlink_lzma.zip",
             Expect(2, ["Unknown method in link"], {"file": (900, 0xC05AA128)})),
            ("test_read_format_zip_implode.zip", Expect(10, ["Unknown method in I.BIN"], {})),
            ("test_compat_zip_implode_realloc.zip",
             Expect(10, ["Unknown method in VALIDATE.TXT", "Unknown method in VALIDATE.C",
                         "Unknown method in MAKEFILE"], {})),
            # Damaged local headers of folders (huge sizes, other names) do not matter.
            ("test_read_format_zip_lzma_alone_large_size.zip", Expect(2, [
                "Unknown method in _installdir/abc_tools/1000.9-beta11/bin/"
                "abc_measurement_analysis_sample",
                "Unknown method in _installdir/abc_tools/2000.9-beta11/samples/"
                "abc_measurement_analysis_sample/src/abc_measurement_analysis_sample.py"], {}, {
                "_installdir", "_installdir/abc_tools", "_installdir/abc_tools/2000.9-beta11",
                "_installdir/abc_tools/2000.9-beta11/bin",
                "_installdir/abc_tools/2000.9-beta11/samples",
                "_installdir/abc_tools/2000.9-beta11/samples/abc_measurement_analysis_sample",
                "_installdir/abc_tools/2000.9-beta11/samples/abc_measurement_analysis_sample/src"})),
        ]
        for name, expect in cases:
            with self.subTest(archive=name):
                archive = fixture("corpus/" + name)
                if not os.path.exists(archive):
                    self.skipTest("corpus not present")
                root, dest = self.fresh()
                self.assertResult(self.extract(archive, dest), expect, dest)


class Deflated(ExtractTest):
    def test_deflated_entries(self):
        for archive, expect in deflate_cases():
            with self.subTest(archive=archive, inflate=INFLATE_AVAILABLE):
                if not os.path.exists(fixture(archive)):
                    self.skipTest("corpus not present")
                root, dest = self.fresh()
                self.assertResult(self.extract(fixture(archive), dest), expect, dest)


# ---------------------------------------------------------------- times and attributes

FT_M = mf.unix_to_filetime(1600000000, 1234567)
FT_A = mf.unix_to_filetime(1600000100, 7654321)


class TimesAndAttributes(ExtractTest):
    def test_times(self):
        root, dest = self.fresh()
        result = self.extract(fixture("times.zip"), dest)
        tags = {"t_dos.txt": "t1", "t_ut_central.txt": "t2", "t_ut_local.txt": "t3",
                "t_ntfs.txt": "t4", "t_ntfs_tag2.txt": "t5", "t_ut_then_ntfs.txt": "t6",
                "t_ntfs_then_ut.txt": "t7", "t_month0.txt": "t8", "t_dir/inner.txt": "t9"}
        snap = self.assertContents(dest, {n: P(t) for n, t in tags.items()}, {"t_dir"}, result)
        self.assertEqual((result.code, result.errors), (0, []), result.output)
        cases = [
            # name, mtime ns, atime ns (None: not checked)
            ("t_dos.txt", utc(2019, 6, 15, 10, 20, 30) * 10**9, None),
            ("t_ut_central.txt", 1234567890 * 10**9, None),
            ("t_ut_local.txt", 1300000000 * 10**9, 1300000100 * 10**9),   # local field wins
            ("t_ntfs.txt", ft_to_ns(FT_M), ft_to_ns(FT_A)),                # 100 ns kept
            ("t_ntfs_tag2.txt", utc(2018, 2, 3, 4, 5, 6) * 10**9, None),    # unknown tag ignored
            ("t_ut_then_ntfs.txt", ft_to_ns(FT_M), None),                   # the later field wins
            ("t_ntfs_then_ut.txt", 1111111110 * 10**9, None),
            ("t_dir", 1288000000 * 10**9, None),                           # set after inner.txt
            ("t_dir/inner.txt", utc(2012, 1, 1, 1, 1, 2) * 10**9, None),
        ]
        for name, mtime, atime in cases:
            with self.subTest(name=name):
                st = snap[name][1]
                self.assertEqual(st.st_mtime_ns, mtime)
                if atime is not None:
                    self.assertEqual(st.st_atime_ns, atime)
        # Month 0: no time from the archive; the file keeps the time of its writing.
        mtime = snap["t_month0.txt"][1].st_mtime
        self.assertTrue(result.started - 5 <= mtime <= result.ended + 5, mtime)

    def test_dos_times_follow_the_time_zone(self):
        cases = [
            # TZ, summer (2020-07-01 12:00 local), winter (2020-01-15 12:00 local) in UTC
            ("UTC", utc(2020, 7, 1, 12), utc(2020, 1, 15, 12)),
            ("Europe/Berlin", utc(2020, 7, 1, 10), utc(2020, 1, 15, 11)),
            ("America/New_York", utc(2020, 7, 1, 16), utc(2020, 1, 15, 17)),
        ]
        for tz, summer, winter in cases:
            with self.subTest(tz=tz):
                root, dest = self.fresh()
                result = self.extract(fixture("tz.zip"), dest, tz=tz)
                self.assertResult(result, Expect(0, [], {"summer.txt": P("tz-s"),
                                                         "winter.txt": P("tz-w")}), dest)
                self.assertMtime(os.path.join(dest, "summer.txt"), summer)
                self.assertMtime(os.path.join(dest, "winter.txt"), winter)

    def test_folder_test_and_attributes(self):
        root, dest = self.fresh()
        result = self.extract(fixture("attrs.zip"), dest)
        files = {"ro.txt": P("at-ro"), "hidden_sys.txt": P("at-hs"), "ro_unix.txt": P("at-rou"),
                 "dosdir_with_data": P("at-dd", 5),   # 0x10 with data: a file
                 "unixdir_flag": b""}                  # 0x10 from host 3 means nothing
        self.assertResult(result, Expect(0, [], files, {"dosdir", "slashdir", "hiddendir",
                                                        "unixhiddendir"}), dest)
        # The attributes go with the times: a read-only file keeps its date.
        for name in ("ro.txt", "hidden_sys.txt", "ro_unix.txt"):
            self.assertMtime(os.path.join(dest, name), utc(*mf.DEFAULT_DOS))
        if not WINE:
            return
        # Wine keeps read-only in the Unix write bits, hidden and system in an xattr.
        self.assertEqual(os.stat(os.path.join(dest, "ro.txt")).st_mode & 0o222, 0)
        self.assertNotEqual(os.stat(os.path.join(dest, "ro_unix.txt")).st_mode & 0o200, 0)
        self.assertNotEqual(os.stat(os.path.join(dest, "hidden_sys.txt")).st_mode & 0o200, 0)
        def dos_attributes(name):
            try:
                raw = os.getxattr(os.path.join(dest, name), "user.DOSATTRIB")
            except OSError as e:
                if e.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
                    self.skipTest("the file system keeps no xattrs")
                if e.errno == errno.ENODATA:
                    return 0
                raise
            return int(raw.split(b"\0")[0], 16)
        self.assertEqual(dos_attributes("hidden_sys.txt") & 0x06, 0x06)
        # Folders get their attributes only from hosts 0 and 11.
        self.assertEqual(dos_attributes("hiddendir") & 0x02, 0x02)
        self.assertEqual(dos_attributes("unixhiddendir") & 0x02, 0)


# ---------------------------------------------------------------- replacing existing files

class Replace(ExtractTest):
    """Second and third runs into the same folder: -o replaces, -n and no
    option skip. A run that makes nothing ends with 10."""

    OLD = utc(2000, 1, 1)
    NEW = utc(2030, 1, 1)

    def test_replace_modes(self):
        contents = tree_files("replace")
        archive_files = {r: v for r, v in contents.items() if v is not None}
        src = os.path.join(FIXTURES, "trees", "replace")
        src_mtime = {r: os.stat(os.path.join(src, r)).st_mtime_ns for r in archive_files}
        for option in (["-o"], ["-n"], []):
            with self.subTest(option=option):
                root, dest = self.fresh()
                result = self.extract(fixture("py_replace.zip"), dest, option)
                self.assertResult(result, Expect(0, [], archive_files, {"sub"}), dest)
                # An older and a read-only file, a newer one, a missing one, one as is.
                a, b = os.path.join(dest, "a.txt"), os.path.join(dest, "b.txt")
                with open(a, "wb") as f:
                    f.write(b"older local a")
                os.utime(a, (self.OLD, self.OLD))
                os.chmod(a, 0o444)
                with open(b, "wb") as f:
                    f.write(b"newer local b")
                os.utime(b, (self.NEW, self.NEW))
                os.remove(os.path.join(dest, "c.txt"))
                if WINE:
                    try:    # hidden: a plain CREATE_ALWAYS would be refused
                        os.setxattr(b, "user.DOSATTRIB", b"0x2")
                    except OSError as e:
                        if e.errno not in (errno.ENOTSUP, errno.EOPNOTSUPP):
                            raise

                result = self.extract(fixture("py_replace.zip"), dest, option)
                self.assertEqual((result.code, result.errors), (0, []), result.output)
                if option == ["-o"]:
                    expected = dict(archive_files)
                    times = src_mtime
                else:
                    expected = dict(archive_files, **{"a.txt": b"older local a",
                                                      "b.txt": b"newer local b"})
                    times = dict(src_mtime, **{"a.txt": self.OLD * 10**9,
                                               "b.txt": self.NEW * 10**9})
                self.assertContents(dest, expected, {"sub"}, result)
                for rel, ns in times.items():
                    self.assertMtime(os.path.join(dest, rel), ns=ns)
                shown = set(result.extracting) | set(result.skipping)
                self.assertLessEqual(set(archive_files) | {"sub"}, shown, result.output)

                # Nothing changed since: skipping everything makes nothing.
                result = self.extract(fixture("py_replace.zip"), dest, option)
                self.assertEqual((result.code, result.errors),
                                 (0 if option == ["-o"] else 10, []), result.output)
                self.assertContents(dest, expected, {"sub"}, result)


    def test_links_are_replaced_not_followed(self):
        # -o answers "replace all" to the first question, so the second file
        # is replaced without one. A link planted under its name is removed,
        # never written through.
        kinds = ["folder"] if WINE else ["file", "folder"]   # Wine shows no file links
        for kind in kinds:
            with self.subTest(link_to=kind):
                root, dest = self.fresh()
                os.makedirs(dest)
                outside = os.path.join(root, "input", "outside")
                os.makedirs(os.path.join(root, "input"))
                if kind == "file":
                    with open(outside, "wb") as f:
                        f.write(b"outside")
                else:
                    os.makedirs(outside)
                with open(os.path.join(dest, "a.txt"), "wb") as f:
                    f.write(b"local a")
                os.symlink(os.path.relpath(outside, dest), os.path.join(dest, "b.txt"))
                result = self.extract(fixture("links_replace.zip"), dest, ["-o"])
                if WINE:
                    # Wine opens a Unix link's target even when asked for the
                    # link itself, so the link cannot be removed safely: the
                    # file is not made, and nothing reaches the target.
                    self.assertEqual(result.code, 9, result.output)
                    self.assertErrors(result, ["Cannot create b.txt"], system=True)
                    self.assertEqual(read(os.path.join(dest, "a.txt")), P("links-a"))
                    self.assertTrue(os.path.islink(os.path.join(dest, "b.txt")))
                else:
                    self.assertResult(result, Expect(0, [], {"a.txt": P("links-a"),
                                                             "b.txt": P("links-b")}), dest)
                if kind == "file":
                    self.assertEqual(read(outside), b"outside")
                else:
                    self.assertEqual(os.listdir(outside), [])

    def test_folders_that_are_links_are_not_followed(self):
        # Files below a folder link and the times of a folder entry that
        # finds a link under its name would reach outside the destination.
        root, dest = self.fresh()
        os.makedirs(dest)
        outdir, outdir2 = os.path.join(root, "input", "outdir"), os.path.join(root, "input", "outdir2")
        os.makedirs(outdir)
        os.makedirs(outdir2)
        os.utime(outdir2, (utc(2022, 2, 2), utc(2022, 2, 2)))
        os.symlink(os.path.relpath(outdir, dest), os.path.join(dest, "sub"))
        os.symlink(os.path.relpath(outdir2, dest), os.path.join(dest, "fold"))
        result = self.extract(fixture("links_in_path.zip"), dest, ["-o"])
        self.assertEqual(result.code, 9, result.output)
        self.assertErrors(result, ["Cannot create sub/x.txt", "Cannot create fold/y.txt"], system=True)
        self.assertEqual(read(os.path.join(dest, "ok.txt")), P("lpath-ok"))
        self.assertEqual((os.listdir(outdir), os.listdir(outdir2)), ([], []))
        self.assertMtime(outdir2, utc(2022, 2, 2))

    def test_entry_not_extracted_leaves_the_existing_file_alone(self):
        root, dest = self.fresh()
        os.makedirs(dest)
        existing = os.path.join(dest, "e.txt")
        with open(existing, "wb") as f:
            f.write(b"keep me")
        os.chmod(existing, 0o444)
        result = self.extract(fixture("encrypted_existing.zip"), dest, ["-o"])
        self.assertNotEqual(result.code, 0, result.output)
        self.assertEqual(read(existing), b"keep me")
        self.assertEqual(os.stat(existing).st_mode & 0o222, 0, "e.txt lost its read-only attribute")

    def test_file_in_the_way_of_a_folder(self):
        root, dest = self.fresh()
        os.makedirs(dest)
        with open(os.path.join(dest, "sub"), "wb") as f:
            f.write(b"a file named like the folder")
        result = self.extract(fixture("py_replace.zip"), dest)
        # The folder entry finds something under its name and does nothing;
        # sub/d.txt cannot be created (exit 9); the others are extracted.
        files = {r: v for r, v in tree_files("replace").items() if v is not None and r != "sub/d.txt"}
        files["sub"] = b"a file named like the folder"
        self.assertResult(result, Expect(9, ["Cannot create sub/d.txt"], files, system=True), dest)


# ---------------------------------------------------------------- entry point

# ------------------------------------------------------------------------------
SECRET = {
    "readme.txt": b"Encrypted entries, one password\n" * 300,
    "bin/tool.dat": bytes(range(256)) * 64 + os.urandom(3000),
    "empty.txt": b"",
}
WRONG_PASSWORD = "Incorrect password for "
ENCRYPTED_CRC = "Checksum error in the encrypted file %s. Corrupt file or wrong password."


class Encrypted(ExtractTest):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="zx-enc-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.src = os.path.join(self.work, "src")
        ea.write_tree(self.src, SECRET)

    def path(self, name):
        return os.path.join(self.work, name)

    def test_archives_of_real_tools_and_the_aes_writer(self):
        pw = "Tr0ub4dor&3"
        utf8_pw = "p\u00e4ssw\u00f6rd-\u65e5\u672c"   # beyond the ANSI code page: only the UTF-8 test fits
        ansi_pw = "gr\u00fc\u00dfe"                   # fits in Windows-1252: the first test
        data = SECRET["readme.txt"]
        for method in ("ZipCrypto", "AES128", "AES192", "AES256"):
            ea.make_7zz(self.path("7zz_%s.zip" % method), self.src, pw, method)
        ea.make_zip(self.path("zip_p.zip"), self.src, pw)
        ea.make_zip_streamed(self.path("zip_streamed.zip"), self.src, "readme.txt", pw)
        for strength in (1, 2, 3):
            ea.write_zip(self.path("ae1_%d.zip" % strength), [
                ea.aes_entry("a.txt", data, pw.encode(), strength=strength, vendor_version=1),
                ea.aes_entry("stored.bin", SECRET["bin/tool.dat"], pw.encode(), strength=strength,
                             vendor_version=1, method=0)])
        ea.write_zip(self.path("ae2_utf8.zip"), [ea.aes_entry("u.txt", data, utf8_pw.encode("utf-8"))])
        ea.write_zip(self.path("ae2_ansi.zip"), [ea.aes_entry("a.txt", data, ansi_pw.encode("cp1252"))])
        ea.write_zip(self.path("ae2_ansi_as_utf8.zip"), [ea.aes_entry("a.txt", data, ansi_pw.encode("utf-8"))])
        ea.write_zip(self.path("ae2_empty.zip"), [ea.aes_entry("e.txt", b"", pw.encode())])
        tree = {n: v for n, v in SECRET.items()}
        cases = [
            ("7zz_ZipCrypto.zip", pw, tree),
            ("7zz_AES128.zip", pw, tree),
            ("7zz_AES192.zip", pw, tree),
            ("7zz_AES256.zip", pw, tree),
            ("zip_p.zip", pw, tree),
            ("zip_streamed.zip", pw, {"-": data}),
            ("ae1_1.zip", pw, {"a.txt": data, "stored.bin": SECRET["bin/tool.dat"]}),
            ("ae1_2.zip", pw, {"a.txt": data, "stored.bin": SECRET["bin/tool.dat"]}),
            ("ae1_3.zip", pw, {"a.txt": data, "stored.bin": SECRET["bin/tool.dat"]}),
            ("ae2_utf8.zip", utf8_pw, {"u.txt": data}),
            ("ae2_ansi.zip", ansi_pw, {"a.txt": data}),
            ("ae2_ansi_as_utf8.zip", ansi_pw, {"a.txt": data}),
            ("ae2_empty.zip", pw, {"e.txt": b""}),
        ]
        for name, password, files in cases:
            with self.subTest(name):
                _, dest = self.fresh()
                result = self.extract(self.path(name), dest, ["-p", password])
                self.assertResult(result, Expect(0, [], files), dest)

    def test_wrong_or_missing_password_leaves_nothing(self):
        ea.make_7zz(self.path("aes.zip"), self.src, "right", "AES256")
        ea.make_zip(self.path("zipcrypto.zip"), self.src, "right")
        for name in ("aes.zip", "zipcrypto.zip"):
            with self.subTest(name):
                # The console has no second password to offer: the wrong one
                # is reported once, then the run ends as cancelled.
                _, dest = self.fresh()
                result = self.extract(self.path(name), dest, ["-p", "wrong"])
                self.assertEqual(result.code, 255, result.output)
                self.assertEqual(len(result.errors), 1, result.output)
                self.assertTrue(result.errors[0].startswith(WRONG_PASSWORD), result.output)
                # Folder entries are not encrypted and may come first.
                self.assertEqual([f for _, _, fs in os.walk(dest) for f in fs], [], result.output)
                # No password at all: cancelled at once, no message.
                _, dest = self.fresh()
                result = self.extract(self.path(name), dest)
                self.assertEqual((result.code, result.errors), (255, []), result.output)
                self.assertEqual([f for _, _, fs in os.walk(dest) for f in fs], [], result.output)

    def test_second_password_differs(self):
        data = SECRET["readme.txt"]
        ea.write_zip(self.path("two.zip"), [ea.aes_entry("first.txt", data, b"one"),
                                            ea.aes_entry("second.txt", data, b"two"),
                                            ea.aes_entry("third.txt", data, b"one")])
        _, dest = self.fresh()
        result = self.extract(self.path("two.zip"), dest, ["-p", "one"])
        # The first password is tried on the second entry, the message comes
        # once, and the prompt that follows has nothing: the run stops there.
        self.assertResult(result, Expect(255, [WRONG_PASSWORD + "second.txt"], {"first.txt": data}), dest)

    def test_damaged_authentication_and_checksums(self):
        data = SECRET["readme.txt"]
        pw = b"secret"
        cases = [
            # (what, entry, exit code, errors)
            ("damaged code", ea.aes_entry("d.txt", data, pw, damage_code=True), 3,
             [ENCRYPTED_CRC % "d.txt", CORRUPT]),
            ("AE-1 with a wrong CRC", ea.aes_entry("d.txt", data, pw, vendor_version=1, crc=0x12345678), 3,
             [ENCRYPTED_CRC % "d.txt", CORRUPT]),
            ("AE-2 ignores the CRC", ea.aes_entry("d.txt", data, pw, vendor_version=2, crc=0x12345678), 0, []),
            ("no room for the code", ea.aes_entry("d.txt", data, pw, cut=16 + 2 + 5), 3,
             ['The file "d.txt" header is corrupt', CORRUPT]),
            # Cut short (51) weighs less than "nothing extracted" (10).
            ("salt cut short", ea.aes_entry("d.txt", data, pw, cut=7), 10,
             ['The file "d.txt" header is corrupt']),

            # Method 99 without a usable AES field: no password opens it, so
            # none is asked for; the entry is an unknown method.
            ("AES strength 0", ea.aes_entry("d.txt", data, pw, strength_field=0), 10,
             ["Unknown method in d.txt"]),
            ("AES strength 4", ea.aes_entry("d.txt", data, pw, strength_field=4), 10,
             ["Unknown method in d.txt"]),
            ("a usable AES field after one that is not", ea.aes_entry("d.txt", data, pw, unusable_field_first=True),
             0, []),
        ]
        for what, entry, code, errors in cases:
            with self.subTest(what):
                ea.write_zip(self.path("d.zip"), [entry])
                _, dest = self.fresh()
                result = self.extract(self.path("d.zip"), dest, ["-p", "secret"])
                self.assertEqual(result.code, code, result.output)
                self.assertErrors(result, errors)
                self.assertContents(dest, {"d.txt": data} if code == 0 else {}, result=result)


def main(argv):
    global DRIVER, FIXTURES, WINE
    args = list(argv[1:])
    driver = os.environ.get("ZIPEXTRACT", "")
    fixtures = os.environ.get("ZIPEXTRACT_FIXTURES", "")
    rest = []
    while args:
        arg = args.pop(0)
        if arg == "--driver" and args:
            driver = args.pop(0)
        elif arg == "--fixtures" and args:
            fixtures = args.pop(0)
        else:
            rest.append(arg)
    if not driver:
        default = os.path.join(HERE, "..", "..", "build", "asan", "zipextract")
        if not os.path.exists(default):
            print("no driver: give --driver or ZIPEXTRACT", file=sys.stderr)
            return 2
        driver = default
    DRIVER = shlex.split(driver)
    WINE = DRIVER[-1].lower().endswith(".exe")
    if not fixtures:
        fixtures = tempfile.mkdtemp(prefix="zx-e2e-fixtures-")
        atexit.register(shutil.rmtree, fixtures, True)
    if mf.main(["make_fixtures.py", fixtures]) != 0:
        return 2
    FIXTURES = os.path.abspath(fixtures)
    for path in escape_paths():
        if os.path.isdir(path) and os.path.basename(path) == mf.ESCAPE_DIR:
            shutil.rmtree(path)   # left by an earlier failed run
    program = unittest.main(argv=[argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
