#!/usr/bin/env python3
"""End-to-end tests of branded and signed self-extractors under Wine.

    test_sfx_branding.py --wine TOOLS/WINE --mksfx MKSFX.EXE --module ZIPSTUB.EXE
                         --windriver WINDRIVER.EXE [unittest arguments]

An installer built with mksfx --icon and --picture is signed with a
throwaway certificate made by openssl, verified with osslsigncode, and run
silently: it must extract exactly and follow its script. One changed byte of
its archive must fail the verification. A module whose PNG picture cannot be
decoded must still show its dialog.
"""

import os
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

import test_sfx as base
from test_sfx import win, wine, tree_of
from test_sfx_language import layout


def png(width, height, rgb, band=None):
    """A PNG of one colour with a dark frame, so that scaling shows. With
    band=(top, bottom), fractions of the height, those rows are transparent
    black (an RGBA picture)."""
    alpha = band is not None
    rows = b""
    for y in range(height):
        row = b"\0"
        clear = alpha and band[0] * height <= y < band[1] * height
        for x in range(width):
            edge = x < 2 or y < 2 or x >= width - 2 or y >= height - 2
            row += bytes((0, 0, 0)) if edge or clear else bytes(rgb)
            if alpha:
                row += b"\0" if clear else b"\xff"
        rows += row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def dib_icon(size, rgb):
    """A 32-bit bitmap icon image of one colour with a dark frame."""
    pixels = b""
    for y in range(size):
        for x in range(size):
            edge = x < 2 or y < 2 or x >= size - 2 or y >= size - 2
            pixels += b"\0\0\0\xff" if edge else bytes((rgb[2], rgb[1], rgb[0], 255))
    mask = b"\0" * ((size + 31) // 32 * 4 * size)
    return struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0) + pixels + mask


