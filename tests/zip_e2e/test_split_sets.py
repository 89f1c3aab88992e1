#!/usr/bin/env python3
"""End-to-end tests of split sets read by zipextract.

    test_split_sets.py --driver CMD --mksfx CMD [unittest arguments]

CMD is a command: a host path, or "tools/wine build/win64/zipextract.exe"
(paths are then given as Z:\\...). The sets are made at test time, small
(64 KiB volumes): by mksfx --split from a folder and from ZIPs (traditional
encryption from zip, AES from 7zz), and by zip -s, as a plain set, as a
.zipx/.zx01 set, and after a module with or without corrected offsets.
"""

import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import split_sets as ss  # noqa: E402

DRIVER = []
MKSFX = []
WINE = False
CORRUPT = "The archive is corrupt"


def to_arg(path):
    if WINE:
        return "Z:" + os.path.abspath(path).replace("/", "\\")
    return path


def tree_of(folder):
    """{rel: bytes, or None for a folder}."""
    out = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs:
            out[os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/")] = None
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder).replace(os.sep, "/")] = f.read()
    return out


class Run:
    def __init__(self, proc):
        self.code = proc.returncode
        text = proc.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        self.lines = [ln.replace("\\", "/") for ln in text.split("\n") if ln.strip()]
        self.errors = [ln[7:] for ln in self.lines if ln.startswith("ERROR: ")]
        self.archives = [os.path.basename(ln[len("Extracting from "):]) for ln in self.lines
                         if ln.startswith("Extracting from ")]
        self.output = text + proc.stderr.decode("utf-8", "replace")


