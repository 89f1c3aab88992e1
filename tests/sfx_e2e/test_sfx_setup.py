#!/usr/bin/env python3
"""End-to-end tests of the self-extractor's setup actions and elevated restart.

    test_sfx_setup.py --wine TOOLS/WINE --mksfx MKSFX.EXE --module ZIPSTUB.EXE
                      --windriver WINDRIVER.EXE --probe SETUP_PROBE.EXE
                      --elevation-module ZIPSTUB_ELEVATION_TEST.EXE [unittest arguments]

The archives carry setup_probe.exe, a stand-in Setup program that records
its command line, working folder, show state, "sfxcmd"/"sfxpar" and its
folder's access list in the file that ZVX_PROBE_LOG names, and exits with
the code an "exit=N" argument gives. Under Wine every process is already
elevated; ZVX_TEST_DENY_WRITE_PROBE makes the first copy's write probe fail
so that it takes the restart path. Only the test build of the module
(--elevation-module) reads that variable; the shipped module does not.
"""

import os
import signal
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

WINE = ""
MKSFX = ""
MODULE = ""
WINDRIVER = ""
PROBE = ""
ELEVATION_MODULE = ""
CAPTION = "Zorvex self-extracting archive"
SAVED_KEY = "HKCU\\Software\\Zorvex SFX"


def win(path):
    """Wine maps the Unix root to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(args, timeout=120, env=None):
    full = dict(os.environ)
    full.update(env or {})
    return subprocess.run([WINE] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, env=full)


def bounded(args, env=None, timeout=60):
    """Runs under Wine; None when it was still running after timeout s (it
    waited for a person), else its exit code."""
    full = dict(os.environ)
    full.update(env or {})
    proc = subprocess.Popen([WINE] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=full,
                            start_new_session=True)
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return None


class Record:
    """One line of the probe's log."""

    def __init__(self, line):
        fields = line.split("\t")
        self.command_line, self.folder, self.show, self.sfxcmd, self.sfxpar, self.acl, self.dialog = fields
        self.show = int(self.show)


class SetupTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="zx-setup-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.src = os.path.join(self.root, "src")
        os.makedirs(os.path.join(self.src, "sub dir"))
        shutil.copy(PROBE, os.path.join(self.src, "probe.exe"))
        shutil.copy(PROBE, os.path.join(self.src, "sub dir", "probe b.exe"))
        with open(os.path.join(self.src, "readme.txt"), "wb") as f:
            f.write(b"demo\r\n")
        self.dest = os.path.join(self.root, "dest")
        self.log = os.path.join(self.root, "probe.log")
        self.env = {"ZVX_PROBE_LOG": win(self.log)}

    def build(self, script, name="setup.exe", module=None, store=False):
        out = os.path.join(self.root, name)
        script_file = os.path.join(self.root, "script.txt")
        with open(script_file, "w", newline="") as f:
            f.write(script)
        r = wine([MKSFX, "-m", win(module or MODULE), "-c", win(script_file), "-o", win(out)] +
                 (["--store"] if store else []) + [win(self.src)])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return out

    def records(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            lines = [Record(line.rstrip("\n")) for line in f if line.strip()]
        os.remove(self.log)
        return lines

    def run_code(self, args, env=None):
        """Runs a program through the probe: its whole 32-bit exit code."""
        r = wine([PROBE, "--run"] + args, env=env)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return int(r.stdout.decode().strip())

    def probe(self, *args):
        r = wine([PROBE] + list(args))
        return r.returncode, r.stdout.decode("utf-8", errors="replace").strip()

    def test_setup_and_presetup_programs(self):
        probe = win(PROBE)
        script = ("Presetup=<min>%s pre exit=7\r\n"
                  "Setup=<max>\"sub dir\\probe b.exe\" one \"two three\" exit=5\r\n"
                  "Setup=<hide>probe.exe\r\n" % probe)
        cases = [
            # (SetupCode line, switches, exit code)
            ("SetupCode\r\n", "", 1005),
            ("SetupCode=0\r\n", "", 5),
            ("SetupCode=2\r\n", "-sp/from sp", 7),
        ]
        for code_line, switches, expected in cases:
            with self.subTest(code_line.strip()):
                shutil.rmtree(self.dest, True)
                exe = self.build(script + code_line)
                code = self.run_code([win(exe), "-s", "-d" + win(self.dest)] + ([switches] if switches else []),
                                     env=self.env)
                self.assertEqual(code, expected)
                pre, first, second = self.records()
                # Presetup: as written (it exists: full path), minimised, in the destination;
                # -sp never reaches it.
                self.assertEqual(pre.command_line, '"%s" pre exit=7' % probe)
                self.assertEqual(pre.show, 6)
                self.assertEqual(pre.folder.lower(), win(self.dest).lower())
                # The quoted path with blanks, made full in the destination.
                self.assertEqual(first.command_line,
                                 '"%s\\sub dir\\probe b.exe"  one "two three" exit=5' % win(self.dest))
                self.assertEqual(first.show, 3)
                self.assertEqual(first.folder.lower(), win(self.dest).lower())
                # No parameters of its own: it gets those of -sp.
                tail = " /from sp" if switches else ""
                self.assertEqual(second.command_line, '"%s\\probe.exe"%s' % (win(self.dest), tail))
                self.assertEqual(second.show, 0)

        # Without a Setup program the negative offset adds to the error code.
        shutil.rmtree(self.dest, True)
        exe = self.build("SetupCode=-3\r\n")
        self.assertEqual(self.run_code([win(exe), "-s", "-d" + win(self.dest)], env=self.env), 3)
        self.assertEqual(self.records(), [])

    def test_dialog_hidden_while_waiting(self):
        title = "Zvx Probe Dialog"
        env = dict(self.env, ZVX_PROBE_DIALOG=title)
        exe = self.build("Title=%s\r\nPresetup=%s pre\r\nSetup=probe.exe\r\nSetupCode=0\r\n" % (title, win(PROBE)))
        # Silent mode 2 shows the dialog; both programs are waited for with it hidden.
        r = wine([exe, "-s2", "-d" + win(self.dest)], env=env)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertEqual([record.dialog for record in self.records()], ["hidden", "hidden"])

    def test_inf_files_are_installed(self):
        with open(os.path.join(self.src, "Zvx Test.INF"), "w", newline="") as f:
            f.write('[Version]\r\nSignature="$Windows NT$"\r\n[DefaultInstall]\r\nAddReg=Zvx.Add\r\n'
                    '[Zvx.Add]\r\nHKCU,"Software\\Zorvex SFX Test",Installed,,"yes"\r\n')
        test_key = "HKCU\\Software\\Zorvex SFX Test"
        # An "open" verb that would run the probe: the default verb must not be taken.
        open_key = "HKLM\\Software\\Classes\\inffile\\shell\\open\\command"
        self.assertEqual(wine(["reg", "add", open_key, "/ve", "/d", '"%s" opened "%%1"' % win(PROBE), "/f"]).returncode, 0)
        self.addCleanup(wine, ["reg", "delete", "HKLM\\Software\\Classes\\inffile\\shell\\open", "/f"])
        self.addCleanup(wine, ["reg", "delete", test_key, "/f"])
        exe = self.build("Setup=\"Zvx Test.INF\"\r\nSetupCode\r\n")
        self.assertEqual(self.run_code([win(exe), "-s", "-d" + win(self.dest)], env=self.env), 1000)
        self.assertEqual(self.records(), [])
        r = wine(["reg", "query", test_key, "/v", "Installed"])
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("yes", r.stdout.decode(errors="replace"))

    def test_shortcuts_resolve_to_the_extracted_program(self):
        exe = self.build("Shortcut=D,probe.exe,,Probe on the desktop,Zvx Probe D\r\n"
                         "Shortcut=P,probe.exe -x  y,Zvx Test Group,,Zvx Probe P\r\n"
                         "Shortcut=T,\"sub dir\\probe b.exe\" --start,,,Zvx Probe T,readme.txt\r\n"
                         "Shortcut=,probe.exe\r\n")
        r = wine([exe, "-s", "-d" + win(self.dest)], env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        _, desktop = self.probe("--folder", "0x10")
        _, programs = self.probe("--folder", "2")
        _, startup = self.probe("--folder", "7")
        dest = win(self.dest)
        expected = [
            (desktop + "\\Zvx Probe D.lnk", [dest + "\\probe.exe", "", dest, "Probe on the desktop", "", "0"]),
            (programs + "\\Zvx Test Group\\Zvx Probe P.lnk", [dest + "\\probe.exe", "-x  y", dest, "", "", "0"]),
            (startup + "\\Zvx Probe T.lnk",
             [dest + "\\sub dir\\probe b.exe", "--start", dest + "\\sub dir", "", dest + "\\readme.txt", "0"]),
            # An empty first parameter means the desktop; the name is the target's.
            (desktop + "\\probe.exe.lnk", [dest + "\\probe.exe", "", dest, "", "", "0"]),
        ]
        for link, fields in expected:
            with self.subTest(link):
                code, out = self.probe("--read-link", link, "--delete")
                self.assertEqual(code, 0, link)
                self.assertEqual(out.split("\t"), fields)
        self.probe("--exists", programs + "\\Zvx Test Group")

    def test_temp_mode_extracts_to_a_folder_removed_afterwards(self):
        for script, user_only in (("TempMode\r\nSetup=probe.exe\r\n", False),
                                  ("TempMode=,,@set:user\r\nSetup=probe.exe\r\n", True)):
            with self.subTest(script.splitlines()[0]):
                exe = self.build(script)
                r = wine([exe, "-s"], env=self.env)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                (record,) = self.records()
                folder = record.folder
                self.assertRegex(folder.split("\\")[-1], r"^ZvxSFX\d+$")
                # Wine shows an access list made from the Unix mode: without
                # the user-only list everyone may read, with it nobody but the user.
                sids = [entry.split(":")[0] for entry in record.acl.split(",")]
                self.assertEqual("S-1-1-0" in sids, not user_only, record.acl)
                self.assertTrue(any(sid.startswith("S-1-5-21-") for sid in sids), record.acl)
                self.assertEqual(self.probe("--exists", folder)[0], 1, folder)

    def test_temp_mode_keeps_the_folder_a_while_for_documents(self):
        with open(os.path.join(self.src, "run.bat"), "w", newline="") as f:
            f.write("@echo off\r\n")
        for code_line, slow in (("", True), ("SetupCode\r\n", False)):
            with self.subTest(slow=slow):
                exe = self.build("TempMode\r\nSetup=run.bat\r\n" + code_line)
                start = time.monotonic()
                code = self.run_code([win(exe), "-s"], env=self.env)
                took = time.monotonic() - start
                # SetupCode without a value: the batch file's 0 plus 1000.
                self.assertEqual(code, 0 if slow else 1000)
                # Only the lower bound: a busy machine may make any run slow.
                if slow:
                    self.assertGreaterEqual(took, 7.0)

    def test_delete_before_extraction(self):
        os.makedirs(os.path.join(self.dest, "old.tmp", "inner"))
        for name in ("a.tmp", "b.tmp", "keep.txt", "old.tmp/inner/c.dat"):
            with open(os.path.join(self.dest, name), "w") as f:
                f.write("x")
        os.chmod(os.path.join(self.dest, "b.tmp"), 0o444)  # read-only: cleared first
        # A running program's file cannot be deleted, only renamed and left
        # for the next restart.
        shutil.copy(PROBE, os.path.join(self.dest, "held.exe"))
        marker = os.path.join(self.root, "held.running")
        release = os.path.join(self.root, "held.release")
        held = subprocess.Popen([WINE, os.path.join(self.dest, "held.exe"), "--hold", win(marker), win(release)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(held.wait)
        self.addCleanup(lambda: open(release, "w").close())
        for _ in range(1000):
            if os.path.exists(marker):
                break
            time.sleep(0.01)
        pending = ["reg", "delete", "HKLM\\System\\CurrentControlSet\\Control\\Session Manager", "/v",
                   "PendingFileRenameOperations", "/f"]
        wine(pending)
        self.addCleanup(wine, pending)
        exe = self.build("Delete=*.tmp\r\nDelete=nothing-here.*\r\nDelete=Z:\\absolute.txt\r\nDelete=held.exe\r\n")
        r = wine([exe, "-s", "-d" + win(self.dest)])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertEqual(sorted(os.listdir(self.dest)),
                         ["held.exe.0.tmp", "keep.txt", "probe.exe", "readme.txt", "sub dir"])
        r = wine(["reg", "query", "HKLM\\System\\CurrentControlSet\\Control\\Session Manager", "/v",
                  "PendingFileRenameOperations"])
        self.assertIn(win(self.dest) + "\\held.exe.0.tmp", r.stdout.decode(errors="replace"))

    def test_wildcard_delete_spares_folders_at_a_drive_root(self):
        # A drive of its own, mapped the way Wine maps drives, so that the
        # destination can be a root.
        prefix = os.environ.get("ZVX_WINEPREFIX") or os.path.join(os.path.dirname(os.path.abspath(WINE)), "..",
                                                                    "build", "wineprefix")
        letter = next(c for c in "yxwvu" if not os.path.lexists(os.path.join(prefix, "dosdevices", c + ":")))
        drive = os.path.join(prefix, "dosdevices", letter + ":")
        root = os.path.join(self.root, "drive")
        os.makedirs(os.path.join(root, "dir.tmp"))
        os.makedirs(os.path.join(root, "other.tmp"))
        for name in ("a.tmp", "b.tmp", "keep.txt", "dir.tmp/inner.txt"):
            with open(os.path.join(root, name), "w") as f:
                f.write("x")
        os.symlink(root, drive)
        self.addCleanup(os.remove, drive)
        exe = self.build("Delete=*.tmp\r\nDelete=other.tmp\r\n")
        r = wine([exe, "-s", "-d%s:\\" % letter.upper()])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        left = set(os.listdir(root))
        # The wildcard line stopped at its first folder, which stays; the
        # named folder went.
        self.assertIn("dir.tmp", left)
        self.assertTrue(os.path.exists(os.path.join(root, "dir.tmp", "inner.txt")))
        self.assertNotIn("other.tmp", left)
        self.assertTrue({"keep.txt", "readme.txt", "probe.exe"} <= left, left)

    def test_save_path_remembers_the_destination(self):
        path = win(os.path.join(self.root, "scripted"))
        value = path.replace(":", "%").replace("\\", "%")
        wine(["reg", "delete", SAVED_KEY, "/f"])
        self.addCleanup(wine, ["reg", "delete", SAVED_KEY, "/f"])
        exe = self.build("SavePath\r\nPath=%s\r\n" % path)
        # The first run extracts to the scripted folder and remembers it.
        r = wine([exe, "-s"])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertTrue(os.path.exists(os.path.join(self.root, "scripted", "readme.txt")))
        r = wine(["reg", "query", SAVED_KEY, "/v", value])
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn(path, r.stdout.decode(errors="replace"))
        # A remembered other folder replaces the scripted one.
        other = win(os.path.join(self.root, "chosen"))
        r = wine(["reg", "add", SAVED_KEY, "/v", value, "/d", other, "/f"])
        self.assertEqual(r.returncode, 0)
        r = wine([exe, "-s"])
        self.assertEqual(r.returncode, 0)
        self.assertTrue(os.path.exists(os.path.join(self.root, "chosen", "readme.txt")))

    def test_elevated_restart_hands_over_to_the_new_copy(self):
        exe = self.build("Setup=probe.exe\r\nShortcut=D,probe.exe,,,Zvx Elevated\r\n", module=ELEVATION_MODULE)
        env = dict(self.env, ZVX_TEST_DENY_WRITE_PROBE="1")
        started = time.monotonic()
        r = wine([exe, "-s", "-d" + win(self.dest), "-sp/via sp", "marker", "-pSecret"], env=env)
        took = time.monotonic() - started
        # With its probe refused, the first copy could only extract through the
        # restart: without one it would report the destination error (code 1).
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        (record,) = self.records()
        # The copy extracted and ran Setup; it publishes the first copy's command line.
        self.assertEqual(record.folder.lower(), win(self.dest).lower())
        self.assertTrue(record.sfxcmd.endswith('setup.exe" -s -d%s "-sp/via sp" marker' % win(self.dest)),
                        record.sfxcmd)
        self.assertIn("marker", record.sfxpar)
        # The password stays out of every started program's environment.
        self.assertNotIn("Secret", record.sfxcmd + record.sfxpar)
        # No wait for the new copy's first window, which it makes only after
        # reading the pipe (that wait alone took 10 s).
        self.assertLess(took, 9.0)
        self.assertNotIn("-el", record.sfxcmd)
        # -sp came along through the new copy's command line.
        self.assertTrue(record.command_line.endswith("probe.exe\" /via sp"), record.command_line)
        _, desktop = self.probe("--folder", "0x10")
        self.assertEqual(self.probe("--read-link", desktop + "\\Zvx Elevated.lnk", "--delete")[0], 0)

        # A copy started with -el and nobody to hand over: it still extracts,
        # but publishes neither variable.
        shutil.rmtree(self.dest, True)
        r = wine([exe, "-el4000000", "-s2", "-d" + win(self.dest)], env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        (record,) = self.records()
        self.assertEqual((record.sfxcmd, record.sfxpar), ("<unset>", "<unset>"))
        self.assertTrue(os.path.exists(os.path.join(self.dest, "readme.txt")))

    def test_password_is_not_published(self):
        exe = self.build("Setup=probe.exe\r\n")
        r = wine([exe, "-s", "-pSecret", "-d" + win(self.dest), "/Pother"], env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        (record,) = self.records()
        self.assertTrue(record.sfxcmd.endswith('setup.exe" -s -d%s' % win(self.dest)), record.sfxcmd)
        self.assertEqual(record.sfxpar, "-s -d" + win(self.dest))

    def test_elevated_restart_passes_on_the_outcome(self):
        deny = dict(self.env, ZVX_TEST_DENY_WRITE_PROBE="1")
        # The copy's exit code is the run's: a Setup program's through SetupCode.
        exe = self.build("Setup=probe.exe exit=5\r\nSetupCode\r\n", module=ELEVATION_MODULE)
        self.assertEqual(self.run_code([win(exe), "-s", "-d" + win(self.dest)], env=deny), 1005)
        self.assertEqual(len(self.records()), 1)
        # A damaged entry's 3, with nobody there to read the log.
        exe = self.build("", module=ELEVATION_MODULE, store=True, name="damaged.exe")
        with open(exe, "rb") as f:
            data = bytearray(f.read())
        body = data.find(b"demo\r\n")
        self.assertGreater(body, 0)
        data[body] ^= 0xFF
        with open(exe, "wb") as f:
            f.write(bytes(data))
        shutil.rmtree(self.dest, True)
        self.assertEqual(bounded([exe, "-s", "-d" + win(self.dest)], env=deny), 3)

    def test_elevated_copy_keeps_the_silent_mode(self):
        # A script that makes the run interactive cannot do so in the copy:
        # a -s run would wait for ever behind it.
        deny = dict(self.env, ZVX_TEST_DENY_WRITE_PROBE="1")
        # SetupCode: the copy waits for the probe, so its record is there at the end.
        exe = self.build("Silent=0\r\nSetup=probe.exe\r\nSetupCode=0\r\n", module=ELEVATION_MODULE)
        self.assertEqual(bounded([exe, "-s", "-d" + win(self.dest)], env=deny), 0)
        self.assertEqual(len(self.records()), 1)
        self.assertTrue(os.path.exists(os.path.join(self.dest, "readme.txt")))

    def test_elevated_copy_of_a_script_silent_run_still_asks(self):
        # The script's own Silent=1, without -s: somebody is there, and the
        # copy asks the replace question as the first copy would have.
        deny = dict(self.env, ZVX_TEST_DENY_WRITE_PROBE="1")
        exe = self.build("Silent=1\r\nOverwrite=0\r\n", module=ELEVATION_MODULE)
        os.makedirs(self.dest)
        with open(os.path.join(self.dest, "readme.txt"), "wb") as f:
            f.write(b"old")
        full = dict(os.environ, **deny)
        run = subprocess.Popen([WINE, exe, "-d" + win(self.dest)], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=full, start_new_session=True)
        self.addCleanup(lambda: run.poll() is None and os.killpg(run.pid, signal.SIGKILL))
        # No (109) keeps the file.
        pressed = self.probe("--press", "Confirm file replace", "109")[0]
        self.assertEqual(run.wait(timeout=60), 0)
        self.assertEqual(pressed, 0, "no replace question")
        with open(os.path.join(self.dest, "readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"old")

    def test_setup_parameters_with_quotes_survive_the_restart(self):
        deny = dict(self.env, ZVX_TEST_DENY_WRITE_PROBE="1")
        exe = self.build("Setup=probe.exe\r\nSetupCode=0\r\n", module=ELEVATION_MODULE)
        # The command line exactly as a user types it: two quotes stand for one.
        command = '"%s" -s "-d%s x" "-sp/D=""C:\\a b"" ""q"""' % (win(exe), win(self.dest))
        r = wine([WINDRIVER, "--timeout", "60000", "--run", command, "--wait-exit"], env=deny, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace"))
        (record,) = self.records()
        self.assertEqual(record.folder.lower(), (win(self.dest) + " x").lower())
        self.assertTrue(record.command_line.endswith('probe.exe" /D="C:\\a b" "q"'), record.command_line)

    def test_programs_that_cannot_start_end_a_silent_run_with_6(self):
        cases = [
            ("Setup=missing-program.exe\r\n", False),
            ("Setup=\"unclosed quote.exe\r\n", False),
            ("Presetup=<max probe.exe\r\n", True),  # no '>': "<max" is the program
        ]
        for script, presetup in cases:
            with self.subTest(script.strip()):
                shutil.rmtree(self.dest, True)
                exe = self.build(script)
                # No shell error box may wait: the failure is logged and the code says so.
                self.assertEqual(bounded([exe, "-s", "-d" + win(self.dest)], env=self.env), 6)
                self.assertEqual(self.records(), [])
                # The files are there; after a failed Presetup nothing else runs.
                self.assertTrue(os.path.exists(os.path.join(self.dest, "readme.txt")))

    def test_delete_never_goes_through_a_link_in_the_destination(self):
        # A folder link planted in the destination leads outside it: neither
        # the link's target nor anything below it may be deleted.
        victim = os.path.join(self.root, "victim")
        for value in ("link", "link\\v.txt", "link\\*", "*", ".\\*"):
            with self.subTest(value):
                shutil.rmtree(self.dest, True)
                shutil.rmtree(victim, True)
                os.makedirs(victim)
                os.makedirs(self.dest)
                with open(os.path.join(victim, "v.txt"), "w") as f:
                    f.write("keep")
                os.symlink(victim, os.path.join(self.dest, "link"))
                exe = self.build("Delete=%s\r\n" % value)
                self.assertEqual(bounded([exe, "-s", "-d" + win(self.dest)]), 0)
                self.assertEqual(os.listdir(victim), ["v.txt"])

    def test_script_paths_stay_inside_their_folders(self):
        outside = os.path.join(self.root, "sibling.txt")
        with open(outside, "w") as f:
            f.write("keep")
        os.makedirs(os.path.join(self.dest, "sub"))
        exe = self.build("Delete=..\\*\r\nDelete=..\\sibling.txt\r\nDelete=sub\\..\\..\\sibling.txt\r\n"
                         "Delete=sub\\...\\..\\*\r\n"
                         "Shortcut=D,probe.exe,..\\..\\zvx-escaped,,Up\r\nShortcut=D,probe.exe,Zvx Inside,,In\r\n")
        _, desktop = self.probe("--folder", "0x10")
        escaped = "\\".join(desktop.split("\\")[:-2]) + "\\zvx-escaped"
        # Left by an earlier run that escaped, it would hide this one.
        wine(["cmd", "/c", "rmdir", "/s", "/q", escaped])
        r = wine([exe, "-s", "-d" + win(self.dest)])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        with open(outside) as f:
            self.assertEqual(f.read(), "keep")
        self.assertTrue(os.path.exists(os.path.join(self.root, "src", "readme.txt")))
        self.assertTrue(os.path.exists(os.path.join(self.dest, "readme.txt")))
        self.assertEqual(self.probe("--exists", escaped)[0], 1, escaped)
        # A subfolder without a parent step is fine.
        self.assertEqual(self.probe("--read-link", desktop + "\\Zvx Inside\\In.lnk", "--delete")[0], 0)


def main(argv):
    global WINE, MKSFX, MODULE, WINDRIVER, PROBE, ELEVATION_MODULE
    args = list(argv[1:])
    rest = []
    names = {"--wine": "WINE", "--mksfx": "MKSFX", "--module": "MODULE", "--windriver": "WINDRIVER",
             "--probe": "PROBE", "--elevation-module": "ELEVATION_MODULE"}
    while args:
        arg = args.pop(0)
        if arg in names and args:
            globals()[names[arg]] = args.pop(0)
        else:
            rest.append(arg)
    if not (WINE and MKSFX and MODULE and WINDRIVER and PROBE and ELEVATION_MODULE):
        print(__doc__, file=sys.stderr)
        return 2
    program = unittest.main(argv=[argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
