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


class SfxTest(unittest.TestCase):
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

    def test_silent_run_extracts_the_tree(self):
        exe = self.build("Title=Demo\r\nOverwrite=1\r\n")
        r = wine([exe, "-s", "-d" + win(self.dest)])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertEqual(tree_of(self.dest), TREE)
        # Again over the same files: Overwrite=1 replaces without a question.
        r = wine([exe, "/S", "-d" + win(self.dest)])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(tree_of(self.dest), TREE)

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
        exe = self.build()
        with open(exe, "rb") as f:
            data = bytearray(f.read())
        # The end record sends the reader to a directory that is not there.
        end = data.rfind(b"PK\x05\x06")
        self.assertGreater(end, 0)
        data[end + 16:end + 20] = (0x7FFFFFF0).to_bytes(4, "little")
        broken = os.path.join(self.root, "broken.exe")
        with open(broken, "wb") as f:
            f.write(bytes(data))
        # Silent, but the log is worth reading: the summary box, then the
        # dialog waits for Close.
        code, out = self.drive(broken, '-s "-d%s"' % win(self.dest),
                               ["--wait-window", "caption:Error", "--expect-text", "0xFFFF",
                                "Some files are damaged: their contents failed the checksum test.", "--click", "1",
                                "--wait-window", "caption:" + CAPTION, "--expect-text", "1", "Close",
                                "--click", "1", "--wait-exit"])
        self.assertEqual(code, 3, out)
        self.assertEqual(tree_of(self.dest) if os.path.isdir(self.dest) else {}, {})


def main(argv):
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
        print(__doc__, file=sys.stderr)
        return 2
    program = unittest.main(argv=[argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