def ico(images):
    """An .ico file of (size, PNG bytes) images."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return head + entries + data


def snapshot_pixels(path):
    """A windriver --snapshot (24-bit bottom-up BMP): a function (x, y) -> (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3

    def pixel(x, y):
        at = offset + (height - 1 - y) * stride + x * 3
        b, g, r = data[at:at + 3]
        return r, g, b

    return pixel


def tool(*args):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class BrandingTest(base.SfxHarness):
    def setUp(self):
        super().setUp()
        # Bitmap images at the sizes a window shows, a PNG one larger. (Wine
        # shows a PNG icon image with red and blue swapped.)
        self.icon = self.file("brand.ico", ico([(16, dib_icon(16, (200, 0, 0))), (32, dib_icon(32, (200, 0, 0))),
                                                (48, png(48, 48, (200, 0, 0)))]))
        self.picture = self.file("side.png", png(93, 302, (255, 0, 255)))
        self.picture_large = self.file("side-large.png", png(140, 453, (0, 160, 255)))

    def file(self, name, data):
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def branded(self, script, name="setup.exe"):
        out = os.path.join(self.root, name)
        script_file = self.file("script.txt", script.encode())
        r = wine([base.MKSFX, "-m", win(base.MODULE), "-c", win(script_file), "--icon", win(self.icon), "--picture",
                  win(self.picture), "--picture-hidpi", win(self.picture_large), "-o", win(out), win(self.src)])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return out

    def test_signed_installer_verifies_extracts_and_follows_its_script(self):
        for needed in ("openssl", "osslsigncode", "x86_64-w64-mingw32-objdump"):
            if shutil.which(needed) is None:
                self.fail("%s is missing (tools/bootstrap installs it)" % needed)
        exe = self.branded("Path=%s\r\nSilent=1\r\nOverwrite=1\r\n" % win(self.dest))
        r = tool("x86_64-w64-mingw32-objdump", "-p", exe)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertIn(b"Resource Directory", r.stdout)

        key, cert = os.path.join(self.root, "key.pem"), os.path.join(self.root, "cert.pem")
        r = tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=Zorvex throwaway test signer", "-keyout", key, "-out", cert)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        signed = os.path.join(self.root, "signed.exe")
        r = tool("osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Zorvex test", "-in", exe, "-out", signed)
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace"))
        r = tool("osslsigncode", "verify", "-CAfile", cert, "-in", signed)
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace"))

        # No switches: the script's path and silent mode are the signed module's own.
        r = wine([signed])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertEqual(tree_of(self.dest), base.TREE)

        # One byte of the archive changed: the signature no longer holds.
        with open(signed, "rb") as f:
            data = bytearray(f.read())
        at = data.find(b"Zorvex demo\r\n")
        if at < 0:  # compressed: a byte inside the first entry's data instead
            at = data.find(b"PK\x03\x04") + 60
        data[at] ^= 0x01
        tampered = self.file("tampered.exe", bytes(data))
        r = tool("osslsigncode", "verify", "-CAfile", cert, "-in", tampered)
        self.assertNotEqual(r.returncode, 0, r.stdout.decode(errors="replace"))

    def test_png_picture_shown_and_scaled_from_the_larger_png(self):
        # Sizes unlike the built-in bitmap's 93 x 302 and unlike each other's
        # proportions, so that the picture control's size tells which was used.
        # A transparent band across both, shown on white at either size.
        band = (0.6, 0.75)
        self.picture = self.file("side.png", png(80, 250, (255, 0, 255), band))
        self.picture_large = self.file("side-large.png", png(140, 400, (0, 160, 255), band))
        in_band = sum(band) / 2
        exe = self.branded("Title=Branded\r\n")
        # The pictures are kept for a person to look at when ZVX_SNAPSHOTS names a folder.
        shots = os.environ.get("ZVX_SNAPSHOTS") or self.root

        def picture_on_screen(dpi):
            shot = os.path.join(shots, "branded-%d.bmp" % dpi)
            code, out = self.drive(exe, '"-d%s"' % win(self.dest),
                                   ["--wait-window", "caption:Branded", "--layout", "--snapshot", win(shot),
                                    "--click", "2", "--wait-exit"])
            self.assertEqual(code, 255, out)
            return layout(out)[3][108], snapshot_pixels(shot)

        (l, t, r, b), pixel = picture_on_screen(96)
        self.assertEqual((r - l, b - t), (80, 250))  # PNG 101, as it is
        self.assert_colour(pixel((l + r) // 2, (t + b) // 2), (255, 0, 255))
        self.assert_colour(pixel(l, (t + b) // 2), (0, 0, 0))  # its frame
        self.assert_colour(pixel(r - 1, (t + b) // 2), (0, 0, 0))
        self.assert_colour(pixel((l + r) // 2, t + int((b - t) * in_band)), (255, 255, 255))
        # The window's icon is the author's: Wine draws the small one at the
        # left of the caption it paints itself. (The window's icon handle
        # cannot be read from another process under Wine, so the screen it is.)
        self.assert_colour(pixel(13, 12), (200, 0, 0))
        key = "HKCU\\Control Panel\\Desktop"
        result = wine(["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.addCleanup(wine, ["reg", "delete", key, "/v", "LogPixels", "/f"])
        (l, t, r, b), pixel = picture_on_screen(144)
        # 1.5 times PNG 101's width; the height from PNG 102's proportions.
        self.assertEqual((r - l, b - t), (120, 120 * 400 // 140))
        # PNG 102's picture, filling the scaled control to its edges.
        self.assert_colour(pixel((l + r) // 2, (t + b) // 2), (0, 160, 255))
        self.assert_colour(pixel(l, (t + b) // 2), (0, 0, 0), tolerance=90)
        self.assert_colour(pixel(r - 1, (t + b) // 2), (0, 0, 0), tolerance=90)
        self.assert_colour(pixel((l + r) // 2, b - 1), (0, 0, 0), tolerance=90)
        self.assert_colour(pixel((l + r) // 2, t + int((b - t) * in_band)), (255, 255, 255))

    def test_top_down_bmp_picture_is_shown(self):
        """A top-down BMP (negative height) shows as drawn, not as a black box."""
        width, height = 93, 302
        stride = (width * 3 + 3) & ~3
        rows = b""
        for y in range(height):  # top row first: green above, blue below
            rgb = (0, 200, 0) if y < height // 2 else (0, 0, 200)
            rows += bytes((rgb[2], rgb[1], rgb[0])) * width + b"\0" * (stride - width * 3)
        info = struct.pack("<IiiHHIIiiII", 40, width, -height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
        bmp = self.file("top-down.bmp", b"BM" + struct.pack("<IHHI", 14 + len(info) + len(rows), 0, 0, 54) + info + rows)
        out = os.path.join(self.root, "top-down.exe")
        script = self.file("script.txt", b"Title=Top down\r\n")
        r = wine([base.MKSFX, "-m", win(base.MODULE), "-c", win(script), "--picture", win(bmp), "-o", win(out),
                  win(self.src)])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        shot = os.path.join(os.environ.get("ZVX_SNAPSHOTS") or self.root, "top-down.bmp")
        code, output = self.drive(out, '"-d%s"' % win(self.dest),
                                  ["--wait-window", "caption:Top down", "--layout", "--snapshot", win(shot),
                                   "--click", "2", "--wait-exit"])
        self.assertEqual(code, 255, output)
        (l, t, r, b), pixel = layout(output)[3][108], snapshot_pixels(shot)
        self.assertEqual((r - l, b - t), (width, height))
        self.assert_colour(pixel((l + r) // 2, t + height // 4), (0, 200, 0))
        self.assert_colour(pixel((l + r) // 2, t + 3 * height // 4), (0, 0, 200))

    def test_signed_module_is_refused(self):
        """Data appended to a signed module lies outside its signature and
        is never found: mksfx refuses the module, branded or not."""
        for needed in ("openssl", "osslsigncode"):
            if shutil.which(needed) is None:
                self.fail("%s is missing (tools/bootstrap installs it)" % needed)
        key, cert = os.path.join(self.root, "key.pem"), os.path.join(self.root, "cert.pem")
        r = tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=Zorvex throwaway test signer", "-keyout", key, "-out", cert)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        signed = os.path.join(self.root, "signed-module.exe")
        r = tool("osslsigncode", "sign", "-certs", cert, "-key", key, "-in", base.MODULE, "-out", signed)
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace"))
        for looks in ([], ["--icon", win(self.icon), "--picture", win(self.picture)]):
            out = os.path.join(self.root, "from-signed.exe")
            r = wine([base.MKSFX, "-m", win(signed)] + looks + ["-o", win(out), win(self.src)])
            self.assertEqual(r.returncode, 1, (looks, r.stderr.decode(errors="replace")))
            self.assertIn("the module is signed", r.stderr.decode(errors="replace"), looks)
            self.assertFalse(os.path.exists(out), looks)

    def assert_colour(self, seen, expected, tolerance=8):
        self.assertTrue(all(abs(a - e) <= tolerance for a, e in zip(seen, expected)), (seen, expected))

    def test_picture_gdiplus_cannot_decode_leaves_the_area_empty(self):
        exe = self.branded("Title=Broken picture\r\n")
        with open(exe, "rb") as f:
            data = bytearray(f.read())
        # The PNG keeps its size and chunk layout, but its image data is no
        # zlib stream any more: mksfx would refuse it, so it is spoiled here.
        for picture in (self.picture, self.picture_large):
            with open(picture, "rb") as f:
                at = data.find(f.read())
            self.assertGreater(at, 0)
            idat = data.find(b"IDAT", at)
            data[idat + 4:idat + 12] = b"\xff" * 8
        broken = self.file("broken.exe", bytes(data))
        shot = os.path.join(os.environ.get("ZVX_SNAPSHOTS") or self.root, "broken-picture.bmp")
        code, out = self.drive(broken, '"-d%s"' % win(self.dest),
                               ["--wait-window", "caption:Broken picture", "--layout", "--snapshot", win(shot),
                                "--click", "2", "--wait-exit"])
        self.assertEqual(code, 255, out)  # cancelled by the driver, not crashed
        self.assertFalse(os.path.exists(self.dest))
        # Where the picture would be, the dialog's own colour (taken from the
        # gap between the picture and the text): no black box, no remains of
        # a half-decoded picture.
        (l, t, r, b), pixel = layout(out)[3][108], snapshot_pixels(shot)
        dialog = pixel(r + 6, (t + b) // 2)
        self.assertNotEqual(dialog, (0, 0, 0))
        for y in range(t, b, 7):
            for x in range(l, r, 7):
                self.assertEqual(pixel(x, y), dialog, (x, y))

    def test_bad_pictures_and_icons_are_refused(self):
        good = png(8, 8, (1, 2, 3))
        bad_crc = bytearray(good)
        bad_crc[40] ^= 1
        cases = [
            ("--picture", self.file("a.png", bytes(bad_crc)), "checksum"),
            ("--picture", self.file("b.png", b"\x89PNX" + good[4:]), "neither a PNG nor a BMP"),
            ("--picture", self.file("c.png", good[:8] + good[8:20]), "past the end"),
            ("--icon", self.file("d.ico", b"\0\0\2\0\1\0" + bytes(16)), "not an icon"),
            ("--icon", self.file("e.ico", ico([(16, bytes(bad_crc))])), "checksum"),
        ]
        for option, path, message in cases:
            out = os.path.join(self.root, "refused.exe")
            r = wine([base.MKSFX, "-m", win(base.MODULE), option, win(path), "-o", win(out), win(self.src)])
            err = r.stderr.decode(errors="replace")
            self.assertEqual(r.returncode, 1, (option, path, err))
            self.assertIn(message, err, (option, path))
            self.assertFalse(os.path.exists(out), (option, path))


if __name__ == "__main__":
    sys.exit(base.main(sys.argv, __doc__))
