#!/usr/bin/env python3
"""The artwork check passes on the committed files and finds each kind of fault in a copy."""
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import check  # noqa: E402
from imagefiles import Pixels, read_bmp, write_bmp  # noqa: E402
from resources import fragments  # noqa: E402
from table import BITMAPS, ICONS, bitmap  # noqa: E402

ROOT = HERE.parents[1]


def repaint(path, points, colour):
    px = read_bmp(path)
    data = bytearray(px.data)
    for x, y in points:
        data[(y * px.width + x) * 3:(y * px.width + x) * 3 + 3] = bytes(colour)
    write_bmp(path, Pixels(px.width, px.height, data))


class ArtworkCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = Path(self.dir.name)
        paths = [b.path for b in BITMAPS] + [i.path for i in ICONS] + [p for p, _ in fragments()]
        for path in paths:
            (self.root / path).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(ROOT / path, self.root / path)

    def tearDown(self):
        self.dir.cleanup()

    def assertFinds(self, words):
        problems = check.check(self.root)
        self.assertTrue(any(all(w in p for w in words) for p in problems),
                        f'expected a problem with {words}, got {problems}')

    def test_committed_files_match_the_table(self):
        self.assertEqual(check.check(ROOT), [])

    def test_wrong_size(self):
        b = bitmap('hub', 312)
        write_bmp(self.root / b.path, Pixels(17, 71, bytes(17 * 71 * 3)))
        self.assertFinds(['312', '17x71', '17x72'])

    def test_not_24_bit(self):
        b = bitmap('refresh', 316)
        path = self.root / b.path
        raw = bytearray(path.read_bytes())
        raw[28] = 32
        path.write_bytes(bytes(raw))
        self.assertFinds(['316', '32-bit'])

    def test_missing_file(self):
        (self.root / bitmap('hub', 372).path).unlink()
        self.assertFinds(['372'])

    def test_mark_in_a_text_area(self):
        repaint(self.root / bitmap('hub', 318).path, [(400, 118)], (200, 200, 200))
        self.assertFinds(['318', '358,112,506,124'])

    def test_magenta_in_a_copied_picture(self):
        repaint(self.root / bitmap('hub', 311).path, [(150, 30)], (255, 0, 255))
        self.assertFinds(['311', 'magenta'])

    def test_frames_alike(self):
        b = bitmap('hub', 357)
        path = self.root / b.path
        px = read_bmp(path)
        first = px.data[:b.width * b.frame_height * 3]
        write_bmp(path, Pixels(px.width, px.height, first * b.frames))
        self.assertFinds(['357', 'look the same'])

    def test_progress_half_not_flat(self):
        repaint(self.root / bitmap('hub', 359).path, [(3, 5)], (0, 0, 0))
        self.assertFinds(['359', 'stretching'])

    def test_picture_corner_off_its_window(self):
        repaint(self.root / bitmap('hub', 314).path, [(0, 0)], (250, 250, 250))
        self.assertFinds(['314 frame 0', 'corner 0,0'])

    def test_backgrounds_differ_between_places(self):
        # The close button lies on three dialogs; one of them changed under it.
        repaint(self.root / bitmap('hub', 356).path, [(450, 10)], (0, 0, 0))
        self.assertFinds(['355', '356 442,4'])

    def test_icon_size_missing(self):
        icon = ICONS[1]
        path = self.root / icon.path
        raw = bytearray(path.read_bytes())
        raw[4] = 4     # the directory now lists four images
        path.write_bytes(bytes(raw))
        self.assertFinds([icon.file, 'sizes'])

    def test_stale_fragment(self):
        path, text = fragments()[0]
        (self.root / path).write_text(text.replace('311', '399'), encoding='utf-8')
        self.assertFinds([path, 'differs'])


if __name__ == '__main__':
    unittest.main()
