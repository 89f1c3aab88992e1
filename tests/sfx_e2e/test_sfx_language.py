#!/usr/bin/env python3
"""End-to-end tests of the self-extractor's texts under Wine: the script's
Text and licence in the text areas, language data stored in the module by
mksfx -l (messages, control texts, caption, size, right-to-left layout), and
damaged language data.

    test_sfx_language.py --wine TOOLS/WINE --mksfx MKSFX.EXE --module ZIPSTUB.EXE
                         --windriver WINDRIVER.EXE [unittest arguments]

Wine's browser control has no HTML engine here: it reports a navigation
error and never loads a document, so the text areas show the texts' plain
forms, which is what these tests read.
"""

import os
import re
import shutil
import sys
import tempfile
import unittest

import test_sfx as base
from test_sfx import win

CAPTION = base.CAPTION
MARKER = b"***messages***"


def layout(output):
    """windriver --layout output: (client width, client height, extended style, {id: (l, t, r, b)})."""
    head = re.search(r"layout \(-?\d+,-?\d+\)-\(-?\d+,-?\d+\) client (\d+)x(\d+) exstyle (0x[0-9a-f]+)", output)
    assert head, output
    rects = {}
    for m in re.finditer(r"id=(\d+) rect=\((-?\d+),(-?\d+)\)-\((-?\d+),(-?\d+)\)", output[head.end():]):
        rects.setdefault(int(m.group(1)), tuple(int(m.group(i)) for i in range(2, 6)))
    return int(head.group(1)), int(head.group(2)), int(head.group(3), 16), rects


def outer_size(output):
    """windriver --layout output: the window's outer width and height."""
    m = re.search(r"layout \((-?\d+),(-?\d+)\)-\((-?\d+),(-?\d+)\)", output)
    return int(m.group(3)) - int(m.group(1)), int(m.group(4)) - int(m.group(2))


def shown(text):
    """A text as windriver prints it."""
    text = text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t")
    return '"' + text.replace('"', '\\"') + '"'


