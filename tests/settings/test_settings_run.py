#!/usr/bin/env python3
"""Whole runs of the configurator's settings under Wine, in file mode.

    test_settings_run.py --wine TOOLS/WINE --probe SETTINGS_PROBE.EXE [unittest arguments]

The probe (tests/settings/settings_probe.cpp) is copied into a folder with a
"Zorvex.ini" beside it and run; it reads, loads and saves the integration
settings, writes and deletes values and, when the file says
Global\\Integration=0, also tries requests that only the registry could
answer. The file must hold the run's changes afterwards, and the whole
registry (HKEY_LOCAL_MACHINE and HKEY_USERS, which hold every other root)
must be exactly as before.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

WINE = ""
PROBE = ""


def win(path):
    """Wine maps the Unix root to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(args, timeout=120):
    return subprocess.run([WINE] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def export_registry(folder, tag):
    """The whole registry as text."""
    text = ""
    for root in ("HKLM", "HKU"):
        out = os.path.join(folder, "%s-%s.reg" % (tag, root))
        r = wine(["reg", "export", root, win(out), "/y"])
        if r.returncode != 0:
            raise RuntimeError("reg export %s failed: %s" % (root, r.stderr.decode(errors="replace")))
        with open(out, "rb") as f:
            text += f.read().decode("utf-16")
    return text


def entries(data):
    """The settings file's lines as they are written: UTF-16LE with its mark."""
    assert data[:2] == b"\xff\xfe", data[:16]
    return data[2:].decode("utf-16-le").split("\r\n")


class SettingsRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="zx-settings-")
        # A key that a run with Global\Integration=0 tries to delete.
        r = wine(["reg", "add", "HKCU\\Software\\ZvxProbeKeep\\Sub", "/v", "v", "/d", "1", "/f"])
        assert r.returncode == 0, r.stderr
        cls.before = export_registry(cls.root, "before")

    @classmethod
    def tearDownClass(cls):
        wine(["reg", "delete", "HKCU\\Software\\ZvxProbeKeep", "/f"])
        shutil.rmtree(cls.root, True)

    def run_probe(self, name, ini):
        folder = os.path.join(self.root, name)
        os.makedirs(folder)
        shutil.copy(PROBE, folder)
        with open(os.path.join(folder, "Zorvex.ini"), "wb") as f:
            f.write(ini)
        r = wine([os.path.join(folder, os.path.basename(PROBE))])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        output = dict(line.split(" ", 1) for line in r.stdout.decode().splitlines())
        with open(os.path.join(folder, "Zorvex.ini"), "rb") as f:
            return output, f.read()

    def test_1_file_mode(self):
        ini = (b"; settings by hand\r\n[Setup]\r\nHKCU\\Setup\\Links\\Desktop=0\r\n"
               b"HKCU\\Setup\\Gone=1\r\nHKCU\\Setup\\Old\\Deep\\x=1\r\nHKCU\\Setup\\Keep=\"k\"\r\n")
        output, data = self.run_probe("file", ini)
        self.assertEqual(output, {"desktop": "0", "integration": "1"})
        lines = entries(data)
        self.assertEqual(lines[-1], "")
        lines = lines[:-1]
        self.assertEqual(lines, sorted(lines, key=lambda line: line.split("=", 1)[0].encode("utf-16-be")))
        for line in ("Global\\Integration=1", "HKCU\\Setup\\Links\\Desktop=1", "HKCU\\Setup\\.zvx\\Set=1",
                     "HKCU\\Setup\\.jar\\Set=0", "HKCU\\Setup\\ShellExt=1",
                     'HKCU\\Setup\\MenuItems\\AlwaysArc="*.iso;*.img"', "HKLM\\Setup\\MachineValue=5",
                     'HKCU\\Setup\\Keep="k"'):
            self.assertIn(line, lines)
        for gone in ("HKCU\\Setup\\Gone", "HKCU\\Setup\\Old\\", "[Setup]", "; settings"):
            self.assertFalse([line for line in lines if line.startswith(gone)], gone)

    def test_2_integration_off(self):
        ini = "\ufeffGlobal\\Integration=0\r\nHKCU\\Setup\\Links\\Desktop=3\r\n".encode("utf-16-le")
        output, data = self.run_probe("off", ini)
        self.assertEqual(output, {"desktop": "3", "integration": "0", "exists": "0"})
        lines = entries(data)
        self.assertIn("Global\\Integration=0", lines)
        self.assertIn("HKCU\\Setup\\Links\\Desktop=1", lines)
        self.assertFalse([line for line in lines if "Probe" in line or "zvxprobe" in line])

    def test_3_no_saving(self):
        ini = "\ufeffGlobal\\SaveSettings=0\r\nHKCU\\Setup\\Links\\Desktop=0\r\n".encode("utf-16-le")
        output, data = self.run_probe("nosave", ini)
        self.assertEqual(output["desktop"], "0")
        self.assertEqual(data, ini)

    def test_4_registry_untouched(self):
        after = export_registry(self.root, "after")
        if after != self.before:
            import difflib
            diff = difflib.unified_diff(self.before.splitlines(), after.splitlines(), "before", "after", lineterm="",
                                        n=1)
            self.fail("the registry changed:\n" + "\n".join(list(diff)[:60]))


def main():
    global WINE, PROBE
    args = sys.argv[1:]
    while args and args[0].startswith("--") and len(args) > 1:
        if args[0] == "--wine":
            WINE = args[1]
        elif args[0] == "--probe":
            PROBE = args[1]
        else:
            break
        args = args[2:]
    unittest.main(argv=[sys.argv[0]] + args, verbosity=2)


if __name__ == "__main__":
    main()
