#!/usr/bin/env python3
"""End-to-end tests of the self-extractor's encrypted archives under Wine.

    test_sfx_password.py --wine TOOLS/WINE --mksfx MKSFX.EXE --module ZIPSTUB.EXE
                         --windriver WINDRIVER.EXE [unittest arguments]

Archives encrypted by 7zz, zip and a WinZip AES writer are made into modules
with mksfx and run with -p, or driven through the password prompt.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "zip_e2e"))
sys.dont_write_bytecode = True
import encrypted_archives as ea  # noqa: E402
import test_sfx as base  # noqa: E402

PASSWORD = "Tr0ub4dor&3"
UTF8_PASSWORD = "p\u00e4ssw\u00f6rd-\u65e5\u672c"
PROMPT = "Enter password"
DAMAGED = "Some files are damaged: their contents failed the checksum test."


class PasswordTest(base.SfxHarness):
    def archive(self, name, make):
        path = os.path.join(self.root, name)
        make(path)
        return path

    def module(self, archive, name="setup.exe"):
        return self.build(source=archive, name=name)

    def test_p_switch_extracts_every_kind(self):
        data = base.TREE["readme.txt"]
        cases = [
            ("7zz ZipCrypto", lambda p: ea.make_7zz(p, self.src, PASSWORD, "ZipCrypto"), PASSWORD, base.TREE),
            ("7zz AES128", lambda p: ea.make_7zz(p, self.src, PASSWORD, "AES128"), PASSWORD, base.TREE),
            ("7zz AES192", lambda p: ea.make_7zz(p, self.src, PASSWORD, "AES192"), PASSWORD, base.TREE),
            ("7zz AES256", lambda p: ea.make_7zz(p, self.src, PASSWORD, "AES256"), PASSWORD, base.TREE),
            ("zip -P", lambda p: ea.make_zip(p, self.src, PASSWORD), PASSWORD, base.TREE),
            ("zip -P streamed", lambda p: ea.make_zip_streamed(p, self.src, "readme.txt", PASSWORD), PASSWORD,
             {"-": data}),
            ("AE-1", lambda p: ea.write_zip(p, [ea.aes_entry("a.txt", data, PASSWORD.encode(), 1, 1)]), PASSWORD,
             {"a.txt": data}),
            ("UTF-8 password", lambda p: ea.write_zip(p, [ea.aes_entry("u.txt", data, UTF8_PASSWORD.encode())]),
             UTF8_PASSWORD, {"u.txt": data}),
        ]
        for i, (what, make, password, tree) in enumerate(cases):
            with self.subTest(what):
                exe = self.module(self.archive("a%d.zip" % i, make), "a%d.exe" % i)
                dest = os.path.join(self.root, "out%d" % i)
                r = base.wine([exe, "-s", "-p" + password, "-d" + base.win(dest)])
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                self.assertEqual(base.tree_of(dest), tree)

    def test_prompt_wrong_password_then_right(self):
        # One password for every entry: after the wrong one the box comes
        # once, the prompt again, and the right one serves all later entries.
        exe = self.module(self.archive("aes.zip", lambda p: ea.make_7zz(p, self.src, PASSWORD, "AES256")))
        first = [n for n in sorted(base.TREE) if n.startswith("bin/")][0].replace("/", "\\")
        code, out = self.drive(exe, '"-d%s"' % base.win(self.dest), [
            "--wait-window", "caption:" + base.CAPTION, "--click", "1",
            "--wait-window", "caption:" + PROMPT, "--expect-text", "103", first,
            "--set-text", "102", "wrong", "--click", "1",
            "--wait-window", "caption:Error", "--expect-text", "0xFFFF", "Incorrect password for " + first,
            "--click", "1",
            "--wait-window", "caption:" + PROMPT, "--set-text", "102", PASSWORD, "--click", "1",
            "--wait-exit"])
        self.assertEqual(code, 0, out)
        self.assertEqual(base.tree_of(self.dest), base.TREE)

    def test_prompt_utf8_password_and_cancel(self):
        data = base.TREE["readme.txt"]
        archive = self.archive("u.zip", lambda p: ea.write_zip(p, [
            ea.aes_entry("u.txt", data, UTF8_PASSWORD.encode()), ea.aes_entry("v.txt", data, b"other")]))
        exe = self.module(archive)
        start = ["--wait-window", "caption:" + base.CAPTION, "--click", "1", "--wait-window", "caption:" + PROMPT]
        # Cancel at once: a user break, nothing written.
        code, out = self.drive(exe, '"-d%s"' % base.win(self.dest), start + ["--click", "2", "--wait-exit"])
        self.assertEqual(code, 255, out)
        self.assertEqual(base.tree_of(self.dest) if os.path.isdir(self.dest) else {}, {})
        # The typed password fits the first entry on its UTF-8 test; the second
        # entry's password differs: box, prompt, and cancel there.
        code, out = self.drive(exe, '"-d%s"' % base.win(self.dest), start + [
            "--set-text", "102", UTF8_PASSWORD, "--click", "1",
            "--wait-window", "caption:Error", "--expect-text", "0xFFFF", "Incorrect password for v.txt",
            "--click", "1", "--wait-window", "caption:" + PROMPT, "--click", "2", "--wait-exit"])
        self.assertEqual(code, 255, out)
        self.assertEqual(base.tree_of(self.dest), {"u.txt": data})

    def test_damaged_authentication_code(self):
        data = base.TREE["readme.txt"]
        archive = self.archive("d.zip", lambda p: ea.write_zip(p, [
            ea.aes_entry("ok.txt", data, PASSWORD.encode()),
            ea.aes_entry("bad.txt", data, PASSWORD.encode(), damage_code=True)]))
        # The script's Silent=1: the summary box and the log wait for Close.
        exe = self.build("Silent=1\r\n", source=archive)
        code, out = self.drive(exe, '"-p%s" "-d%s"' % (PASSWORD, base.win(self.dest)), [
            "--wait-window", "caption:Error", "--expect-text", "0xFFFF", DAMAGED, "--click", "1",
            "--wait-window", "caption:" + base.CAPTION, "--click", "1", "--wait-exit"])
        self.assertEqual(code, 3, out)
        self.assertEqual(base.tree_of(self.dest), {"ok.txt": data})
        # -s: nobody is there; the same code without a window.
        exe = self.module(archive, name="plain.exe")
        code, out = self.drive(exe, '-s "-p%s" "-d%s"' % (PASSWORD, base.win(self.dest)), ["--wait-exit"])
        self.assertEqual(code, 3, out)

    def test_unattended_run_never_asks_for_a_password(self):
        data = base.TREE["readme.txt"]
        archive = self.archive("u.zip", lambda p: ea.write_zip(p, [
            ea.aes_entry("u.txt", data, PASSWORD.encode()), ea.aes_entry("v.txt", data, b"other"),
            ea.aes_entry("w.txt", data, PASSWORD.encode())]))
        exe = self.module(archive)
        # A wrong password fails its entry only; the others are extracted.
        code, out = self.drive(exe, '-s "-p%s" "-d%s"' % (PASSWORD, base.win(self.dest)), ["--wait-exit"])
        self.assertEqual(code, 3, out)
        self.assertEqual(base.tree_of(self.dest), {"u.txt": data, "w.txt": data})
        # No password at all: every entry fails, no prompt waits.
        other = os.path.join(self.root, "other")
        code, out = self.drive(exe, '-s "-d%s"' % base.win(other), ["--wait-exit"])
        self.assertEqual(code, 3, out)
        self.assertEqual(base.tree_of(other) if os.path.isdir(other) else {}, {})


if __name__ == "__main__":
    sys.exit(base.main(sys.argv, __doc__))