class SfxLanguageTest(unittest.TestCase):
    setUp = base.SfxTest.setUp
    drive = base.SfxTest.drive

    def build(self, script=None, language=None, name="setup.exe"):
        out = os.path.join(self.root, name)
        args = [base.MKSFX, "-m", win(base.MODULE), "-o", win(out)]
        if script is not None:
            with open(os.path.join(self.root, "script.txt"), "w", newline="") as f:
                f.write(script)
            args += ["-c", win(os.path.join(self.root, "script.txt"))]
        if language is not None:
            with open(os.path.join(self.root, "lang.lng"), "wb") as f:
                f.write(language)
            args += ["-l", win(os.path.join(self.root, "lang.lng"))]
        r = base.wine(args + [win(self.src)])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return out

    def look(self, exe, caption=CAPTION, steps=("--dump",)):
        """Opens the start dialog, runs steps, cancels; the output (exit code 255 checked)."""
        code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:" + caption] + list(steps) + ["--click", "2", "--wait-exit"])
        self.assertEqual(code, 255, out)
        return out

    def test_text_areas_show_plain_and_html_texts(self):
        cases = [
            ("plain", "Text\r\n{\r\nFirst  line\r\n\r\nx < 5 & y\r\n}\r\n", "First line\r\n\r\nx < 5 & y\r\n"),
            ("html", "Text\r\n{\r\n<h1>Welcome</h1><p>Read <b>this</b>\r\nfirst.</p>Then &amp; more\r\n}\r\n",
             "Welcome\r\n\r\nRead this first.\r\n\r\nThen & more"),
            ("html list and table", "Text\r\n{\r\n<p>Contents:</p>\r\n<ul>\r\n  <li>Tool &copy; Zorvex</li>\r\n"
             "  <li>Docs</li>\r\n</ul>\r\n<table><tr><td>Size</td><td>1&nbsp;MB</td></tr></table>\r\n}\r\n",
             "Contents:\r\n\r\n\u2022 Tool \u00a9 Zorvex\r\n\u2022 Docs\r\n\r\nSize\t1\u00a0MB\r\n\r\n"),
            ("two lines joined", "Text=One\r\nText=Two\r\n", "One\r\nTwo"),
            ("default instructions", None, None),
        ]
        for name, script, want in cases:
            with self.subTest(name):
                exe = self.build(script, name=name.replace(" ", "_") + ".exe")
                out = self.look(exe)
                area = re.search(r"id=104 class=RichEdit20W text=(\".*\")(.*)", out)
                self.assertIsNotNone(area, out)
                self.assertNotIn("hidden", area.group(2), "the text area is hidden: " + out)
                if want is None:
                    self.assertIn("Press Extract to unpack the files", area.group(1))
                else:
                    self.assertEqual(area.group(1), shown(want), out)

    def test_licence_is_shown_before_it_can_be_accepted(self):
        exe = self.build("License=Terms\r\n{\r\n<p>You agree to <b>everything</b>.</p><p>Really.</p>\r\n}\r\n")
        code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:Terms", "--dump", "--click", "2", "--wait-exit"])
        self.assertEqual(code, 255, out)  # declined: a user break
        area = re.search(r"id=101 class=RichEdit20W text=(\".*\")(.*)", out)
        self.assertIsNotNone(area, out)
        self.assertEqual(area.group(1), shown("You agree to everything.\r\n\r\nReally.\r\n\r\n"))
        self.assertNotIn("hidden", area.group(2))
        self.assertFalse(os.path.exists(self.dest))
        code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:Terms", "--click", "1",
                                "--wait-window", "caption:" + CAPTION, "--click", "1", "--wait-exit"])
        self.assertEqual(code, 0, out)
        self.assertEqual(base.tree_of(self.dest), base.TREE)

    GERMAN = (b"; German\r\n" + MARKER + b"\r\n"
              b":STRINGS\r\n"
              b"IDS_EXTRACTBUTTON,\"Entpacken\"\r\n"
              b"IDS_ERROR Fehler\r\n"
              b"IDS_BADFOLDER,\"Der Ordner ist \\\"unbrauchbar\\\".\"\r\n"
              b":DIALOG STARTDLG\r\n"
              b"CAPTION,\"Selbstentpacker\"\r\n"
              b"IDC_DESTEDITTITLE,\"&Zielordner\"\r\n"
              b"SIZE,120*100\r\n")

    def test_language_data_replaces_texts_caption_and_size(self):
        plain = layout(self.look(self.build(name="plain.exe"), steps=["--layout"]))
        exe = self.build(language=self.GERMAN, name="german.exe")
        out = self.look(exe, "Selbstentpacker", ["--expect-text", "1", "Entpacken", "--expect-text", "101",
                                                 "&Zielordner", "--layout"])
        width, height, _, rects = layout(out)
        self.assertAlmostEqual(width, plain[0] * 1.2, delta=3)
        self.assertAlmostEqual(height, plain[1], delta=1)
        area, plain_area = rects[104], plain[3][104]
        self.assertAlmostEqual(area[2] - area[0], (plain_area[2] - plain_area[0]) * 1.2, delta=3)
        self.assertEqual(area[3] - area[1], plain_area[3] - plain_area[1] + 1)
        # A message: a destination with a character no name may hold cannot be
        # made (a missing path or denied access would restart elevated instead).
        code, out = self.drive(exe, '"-d%s"' % win(os.path.join(self.root, "bad|name")),
                               ["--wait-window", "caption:Selbstentpacker", "--click", "1", "--wait-window",
                                "caption:Fehler", "--dump", "--click", "1", "--wait-window", "caption:Selbstentpacker",
                                "--click", "2", "--wait-exit"])
        self.assertIn('Der Ordner ist \\"unbrauchbar\\".', out)
        self.assertEqual(code, 255, out)

    def test_right_to_left_language_mirrors_the_dialog(self):
        plain = layout(self.look(self.build(name="plain.exe"), steps=["--layout"]))
        rtl = MARKER.decode().encode("utf-16-le") + ("\r\n:DIRECTION RTL\r\n:STRINGS\r\nIDS_EXTRACTBUTTON "
                                                   "\u05d7\u05dc\u05e5\r\n").encode("utf-16-le")
        out = self.look(self.build(language=rtl, name="rtl.exe"), steps=["--expect-text", "1", "\u05d7\u05dc\u05e5",
                                                                        "--layout"])
        width, _, exstyle, rects = layout(out)
        self.assertTrue(exstyle & 0x400000, "WS_EX_LAYOUTRTL missing: " + out)
        self.assertFalse(plain[2] & 0x400000)
        outer = int(re.search(r"layout \((-?\d+),-?\d+\)-\((-?\d+),", out).group(2)) - \
            int(re.search(r"layout \((-?\d+),", out).group(1))
        # Every control sits at its mirror image: the side picture on the
        # right, Cancel on the left.
        for control in (108, 104, 1, 2):
            ltr, rtl = plain[3][control], rects[control]
            self.assertEqual(rtl[2] - rtl[0], ltr[2] - ltr[0], out)
            self.assertAlmostEqual(rtl[0] + rtl[2], 2 * outer - (ltr[0] + ltr[2]), delta=4, msg=out)
        self.assertGreater(rects[108][0], width / 2)
        self.assertLess(rects[2][2], width / 2)

    def test_right_to_left_keeps_the_picture_and_paths_readable(self):
        rtl = MARKER.decode().encode("utf-16-le") + "\r\n:DIRECTION RTL\r\n".encode("utf-16-le")
        exe = self.build("TextDone=Finished\r\n{\r\nDone.\r\n}\r\n", language=rtl, name="rtl.exe")
        self.dest = os.path.join(self.root, "out", "dest")
        os.makedirs(self.dest)
        with open(os.path.join(self.dest, "readme.txt"), "wb") as f:
            f.write(b"old")
        code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:" + CAPTION, "--dump", "--click", "1",
                                "--wait-window", "caption:Confirm file replace", "--dump", "--click", "108",
                                "--wait-window", "caption:Finished", "--dump-all", "--click", "1", "--wait-exit"])
        self.assertEqual(code, 0, out)

        def ex_style(control_id, text_part=""):
            m = re.search(r"id=%d class=\S+ text=\"[^\n]*%s[^\n]* exstyle=(0x[0-9A-F]+)" % (control_id, re.escape(text_part)),
                          out)
            self.assertIsNotNone(m, "no control %d: %s" % (control_id, out))
            return int(m.group(1), 16)

        # The dialog is mirrored, the picture inside it is not.
        self.assertTrue(ex_style(2) & 0x400000, out)
        self.assertFalse(ex_style(108) & 0x400000, out)
        # The destination's edit (1001, inside the box) reads left to right.
        self.assertFalse(ex_style(1001, win(self.dest).replace("\\", "\\\\")) & (0x400000 | 0x2000 | 0x1000), out)
        # Names in texts are embedded left to right: the file in the replace
        # question, the destination in the log.
        self.assertIn('id=101 class=Edit text="\u202areadme.txt\u202c"', out)
        self.assertIn("Extracting files to \u202a%s\u202c folder" % win(self.dest).replace("\\", "\\\\"), out)

    def test_side_picture_scales_at_144_dpi(self):
        exe = self.build()
        at96 = layout(self.look(exe, steps=["--layout"]))
        # Wine takes the resolution from the user's desktop settings at each
        # program's start; the prefix is given back its own afterwards.
        key = "HKCU\\Control Panel\\Desktop"
        r = base.wine(["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.addCleanup(base.wine, ["reg", "delete", key, "/v", "LogPixels", "/f"])
        out = self.look(exe, steps=["--layout"])
        width, height, _, rects = layout(out)
        outer_w, outer_h = outer_size(out)
        picture = rects[108]
        self.assertEqual(at96[3][108][2] - at96[3][108][0], 93)
        self.assertEqual(at96[3][108][3] - at96[3][108][1], 302)
        self.assertEqual(picture[2] - picture[0], 93 * 144 // 96)
        self.assertEqual(picture[3] - picture[1], (93 * 144 // 96) * 302 // 93)
        # The dialog grew with its font, and every control lies inside it.
        self.assertGreater(width, at96[0] * 1.3)
        self.assertGreater(height, at96[1] * 1.3)
        for control, r in rects.items():
            self.assertTrue(0 <= r[0] < r[2] <= outer_w and 0 <= r[1] < r[3] <= outer_h,
                            "control %d at %s outside %dx%d: %s" % (control, r, outer_w, outer_h, out))

    def test_damaged_language_data_leaves_the_built_in_texts(self):
        good = MARKER + b"\r\n:DIALOG STARTDLG\r\nCAPTION,Translated\r\n"

        def patched(old, new):
            def apply(image):
                at = image.index(old)
                return image[:at] + new + image[at + len(old):]
            return apply

        cases = [
            # (name, language data for mksfx, patch of the output or None, caption expected)
            ("marker broken in the module", good, patched(MARKER, b"***massages***"), CAPTION),
            ("no 0 after the text: runs into the archive", good + b"IDS_EXTRACTBUTTON ",
             patched(b"IDS_EXTRACTBUTTON \0", b"IDS_EXTRACTBUTTON "), "Translated"),
            ("huge and malformed sizes", MARKER + b"\r\n:DIALOG STARTDLG\r\nSIZE,99999999999*99999999999\r\n"
             b"IDC_NOSUCHCONTROL,x\r\nIDOK,\"bad \\q escape\\\r\n:DIALOG\r\n:NOSUCHSECTION\r\n", None, CAPTION),
            ("odd byte count", (MARKER.decode() + "\r\n:DIALOG STARTDLG\r\nCAPTION,Ungerade\r\n").encode("utf-16-le")
             + b"\x41", None, "Ungerade"),
            ("a key longer than 49 bytes", MARKER + b"\r\n:DIALOG STARTDLGSTARTDLGSTARTDLGSTARTDLGSTARTDLG\r\n"
             b"CAPTION,Long\r\n", None, CAPTION),
        ]
        for name, language, patch, caption in cases:
            with self.subTest(name):
                exe = self.build(language=language, name="damaged.exe")
                if patch is not None:
                    with open(exe, "rb") as f:
                        image = f.read()
                    with open(exe, "wb") as f:
                        f.write(patch(image))
                out = self.look(exe, caption, ["--dump"])
                self.assertRegex(out, r"id=1 class=Button text=\"(Extract|bad \\\\q escape\\\\)\"")
                self.assertIn('text="&Destination folder"', out)


if __name__ == "__main__":
    # The same arguments as the base suite; its runner runs this module's tests.
    sys.exit(base.main(sys.argv))
