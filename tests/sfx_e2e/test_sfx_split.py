#!/usr/bin/env python3
"""End-to-end tests of split self-extractors under Wine.

    test_sfx_split.py --wine TOOLS/WINE --mksfx MKSFX.EXE --module ZIPSTUB.EXE
                      --windriver WINDRIVER.EXE [unittest arguments]

setup.exe with setup.z01, setup.z02... beside it, made by mksfx --split
(from a folder, from a zip archive with traditional encryption, from a 7zz
AES archive) and by zip -s with the module in front of the last volume
(offsets corrected or not); run silently and through the dialog, with each
volume missing in turn and with a damaged volume.
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "zip_e2e"))
sys.dont_write_bytecode = True
import split_sets as ss  # noqa: E402
import test_sfx as base  # noqa: E402

FINISHED = "TextDone=Finished\r\n{\r\nAll done.\r\n}\r\n"


class SplitSfxTest(base.SfxHarness):
    def split_set(self, kind):
        """A set in a folder of its own, by kind."""
        folder = os.path.join(self.root, "set-" + re.sub(r"\W+", "-", kind))
        os.makedirs(folder)
        src = os.path.join(self.root, "tree")
        if not os.path.isdir(src):
            ss.write_tree(src)
        exe = os.path.join(folder, "setup.exe")
        mksfx = [base.WINE, base.MKSFX]
        if kind.startswith("mksfx"):
            source, password = src, None
            if kind == "mksfx, zip traditional":
                source, password = os.path.join(self.root, "trad.zip"), ss.PASSWORD
                subprocess.run(["zip", "-q", "-r", "-P", password, source, "."], cwd=src, check=True)
            elif kind == "mksfx, 7zz AES":
                source, password = os.path.join(self.root, "aes.zip"), ss.PASSWORD
                subprocess.run(["7zz", "a", "-tzip", "-bso0", "-bsp0", "-p" + password, "-mem=AES256", source, "."],
                               cwd=src, check=True)
            made = ss.make_mksfx(mksfx, base.MODULE, source, exe, ["-c", base.win(self.script())], base.win)
            made.password = password
            return made
        split_zip, volumes = ss.zip_s(os.path.join(folder, "zip-s"), src)
        return ss.as_module(base.MODULE, split_zip, volumes, exe, kind.endswith("corrected"))

    def script(self):
        path = os.path.join(self.root, "script.txt")
        with open(path, "w", newline="") as f:
            f.write(FINISHED)
        return path

    def silent(self, s, dest):
        switches = ["-s", "-d" + base.win(dest)] + (["-p" + s.password] if s.password else [])
        return base.wine([base.win(s.run)] + switches, timeout=300)

    def test_sets_extract_silently_and_through_the_dialog(self):
        kinds = ["mksfx, folder", "mksfx, zip traditional", "mksfx, 7zz AES", "zip -s, corrected",
                 "zip -s, concatenated"]
        for kind in kinds:
            with self.subTest(kind):
                s = self.split_set(kind)
                big = [e for e in s.entries if e[0] == "big.bin"][0]
                self.assertGreaterEqual(big[2] - big[1], 2, s.entries)   # three volumes or more
                dest = os.path.join(self.root, "silent-" + str(kinds.index(kind)))
                r = self.silent(s, dest)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                self.assertEqual(base.tree_of(dest), {k: v for k, v in ss.TREE.items() if v is not None})
                for folder in ("empty folder", "docs"):
                    self.assertTrue(os.path.isdir(os.path.join(dest, folder)), folder)
                if kind.startswith("zip -s"):
                    continue   # no script: no finish message to hold the log up
                dest = os.path.join(self.root, "dialog-" + str(kinds.index(kind)))
                password = ' "-p%s"' % s.password if s.password else ""
                code, out = self.drive(s.run, '"-d%s"%s' % (base.win(dest), password),
                                       ["--wait-window", "caption:" + base.CAPTION, "--click", "1",
                                        "--wait-window", "caption:Finished", "--dump-all", "--click", "1",
                                        "--wait-exit"], timeout_ms=60000)
                self.assertEqual(code, 0, out)
                self.assertEqual(base.tree_of(dest), {k: v for k, v in ss.TREE.items() if v is not None})
                log = [line for line in out.splitlines() if "id=104 " in line][-1]
                # Each volume is named as it is opened, in order.
                named = re.findall(r"setup\.z(\d+)", log)
                self.assertEqual([int(n) for n in named], list(range(1, len(s.volumes) + 1)), log)
                self.assertRegex(out, r"id=106 class=msctls_progress32 text=\"\".* pos=100 ")

    def test_each_volume_missing_in_turn(self):
        s = self.split_set("mksfx, folder")
        for i, volume in enumerate(s.volumes):
            with self.subTest(volume=i + 1):
                away = volume + ".away"
                os.rename(volume, away)
                try:
                    dest = os.path.join(self.root, "missing-%d" % i)
                    code, out = self.drive(s.run, '-s "-d%s"' % base.win(dest), ["--wait-exit"])
                finally:
                    os.rename(away, volume)
                self.assertEqual(code, 6, out)
                before = []
                for entry, first, last in s.entries:
                    if first <= i <= last:
                        break
                    before.append(entry)
                got = base.tree_of(dest) if os.path.isdir(dest) else {}
                self.assertEqual(set(got), {e for e in before if not e.endswith("/")})
                for rel, data in got.items():
                    self.assertTrue(data == ss.TREE[rel], rel)

    def test_damaged_volume(self):
        s = self.split_set("mksfx, folder")
        with open(s.volumes[1], "rb") as f:
            second = f.read()
        flipped = bytearray(second)
        flipped[len(second) // 2] ^= 0x55
        for name, data in (("cut in half", second[:len(second) // 2]), ("one byte flipped", bytes(flipped))):
            with self.subTest(name):
                with open(s.volumes[1], "wb") as f:
                    f.write(data)
                dest = os.path.join(self.root, "damaged-" + name.replace(" ", "-"))
                code, out = self.drive(s.run, '-s "-d%s"' % base.win(dest), ["--wait-exit"])
                self.assertEqual(code, 3, out)
                got = base.tree_of(dest)
                self.assertNotIn("big.bin", got)
                for rel, data in got.items():
                    self.assertTrue(data == ss.TREE[rel], rel)
                self.assertEqual(sorted(os.listdir(self.root)).count("big.bin"), 0)
        with open(s.volumes[1], "wb") as f:
            f.write(second)


if __name__ == "__main__":
    sys.exit(base.main(sys.argv, __doc__))
