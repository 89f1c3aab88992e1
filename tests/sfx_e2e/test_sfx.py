#!/usr/bin/env python3
"""End-to-end tests of the self-extractor under Wine.

    test_sfx.py --wine TOOLS/WINE --mksfx MKSFX.EXE --module ZIPSTUB.EXE
                --windriver WINDRIVER.EXE [unittest arguments]

Each case builds a self-extracting archive with mksfx (under Wine) from a
small tree and a script, runs it silently or drives its dialog with the
window driver, and checks the exit code, the extracted tree and, where the
dialog stays open, the texts it shows.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

WINE = ""
MKSFX = ""
MODULE = ""
WINDRIVER = ""
CAPTION = "Zorvex self-extracting archive"
DAMAGED = "The archive is either in unknown format or damaged"

TREE = {
    "readme.txt": b"Zorvex demo\r\n" * 50,
    "bin/tool.dat": bytes(range(256)) * 40,
    "docs/a & b.txt": b"ampersand in the name\n",
}


def win(path):
    """Wine maps the Unix root to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(args, timeout=120):
    return subprocess.run([WINE] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def tree_of(folder):
    out = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder).replace(os.sep, "/")] = f.read()
    return out


class SfxHarness(unittest.TestCase):
    """A scratch folder with TREE as the source; building and driving modules."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="zx-sfx-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.src = os.path.join(self.root, "src")
        for rel, data in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(self.src, rel)), exist_ok=True)
            with open(os.path.join(self.src, rel), "wb") as f:
                f.write(data)
        self.dest = os.path.join(self.root, "out", "dest")

    def build(self, script=None, source=None, name="setup.exe"):
        out = os.path.join(self.root, name)
        args = [MKSFX, "-m", win(MODULE), "-o", win(out)]
        if script is not None:
            script_file = os.path.join(self.root, "script.txt")
            with open(script_file, "w", newline="") as f:
                f.write(script)
            args += ["-c", win(script_file)]
        r = wine(args + [win(source or self.src)])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return out

    def drive(self, exe, switches, steps, timeout_ms=20000):
        """windriver: runs exe with switches, performs steps; (exit code, output)."""
        command = '"%s" %s' % (win(exe), switches)
        r = wine([WINDRIVER, "--timeout", str(timeout_ms), "--run", command] + steps, timeout=180)
        return r.returncode, r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")


class SfxTest(SfxHarness):
    def test_silent_run_extracts_the_tree(self):
        exe = self.build("Title=Demo\r\nOverwrite=1\r\n")
        r = wine([exe, "-s", "-d" + win(self.dest)])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertEqual(tree_of(self.dest), TREE)
        # Again over the same files: Overwrite=1 replaces without a question.
        r = wine([exe, "/S", "-d" + win(self.dest)])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(tree_of(self.dest), TREE)
        # Folder names the plain calls would cut short are used as given.
        for odd in ("dest.", "dest "):
            r = wine([exe, "-s", "-d" + win(os.path.join(self.root, odd))])
            self.assertEqual(r.returncode, 0, odd)
            self.assertEqual(tree_of(os.path.join(self.root, odd)), TREE)

    def test_interactive_extract_and_cancel(self):
        exe = self.build()
        # Without a script: "Extract" wording, the destination from -d.
        code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:" + CAPTION, "--expect-text", "1", "Extract",
                                "--expect-text", "102", win(self.dest), "--click", "1", "--wait-exit"])
        self.assertEqual(code, 0, out)
        self.assertEqual(tree_of(self.dest), TREE)
        # Cancel before anything is extracted: exit 255, nothing made.
        other = os.path.join(self.root, "other")
        code, out = self.drive(exe, '"-d%s"' % win(other),
                               ["--wait-window", "caption:" + CAPTION, "--click", "2", "--wait-exit"])
        self.assertEqual(code, 255, out)
        self.assertFalse(os.path.exists(other))

    def test_script_title_and_install_wording(self):
        exe = self.build("Title=Demo setup\r\nSetup=notepad.exe\r\nText=Welcome to the demo\r\n")
        code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:Demo setup", "--expect-text", "1", "Install",
                                "--click", "2", "--wait-exit"])
        self.assertEqual(code, 255, out)

    def test_damaged_archive_in_silent_mode_waits_for_close(self):
        exe = self.build("Silent=1\r\n")
        with open(exe, "rb") as f:
            data = bytearray(f.read())
        # The end record sends the reader to a directory that is not there.
        end = data.rfind(b"PK\x05\x06")
        self.assertGreater(end, 0)
        data[end + 16:end + 20] = (0x7FFFFFF0).to_bytes(4, "little")
        broken = os.path.join(self.root, "broken.exe")
        with open(broken, "wb") as f:
            f.write(bytes(data))
        # With -s nobody is there: the run ends with its code, no window waits.
        code, out = self.drive(broken, '-s "-d%s"' % win(self.dest), ["--wait-exit"])
        self.assertEqual(code, 3, out)
        # The script's own Silent=1: the log is worth reading, the summary
        # box, then the dialog waits for Close.
        code, out = self.drive(broken, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:Error", "--expect-text", "0xFFFF",
                                DAMAGED, "--click", "1",
                                "--wait-window", "caption:" + CAPTION, "--expect-text", "1", "Close",
                                "--click", "1", "--wait-exit"])
        self.assertEqual(code, 3, out)
        self.assertFalse(os.path.exists(self.dest))

    def test_damaged_archives_show_the_log_and_exit_3(self):
        out = os.path.join(self.root, "stored.exe")
        script = os.path.join(self.root, "silent.txt")
        with open(script, "w", newline="") as f:
            f.write("Silent=1\r\n")
        r = wine([MKSFX, "-m", win(MODULE), "--store", "-o", win(out), win(self.src)])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        with open(out, "rb") as f:
            data = f.read()
        body = data.find(TREE["readme.txt"])
        directory = data.rfind(b"PK\x01\x02")
        self.assertGreater(body, 0)
        crc = bytearray(data)
        crc[body + 100] ^= 0xFF
        # The same damage behind a script that says Silent=1.
        scripted = os.path.join(self.root, "scripted.exe")
        r = wine([MKSFX, "-m", win(MODULE), "--store", "-c", win(script), "-o", win(scripted), win(self.src)])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        with open(scripted, "rb") as f:
            scripted_crc = bytearray(f.read())
        scripted_body = scripted_crc.find(TREE["readme.txt"])
        scripted_crc[scripted_body + 100] ^= 0xFF
        checksum = "Some files are damaged: their contents failed the checksum test."
        cases = [
            # (name, archive bytes, switches, steps before the box, summary, log lines, files left or None
            # when the destination is never made)
            ("checksum error, script silent", bytes(scripted_crc), "", [], checksum,
             ["Checksum error in readme.txt", "The archive is corrupt"], {"bin/tool.dat", "docs/a & b.txt"}),
            ("checksum error, interactive", bytes(crc), "", ["--wait-window", "caption:" + CAPTION, "--click", "1"],
             checksum, ["Checksum error in readme.txt", "The archive is corrupt"], {"bin/tool.dat", "docs/a & b.txt"}),
            ("directory cut short", data[:directory + 10], "", ["--wait-window", "caption:" + CAPTION, "--click", "1"],
             DAMAGED, ["The archive is corrupt"], None),
        ]
        for name, damaged, switches, before, summary, lines, left in cases:
            with self.subTest(name):
                shutil.rmtree(self.dest, True)
                broken = os.path.join(self.root, "broken.exe")
                with open(broken, "wb") as f:
                    f.write(damaged)
                box = ["--wait-window", "caption:Error", "--expect-text", "0xFFFF", summary, "--click", "1"]
                code, got = self.drive(broken, '%s "-d%s"' % (switches, win(self.dest)),
                                       before + box + ["--wait-window", "caption:" + CAPTION, "--expect-text", "1",
                                                       "Close", "--dump", "--click", "1", "--wait-exit"])
                self.assertEqual(code, 3, got)
                log = [line for line in got.splitlines() if "id=104 " in line][-1]
                for line in lines:
                    self.assertIn(line + "\\r\\n", log)
                # The close state names no file being extracted.
                self.assertRegex(got, r'id=101 class=Static text=""')
                if left is None:
                    self.assertFalse(os.path.exists(self.dest))
                else:
                    self.assertEqual(set(tree_of(self.dest)), left)
        # -s: nobody is there, so no box and no Close wait for one.
        shutil.rmtree(self.dest, True)
        broken = os.path.join(self.root, "broken.exe")
        with open(broken, "wb") as f:
            f.write(bytes(crc))
        code, got = self.drive(broken, '-s "-d%s"' % win(self.dest), ["--wait-exit"])
        self.assertEqual(code, 3, got)
        self.assertEqual(set(tree_of(self.dest)), {"bin/tool.dat", "docs/a & b.txt"})

    def test_comment_behind_the_signature_block_is_no_fatal_error(self):
        exe = self.build("Title=Signed demo\r\n")
        with open(exe, "rb") as f:
            data = bytearray(f.read())
        # The PE's security directory (a signature block) starts at the end
        # record: the comment lies behind it and is refused, while the
        # central directory lies in front of it and stays readable.
        pe = int.from_bytes(data[0x3C:0x40], "little")
        self.assertEqual(data[pe:pe + 4], b"PE\0\0")
        self.assertEqual(int.from_bytes(data[pe + 24:pe + 26], "little"), 0x20B)
        end = data.rfind(b"PK\x05\x06")
        data[pe + 168:pe + 176] = end.to_bytes(4, "little") + (8).to_bytes(4, "little")
        signed = os.path.join(self.root, "signed.exe")
        with open(signed, "wb") as f:
            f.write(bytes(data))
        # Only the comment is lost: the run goes on without a script, logs
        # the message, extracts, and waits for Close because of the logged error.
        code, out = self.drive(signed, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:" + CAPTION, "--click", "1",
                                "--wait-window", "caption:Error", "--click", "1", "--wait-window",
                                "caption:" + CAPTION, "--dump", "--expect-text", "1", "Close", "--click", "1",
                                "--wait-exit"])
        self.assertNotEqual(code, 255, out)  # nobody cancelled anything
        self.assertEqual(code, 0, out)
        self.assertIn("The archive comment is corrupt", out)
        self.assertEqual(tree_of(self.dest), TREE)
        # With -s the same run ends by itself.
        shutil.rmtree(self.dest, True)
        code, out = self.drive(signed, '-s "-d%s"' % win(self.dest), ["--wait-exit"])
        self.assertEqual(code, 0, out)
        self.assertEqual(tree_of(self.dest), TREE)

    def test_unattended_run_waits_for_nobody(self):
        # -s from the command line: no completion box, a replace question
        # takes "Yes to all", and the run ends by itself.
        exe = self.build("TextDone=Finished\r\n{\r\nAll files are in place.\r\n}\r\n")
        self.prefill({"readme.txt": b"old", "bin/tool.dat": b"older"})
        code, out = self.drive(exe, '-s "-d%s"' % win(self.dest), ["--wait-exit"])
        self.assertEqual(code, 0, out)
        self.assertEqual(tree_of(self.dest), TREE)
        # -s2 shows the dialog, so somebody may be there: the question is asked.
        shutil.rmtree(self.dest, True)
        self.prefill({"readme.txt": b"old"})
        code, out = self.drive(exe, '-s2 "-d%s"' % win(self.dest),
                               ["--wait-window", "caption:Confirm file replace", "--click", "109",
                                "--wait-exit"])
        self.assertEqual(code, 0, out)
        self.assertEqual(tree_of(self.dest)["readme.txt"], b"old")
        # A destination that cannot be made: exit 1, no box.
        blocker = os.path.join(self.root, "file")
        with open(blocker, "wb") as f:
            f.write(b"x")
        code, out = self.drive(exe, '-s "-d%s\\sub"' % win(blocker), ["--wait-exit"])
        self.assertEqual(code, 1, out)
        # A library planted beside the module: the module refuses to run, with
        # no warning box to wait on and a code that is not success.
        os.makedirs(os.path.join(self.root, "planted"))
        planted = os.path.join(self.root, "planted", "setup.exe")
        shutil.copy(exe, planted)
        with open(os.path.join(self.root, "planted", "DXGIDebug.dll"), "wb") as f:
            f.write(b"MZ")
        shutil.rmtree(self.dest, True)
        code, out = self.drive(planted, '-s "-d%s"' % win(self.dest), ["--wait-exit"], timeout_ms=5000)
        self.assertEqual(code, 2, out)
        self.assertFalse(os.path.exists(self.dest))

    def prefill(self, files):
        for rel, data in files.items():
            path = os.path.join(self.dest, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    def test_replace_dialog_answers(self):
        done = "TextDone=Finished\r\n{\r\nAll files are in place.\r\n}\r\n"
        exe = self.build(done)
        start = ["--wait-window", "caption:" + CAPTION, "--click", "1", "--wait-window", "caption:Confirm file replace"]
        replace = ["--wait-window", "caption:Confirm file replace"]
        finished = ["--wait-window", "caption:Finished", "--expect-text", "0xFFFF", "All files are in place.\r\n",
                    "--click", "1"]
        one = {"readme.txt": b"old"}
        two = {"readme.txt": b"old", "bin/tool.dat": b"older"}
        new_size = "{:,} bytes".format(len(TREE["readme.txt"]))
        cases = [
            # (name, existing files, steps after the first replace dialog, exit code, the existing files after)
            ("no keeps the file and suppresses TextDone", one,
             # The engine works inside the destination: the path shown is relative to it.
             ["--expect-text", "101", "readme.txt", "--expect-text", "104", "3 bytes", "--expect-text", "105",
              new_size, "--click", "109"], 0, one),
            ("yes, then no for the next file", two, ["--click", "108", "--wait-close"] + replace + ["--click", "109"], 0, "one of two"),
            ("yes to all replaces without asking again, TextDone shown", two, ["--click", "111"] + finished, 0,
             {"readme.txt": TREE["readme.txt"], "bin/tool.dat": TREE["bin/tool.dat"]}),
            ("no to all keeps both without asking again", two, ["--click", "112"], 0, two),
            ("rename, cancelled, asks again; then renamed within the entry's folder", {"docs/a & b.txt": b"old"},
             ["--expect-text", "101", "docs\\a & b.txt", "--click", "110", "--wait-window", "caption:Rename",
              "--expect-text", "102", "a & b.txt", "--click", "2"] + replace +
             ["--click", "110", "--wait-window", "caption:Rename", "--set-text", "104", "c.txt", "--click", "1"], 0,
             {"docs/a & b.txt": b"old", "docs/c.txt": TREE["docs/a & b.txt"]}),
            # Cancel is a user break: the run stops, exit 255.
            ("cancel stops the run", one, ["--click", "113"], 255, one),
        ]
        for name, existing, steps, code, after in cases:
            with self.subTest(name):
                shutil.rmtree(self.dest, True)
                self.prefill(existing)
                got, out = self.drive(exe, '"-d%s"' % win(self.dest), start + steps + ["--wait-exit"])
                self.assertEqual(got, code, out)
                tree = tree_of(self.dest)
                if after == "one of two":
                    replaced = [rel for rel in existing if tree[rel] == TREE[rel]]
                    kept = [rel for rel in existing if tree[rel] == existing[rel]]
                    self.assertEqual((len(replaced), len(kept)), (1, 1), out)
                    after = {rel: tree[rel] for rel in existing}
                if code == 0:
                    want = dict(TREE)
                    want.update(after)
                    self.assertEqual(tree, want)
                else:
                    self.assertEqual({rel: tree.get(rel) for rel in after}, after)

    def test_overwrite_never_still_shows_textdone(self):
        exe = self.build("Overwrite=2\r\nTextDone=Finished\r\n{\r\nDone.\r\n}\r\n")
        self.prefill({"readme.txt": b"old"})
        code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:" + CAPTION, "--click", "1", "--wait-window",
                                "caption:Finished", "--expect-text", "0xFFFF", "Done.\r\n", "--click", "1", "--wait-exit"])
        self.assertEqual(code, 0, out)
        self.assertEqual(tree_of(self.dest)["readme.txt"], b"old")

    def test_licence_accept_and_decline(self):
        terms = "You agree to everything."
        exe = self.build("License=Terms of use\r\n{\r\n%s\r\n}\r\n" % terms)
        code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:Terms of use", "--dump", "--click", "2", "--wait-exit"])
        self.assertEqual(code, 255, out)
        self.assertIn(terms, out)  # the agreement was on screen before the answer
        self.assertFalse(os.path.exists(self.dest))
        code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:Terms of use", "--click", "1", "--wait-window",
                                "caption:" + CAPTION, "--click", "1", "--wait-exit"])
        self.assertEqual(code, 0, out)
        self.assertEqual(tree_of(self.dest), TREE)
        # -el typed by hand, with no first copy handing over: the licence is
        # still asked for.
        shutil.rmtree(self.dest, True)
        code, out = self.drive(exe, '-el4000000 -s2 "-d%s"' % win(self.dest),
                               ["--wait-window", "caption:Terms of use", "--click", "2", "--wait-exit"])
        self.assertEqual(code, 255, out)
        self.assertFalse(os.path.exists(self.dest))
        # No title: the caption stays "License".
        exe = self.build("License=\r\n{\r\n%s\r\n}\r\n" % terms, name="untitled.exe")
        code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:License", "--click", "2", "--wait-exit"])
        self.assertEqual(code, 255, out)

    def test_temp_mode_question_declined(self):
        exe = self.build("TempMode=Unpack into a temporary folder?\\nIt is removed afterwards.,Temporary files\r\n")
        code, out = self.drive(exe, "", ["--wait-window", "caption:Temporary files", "--expect-text", "0xFFFF",
                                         "Unpack into a temporary folder?\nIt is removed afterwards.",
                                         "--click", "No", "--wait-exit"])
        self.assertEqual(code, 255, out)

    def many_files(self, count=1500):
        files = os.path.join(self.root, "many")
        os.makedirs(files)
        for i in range(count):
            with open(os.path.join(files, "f%04d.txt" % i), "wb") as f:
                f.write(b"x" * 100)
        return files

    def test_silent_mode_2_shows_the_dialog_and_starts_by_itself(self):
        count = 1500
        exe = self.build(source=self.many_files(count))
        code, out = self.drive(exe, '-s2 "-d%s"' % win(self.dest),
                               ["--wait-window", "caption:" + CAPTION, "--expect-text", "1", "Pause", "--wait-exit"])
        self.assertEqual(code, 0, out)
        self.assertEqual(len(os.listdir(self.dest)), count)

    def test_pause_then_cancel_and_cancel_while_extracting(self):
        count = 1500
        exe = self.build(source=self.many_files(count))
        cases = [
            ("pause, continue, pause, cancel",
             ["--expect-text", "1", "Pause", "--click", "1", "--expect-text", "1", "Continue", "--click", "1",
              "--expect-text", "1", "Pause", "--click", "1", "--expect-text", "1", "Continue", "--click", "2"]),
            ("cancel while extracting", ["--expect-text", "1", "Pause", "--click", "2"]),
        ]
        for name, steps in cases:
            with self.subTest(name):
                shutil.rmtree(self.dest, True)
                code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                                       ["--wait-window", "caption:" + CAPTION, "--click", "1"] + steps + ["--wait-exit"])
                self.assertEqual(code, 255, out)
                made = len(os.listdir(self.dest))
                self.assertLess(made, count, "the extraction ran to its end")

    def test_finished_dialog_shows_a_full_bar_and_close(self):
        exe = self.build("TextDone=Finished\r\n{\r\nAll done.\r\n}\r\n")
        code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:" + CAPTION, "--click", "1", "--wait-window",
                                "caption:Finished", "--dump-all", "--click", "1", "--wait-exit"])
        self.assertEqual(code, 0, out)
        dialog = out[out.index("caption \"" + CAPTION + "\""):]
        self.assertRegex(dialog, r"id=106 class=msctls_progress32 text=\"\".* pos=100 ")
        self.assertRegex(dialog, r'id=1 class=Button text="Close"')
        self.assertRegex(dialog, r'id=101 class=Static text=""')
        # Nothing is left to cancel.
        self.assertRegex(dialog, r'id=2 class=Button text="[^"]*" disabled')

    def test_mistyped_destination_returns_to_the_dialog(self):
        with open(os.path.join(self.root, "file.txt"), "wb") as f:
            f.write(b"a file, not a folder")
        error = ["--wait-window", "caption:Error", "--dump", "--click", "1", "--wait-window", "caption:" + CAPTION,
                 "--expect-text", "1", "Extract", "--dump"]
        for name, typo in (("a character no name may hold", os.path.join(self.root, "bad|name")),
                           ("below a file", os.path.join(self.root, "file.txt", "sub"))):
            with self.subTest(name):
                shutil.rmtree(self.dest, True)
                exe = self.build(name="typo.exe")
                # Corrected in the box: the run goes on and ends with 0.
                code, out = self.drive(exe, '"-d%s"' % win(typo),
                                       ["--wait-window", "caption:" + CAPTION, "--click", "1"] + error +
                                       ["--set-text", "102", win(self.dest), "--click", "1", "--wait-exit"])
                self.assertEqual(code, 0, out)
                self.assertIn(win(typo).replace("\\", "\\\\") + '\\"\\nfolder is not accessible', out)
                # Back in the dialog, the instructions are still there; nothing claims an extraction.
                area = [line for line in out.splitlines() if "id=104 " in line][-1]
                self.assertIn("Press Extract", area)
                self.assertEqual(tree_of(self.dest), TREE)
                # Given up after the message: a user break, not a failure.
                code, out = self.drive(exe, '"-d%s"' % win(typo),
                                       ["--wait-window", "caption:" + CAPTION, "--click", "1"] + error +
                                       ["--click", "2", "--wait-exit"])
                self.assertEqual(code, 255, out)
                # Silent: nobody is there to correct it, no box waits, the run ends with its exit code.
                code, out = self.drive(exe, '-s "-d%s"' % win(typo), ["--wait-exit"])
                self.assertEqual(code, 1, out)


def main(argv, doc=__doc__):
    """Takes the tool paths from argv, then runs the test cases of __main__."""
    global WINE, MKSFX, MODULE, WINDRIVER
    args = list(argv[1:])
    rest = []
    while args:
        arg = args.pop(0)
        if arg in ("--wine", "--mksfx", "--module", "--windriver") and args:
            value = args.pop(0)
            if arg == "--wine":
                WINE = value
            elif arg == "--mksfx":
                MKSFX = value
            elif arg == "--module":
                MODULE = value
            else:
                WINDRIVER = value
        else:
            rest.append(arg)
    if not (WINE and MKSFX and MODULE and WINDRIVER):
        print(doc, file=sys.stderr)
        return 2
    program = unittest.main(module="__main__", argv=[argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