class SplitSets(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="zx-split-")
        cls.src = os.path.join(cls.base, "src")
        ss.write_tree(cls.src)
        # A stand-in for the module: bytes in front of the last volume.
        cls.module = os.path.join(cls.base, "module.exe")
        with open(cls.module, "wb") as f:
            f.write(ss.module_front(70000))
        cls.sets = {}
        made = os.path.join(cls.base, "sets")
        os.makedirs(made)

        def mk(name, source, extra=()):
            folder = os.path.join(made, name)
            os.makedirs(folder)
            return ss.make_mksfx(MKSFX, cls.module, source, os.path.join(folder, "setup.exe"), extra, to_arg)

        cls.sets["mksfx, folder"] = mk("mksfx-folder", cls.src)
        cls.sets["mksfx, folder, stored"] = mk("mksfx-stored", cls.src, ["--store"])
        zips = os.path.join(cls.base, "zips")
        os.makedirs(zips)
        trad = os.path.join(zips, "trad.zip")
        subprocess.run(["zip", "-q", "-r", "-P", ss.PASSWORD, trad, "."], cwd=cls.src, check=True)
        cls.sets["mksfx, zip traditional"] = mk("mksfx-trad", trad)
        cls.sets["mksfx, zip traditional"].password = ss.PASSWORD
        aes = os.path.join(zips, "aes.zip")
        subprocess.run(["7zz", "a", "-tzip", "-bso0", "-bsp0", "-p" + ss.PASSWORD, "-mem=AES256", aes, "."],
                       cwd=cls.src, check=True)
        cls.sets["mksfx, 7zz AES"] = mk("mksfx-aes", aes)
        cls.sets["mksfx, 7zz AES"].password = ss.PASSWORD
        for password in (None, ss.PASSWORD):
            tag = "zip -s" + (", traditional" if password else "")
            folder = os.path.join(made, "zips%s" % ("-pw" if password else ""))
            split_zip, volumes = ss.zip_s(folder, cls.src, password)
            for corrected in (True, False):
                target = os.path.join(made, "%s-%s" % (os.path.basename(folder), corrected))
                os.makedirs(target)
                s = ss.as_module(cls.module, split_zip, volumes, os.path.join(target, "setup.exe"), corrected)
                s.password = password
                cls.sets["%s, %s" % (tag, "corrected" if corrected else "concatenated")] = s
            s = ss.SplitSet(split_zip, volumes, 0, password)
            cls.sets[tag + ", plain .zip"] = s
        # The same set named .zx01 ... .zipx.
        zx = os.path.join(made, "zx")
        os.makedirs(zx)
        plain = cls.sets["zip -s, plain .zip"]
        names = []
        for i, v in enumerate(plain.volumes):
            names.append(os.path.join(zx, "split.zx%02d" % (i + 1)))
            shutil.copyfile(v, names[-1])
        shutil.copyfile(plain.run, os.path.join(zx, "split.zipx"))
        cls.sets["zip -s, zipx naming"] = ss.SplitSet(os.path.join(zx, "split.zipx"), names, 0)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, True)

    def fresh(self):
        root = tempfile.mkdtemp(prefix="zx-split-run-")
        self.addCleanup(shutil.rmtree, root, True)
        os.mkdir(os.path.join(root, "work"))
        return root, os.path.join(root, "work", "dest")

    def extract(self, archive, dest, password=None):
        cmd = DRIVER + (["-p", password] if password else []) + [to_arg(archive), to_arg(dest)]
        result = Run(subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300))
        for marker in ("AddressSanitizer", "LeakSanitizer", "runtime error:"):
            self.assertNotIn(marker, result.output)
        # Nothing beside the destination.
        self.assertEqual(os.listdir(os.path.dirname(dest)), [os.path.basename(dest)] if os.path.exists(dest) else [])
        return result

    def copy_set(self, root, s):
        """The set in a folder of its own, to damage or thin out."""
        folder = os.path.join(root, "input")
        os.mkdir(folder)
        for path in [s.run] + s.volumes:
            shutil.copyfile(path, os.path.join(folder, os.path.basename(path)))
        return (os.path.join(folder, os.path.basename(s.run)),
                [os.path.join(folder, os.path.basename(v)) for v in s.volumes])

    def assertIntact(self, dest, result):
        """Whatever was written is exactly what the tree holds."""
        got = tree_of(dest) if os.path.isdir(dest) else {}
        for rel, data in got.items():
            self.assertIn(rel, ss.TREE, result.output)
            self.assertTrue(data == ss.TREE[rel], "%s is not exact\n%s" % (rel, result.output))
        return got

    def test_every_set_extracts_exactly(self):
        for name, s in self.sets.items():
            with self.subTest(name):
                self.assertGreaterEqual(len(s.volumes), 3, name)
                # The big file runs through three volumes or more.
                big = [e for e in s.entries if e[0] == "big.bin"][0]
                self.assertGreaterEqual(big[2] - big[1], 2, (name, s.entries))
                root, dest = self.fresh()
                result = self.extract(s.run, dest, s.password)
                self.assertEqual((result.code, result.errors), (0, []), result.output)
                self.assertEqual(tree_of(dest), ss.TREE, result.output)
                # The log names the set, then each volume as it is opened, in order.
                opened = [a for a in result.archives[1:] if a != os.path.basename(s.run)]
                self.assertEqual(result.archives[0], os.path.basename(s.run), result.output)
                self.assertEqual(opened, [os.path.basename(v) for v in s.volumes], result.output)

    def test_each_volume_missing_in_turn(self):
        for name in ("mksfx, folder", "zip -s, concatenated", "mksfx, 7zz AES"):
            s = self.sets[name]
            for i in range(len(s.volumes)):
                with self.subTest(name, volume=i + 1):
                    root, dest = self.fresh()
                    run, volumes = self.copy_set(root, s)
                    os.remove(volumes[i])
                    result = self.extract(run, dest, s.password)
                    self.assertEqual(result.code, 6, result.output)
                    # Reported once (the system's reason may follow on its own line).
                    self.assertRegex(result.errors[0], r"Cannot open .*%s$" % re.escape(os.path.basename(volumes[i])))
                    reports = ("Cannot ", "Read error", "Checksum error", "The archive", "The file ")
                    self.assertEqual([e for e in result.errors if e.startswith(reports)], result.errors[:1],
                                     result.output)
                    # The entries before the one that needed it are there, whole; nothing after.
                    before = []
                    for entry, first, last in s.entries:
                        if first <= i <= last:
                            break
                        before.append(entry.rstrip("/"))
                    got = self.assertIntact(dest, result)
                    self.assertEqual(set(got), set(before), result.output)

    def test_damaged_volume(self):
        s = self.sets["mksfx, folder"]
        with open(s.volumes[1], "rb") as f:
            second = f.read()
        flipped = bytearray(second)
        flipped[len(second) // 2] ^= 0x55
        cases = [
            ("second volume cut in half", 1, second[:len(second) // 2]),
            ("one byte flipped in the second volume", 1, bytes(flipped)),
            ("first volume empty", 0, b""),
        ]
        for name, index, data in cases:
            with self.subTest(name):
                root, dest = self.fresh()
                run, volumes = self.copy_set(root, s)
                with open(volumes[index], "wb") as f:
                    f.write(data)
                result = self.extract(run, dest, s.password)
                self.assertEqual(result.code, 3, result.output)
                self.assertTrue(result.errors and all(e == CORRUPT or e.startswith("Checksum error in ") or
                                                      e.startswith("The file ") for e in result.errors),
                                result.output)
                self.assertIn("big.bin", set(ss.TREE) - set(self.assertIntact(dest, result)))

    def test_hand_made_sets(self):
        """Sets a writer never makes: each gets a clear message and its code."""
        s = self.sets["zip -s, concatenated"]
        with open(s.run, "rb") as f:
            data = f.read()
        at, this_disk, dir_disk, count, size, offset = ss.end_record(data)

        def with_end(this, directory):
            d = bytearray(data)
            d[at + 4:at + 8] = struct.pack("<HH", this, directory)
            return bytes(d)

        def disk_of(entry_name, disk):
            d = bytearray(data)
            pos = at - size  # the directory's start in the file
            for _ in range(count):
                n, x, c = struct.unpack("<HHH", d[pos + 28:pos + 34])
                if d[pos + 46:pos + 46 + n].decode() == entry_name:
                    d[pos + 34:pos + 36] = struct.pack("<H", disk)
                pos += 46 + n + x + c
            return bytes(d)

        last = s.entries[-1][0]
        cases = [
            # (name, new run file, exit code, first error (pattern))
            ("directory starts on an earlier volume", with_end(this_disk, this_disk - 1), 3, CORRUPT),
            ("the end record claims volumes that are not there", with_end(this_disk + 40, this_disk + 40), 6,
             r"Cannot open .*setup\.z%02d$" % (this_disk + 1)),
            ("an entry names the wrong volume", disk_of("big.bin", 2), 3, CORRUPT),
            ("an entry names a volume past the last", disk_of(last, this_disk + 7), 3, CORRUPT),
        ]
        for name, run_bytes, code, first in cases:
            with self.subTest(name):
                root, dest = self.fresh()
                run, volumes = self.copy_set(root, s)
                with open(run, "wb") as f:
                    f.write(run_bytes)
                result = self.extract(run, dest)
                self.assertEqual(result.code, code, result.output)
                self.assertTrue(result.errors and re.fullmatch(first, result.errors[0]), result.output)
                self.assertIntact(dest, result)

    def test_cut_anywhere_in_an_entry(self):
        """Sets cut by hand where no writer of ours cuts: what runs on into the
        module's file is only a part of big.bin's header, its encryption
        header, its AES code or its data descriptor."""
        root = tempfile.mkdtemp(prefix="zx-split-cut-")
        self.addCleanup(shutil.rmtree, root, True)
        whole = {}
        for name, command in (
                ("aes", ["7zz", "a", "-tzip", "-bso0", "-bsp0", "-p" + ss.PASSWORD, "-mem=AES256"]),
                ("traditional", ["zip", "-q", "-r", "-P", ss.PASSWORD])):
            subprocess.run(command + [os.path.join(root, name + ".zip"), "."], cwd=self.src, check=True)
        # Written to a pipe, zip puts a data descriptor after each entry's data.
        streamed = subprocess.run(["zip", "-q", "-r", "-", "."], cwd=self.src, stdout=subprocess.PIPE, check=True)
        with open(os.path.join(root, "streamed.zip"), "wb") as f:
            f.write(streamed.stdout)
        for name in ("aes", "traditional", "streamed"):
            with open(os.path.join(root, name + ".zip"), "rb") as f:
                whole[name] = f.read()

        def big(data):
            at, _, _, count, size, offset = ss.end_record(data)
            for entry, _, local, packed in ss.central_headers(data, offset, count):
                if entry == "big.bin":
                    start = ss.data_start(data, local)
                    return local, start, start + packed
            raise AssertionError("no big.bin")

        cases = []
        for name, data in whole.items():
            local, start, end = big(data)
            cases += [(name, "in the fixed header", local + 12), (name, "in the name", local + 32)]
            if name == "aes":
                cases += [(name, "in the salt", start + 5), (name, "only the AES code", end - 10)]
            elif name == "traditional":
                cases += [(name, "in the encryption header", start + 5)]
            else:
                flags, = struct.unpack("<H", data[local + 6:local + 8])
                self.assertTrue(flags & 8, "zip wrote no data descriptor")
                cases += [(name, "only the data descriptor", end), (name, "in the data descriptor", end + 6)]
        with open(self.module, "rb") as f:
            front = f.read()
        for name, where, cut in cases:
            for corrected in (True, False):
                with self.subTest(name, where=where, corrected=corrected):
                    folder = tempfile.mkdtemp(prefix="set-", dir=root)
                    run = os.path.join(folder, "setup.exe")
                    volumes = ss.cut_set(whole[name], [cut // 2, cut], front, run, corrected)
                    _, dest = self.fresh()
                    result = self.extract(run, dest, None if name == "streamed" else ss.PASSWORD)
                    self.assertEqual((result.code, result.errors), (0, []), result.output)
                    self.assertEqual(tree_of(dest), ss.TREE, result.output)
                    self.assertEqual(len(volumes), 2)

    def test_disk_numbers_at_the_top_of_their_range(self):
        """A ZIP64 set whose one data volume has a disk number near 2^31 or
        2^32: its name is the number plus one, and nothing overflows."""
        data = ss.payload("top", 100000)
        name = b"big.bin"
        crc = ss.crc_of(data)
        stream = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x21, crc, len(data), len(data), len(name),
                             0) + name + data
        with open(self.module, "rb") as f:
            front = f.read()
        for disk in (0x7FFFFFFE, 0x7FFFFFFF, 0xFFFFFFFD):
            with self.subTest(disk=hex(disk)):
                root, dest = self.fresh()
                last = disk + 1
                tail = stream[50000:]
                extra = struct.pack("<HHI", 1, 4, disk)
                central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x21, crc, len(data),
                                      len(data), len(name), len(extra), 0, 0xFFFF, 0, 0, 0) + name + extra
                directory = len(front) + len(tail)
                zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, last, last, 0, 1, len(central),
                                        directory)
                locator = struct.pack("<IIQI", 0x07064B50, last, directory + len(central), last + 1)
                end = struct.pack("<IHHHHIIH", 0x06054B50, 0xFFFF, 0xFFFF, 0, 1, len(central), 0xFFFFFFFF, 0)
                run = os.path.join(root, "setup.exe")
                with open(run, "wb") as f:
                    f.write(front + tail + central + zip64_end + locator + end)
                with open(os.path.join(root, "setup.z%02u" % (disk + 1)), "wb") as f:
                    f.write(stream[:50000])
                result = self.extract(run, dest)
                self.assertEqual((result.code, result.errors), (0, []), result.output)
                self.assertEqual(tree_of(dest), {"big.bin": data}, result.output)

    def test_volumes_that_are_links(self):
        s = self.sets["mksfx, folder"]
        cases = [("a link to the volume", lambda v, elsewhere: os.symlink(elsewhere, v), 0),
                 ("a link to a folder", lambda v, elsewhere: os.symlink(os.path.dirname(elsewhere), v), 6)]
        for name, make, code in cases:
            with self.subTest(name):
                root, dest = self.fresh()
                run, volumes = self.copy_set(root, s)
                elsewhere = os.path.join(root, "elsewhere.bin")
                shutil.move(volumes[1], elsewhere)
                make(volumes[1], elsewhere)
                result = self.extract(run, dest)
                self.assertEqual(result.code, code, result.output)
                got = self.assertIntact(dest, result)
                if code == 0:
                    self.assertEqual(got, ss.TREE)

    def test_more_than_a_hundred_volumes(self):
        root, dest = self.fresh()
        src = os.path.join(root, "many")
        ss.write_tree(src, {"huge.bin": ss.payload("huge", 101 * ss.SIZE + 5000), "after.txt": b"after\n"})
        made = ss.make_mksfx(MKSFX, self.module, src, os.path.join(root, "setup.exe"), [], to_arg)
        self.assertGreaterEqual(len(made.volumes), 101)
        self.assertTrue(made.volumes[99].endswith(".z100"))
        result = self.extract(made.run, dest)
        self.assertEqual((result.code, result.errors), (0, []), result.output)
        self.assertEqual(tree_of(dest), {"huge.bin": ss.payload("huge", 101 * ss.SIZE + 5000), "after.txt": b"after\n"})
        self.assertIn("setup.z100", result.archives)
        shutil.rmtree(os.path.dirname(dest), True)
        os.mkdir(os.path.dirname(dest))


class MksfxSplit(unittest.TestCase):
    """What mksfx --split makes and refuses."""

    def test_sizes_and_refusals(self):
        root = tempfile.mkdtemp(prefix="zx-split-mk-")
        self.addCleanup(shutil.rmtree, root, True)
        src = os.path.join(root, "src")
        ss.write_tree(src)
        module = os.path.join(root, "module.exe")
        with open(module, "wb") as f:
            f.write(b"MZ" + bytes(5000))
        out = os.path.join(root, "setup.exe")

        def mksfx(*args):
            return subprocess.run(MKSFX + ["-m", to_arg(module)] + list(args), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)

        for size, limit in (("64k", 65536), ("65536", 65536), ("100000", 100000), ("200k", 200 * 1024)):
            with self.subTest(size=size):
                r = mksfx("--split", size, "-o", to_arg(out), to_arg(src))
                self.assertEqual(r.returncode, 0, r.stderr)
                volumes = sorted(n for n in os.listdir(root) if re.fullmatch(r"setup\.z\d\d+", n))
                for v in volumes:
                    self.assertLessEqual(os.path.getsize(os.path.join(root, v)), limit, v)
                with open(out, "rb") as f:
                    data = f.read()
                at, this_disk, dir_disk, count, dsize, offset = ss.end_record(data)
                self.assertEqual((this_disk, dir_disk), (len(volumes), len(volumes)))
                # The module's volume: the module, at most SIZE of entries, the whole directory.
                self.assertLessEqual(offset - 5002, limit)
                self.assertEqual(offset + dsize, at)
                with open(os.path.join(root, volumes[0]), "rb") as f:
                    self.assertEqual(f.read(4), b"PK\x07\x08")
        # A smaller set replaces a larger one's volumes: none of the old is left.
        self.assertEqual(sorted(n for n in os.listdir(root) if n.startswith("setup.z")),
                         ["setup.z%02d" % (i + 1) for i in range(len(volumes))])
        for bad in ("65535", "63k", "0", "", "12q", "k", "-5", "999999999999g"):
            with self.subTest(bad=bad):
                r = mksfx("--split", bad, "-o", to_arg(os.path.join(root, "bad.exe")), to_arg(src))
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(b"--split", r.stderr)
                self.assertFalse(os.path.exists(os.path.join(root, "bad.exe")))
        r = mksfx("--split", "63k", "-o", to_arg(out), to_arg(src))
        self.assertIn(b"64k (65536 bytes)", r.stderr)
        # Everything fits one volume: one file, and no volumes of an earlier set beside it.
        r = mksfx("--split", "1m", "-o", to_arg(out), to_arg(src))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([n for n in os.listdir(root) if n.startswith("setup.")], ["setup.exe"])
        with open(out, "rb") as f:
            self.assertEqual(ss.end_record(f.read())[1:3], (0, 0))


class MksfxSplitNames(unittest.TestCase):
    """The volumes mksfx writes are the ones the reader looks for, and a
    failed run leaves an earlier set whole."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="zx-split-names-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.src = os.path.join(self.root, "src")
        ss.write_tree(self.src)
        self.module = os.path.join(self.root, "module.exe")
        with open(self.module, "wb") as f:
            f.write(ss.module_front(5000))

    def mksfx(self, out, *extra):
        return subprocess.run(MKSFX + ["-m", to_arg(self.module), "--split", "64k"] + list(extra) +
                              ["-o", to_arg(out), to_arg(self.src)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def extract(self, run):
        dest = os.path.join(tempfile.mkdtemp(dir=self.root), "dest")
        proc = subprocess.run(DRIVER + [to_arg(run), to_arg(dest)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=300)
        return proc.returncode, tree_of(dest) if os.path.isdir(dest) else {}, proc.stdout.decode("utf-8", "replace")

    def set_files(self):
        out = {}
        for name in os.listdir(self.root):
            if name.startswith("setup."):
                with open(os.path.join(self.root, name), "rb") as f:
                    out[name] = f.read()
        return out

    def test_every_output_name_reads_back(self):
        for name, first in (("setup.exe", "setup.z01"), ("two.dots.exe", "two.dots.z01"), (".exe", ".z01"),
                            ("a.zipx", "a.zx01"), ("setup.ZX", "setup.zx01"), ("安装 setup.exe", "安装 setup.z01")):
            with self.subTest(name):
                folder = tempfile.mkdtemp(dir=self.root)
                r = self.mksfx(os.path.join(folder, name))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(first, os.listdir(folder))
                code, tree, log = self.extract(os.path.join(folder, name))
                self.assertEqual((code, tree), (0, ss.TREE), log)

    def test_a_failed_run_leaves_the_earlier_set(self):
        out = os.path.join(self.root, "setup.exe")
        self.assertEqual(self.mksfx(out).returncode, 0)
        before = self.set_files()
        self.assertGreaterEqual(len(before), 4)
        # The third volume cannot be created: a folder with a file in it
        # stands under its temporary name.
        blocker = os.path.join(self.root, "setup.z03.mksfx-tmp")
        os.mkdir(blocker)
        with open(os.path.join(blocker, "keep"), "wb") as f:
            f.write(b"keep")
        with open(os.path.join(self.src, "z_last.txt"), "ab") as f:
            f.write(b"changed")
        r = self.mksfx(out)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"setup.z03", r.stderr)
        shutil.rmtree(blocker)
        self.assertEqual(self.set_files(), before)
        code, tree, log = self.extract(out)
        self.assertEqual((code, tree), (0, ss.TREE), log)

    def test_links_at_the_temporary_names_are_not_followed(self):
        if WINE:
            self.skipTest("under Wine a Unix link to a file is no Windows link")
        out = os.path.join(self.root, "setup.exe")
        outside = os.path.join(self.root, "outside.bin")
        with open(outside, "wb") as f:
            f.write(b"outside")
        for temporary in ("setup.exe.mksfx-tmp", "setup.z01.mksfx-tmp"):
            os.symlink(outside, os.path.join(self.root, temporary))
        r = self.mksfx(out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(outside, "rb") as f:
            self.assertEqual(f.read(), b"outside")
        for name in ("setup.exe", "setup.z01"):
            self.assertFalse(os.path.islink(os.path.join(self.root, name)), name)
        code, tree, log = self.extract(out)
        self.assertEqual((code, tree), (0, ss.TREE), log)

    def test_size_spellings(self):
        for size, accepted, message in (("00000000065536", True, b""), ("9999999999999", False, b"too large"),
                                        ("9999999999999k", False, b"too large"), ("64q", False, b"is not one")):
            with self.subTest(size):
                r = subprocess.run(MKSFX + ["-m", to_arg(self.module), "--split", size, "-o",
                                            to_arg(os.path.join(self.root, "s.exe")), to_arg(self.src)],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(r.returncode, 0 if accepted else 1, r.stderr)
                self.assertIn(message, r.stderr)


def main(argv):
    global DRIVER, MKSFX, WINE
    args, rest = list(argv[1:]), []
    while args:
        arg = args.pop(0)
        if arg == "--driver" and args:
            DRIVER = shlex.split(args.pop(0))
        elif arg == "--mksfx" and args:
            MKSFX = shlex.split(args.pop(0))
        else:
            rest.append(arg)
    if not DRIVER or not MKSFX:
        print("give --driver CMD and --mksfx CMD", file=sys.stderr)
        return 2
    WINE = DRIVER[-1].lower().endswith(".exe")
    program = unittest.main(argv=[argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
