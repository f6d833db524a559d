#!/usr/bin/env python3
"""Checks the committed artwork against table.py: every bitmap's size, bit depth and frames,
every icon's sizes, the generated resource fragments, and what makes the pictures work on their
windows (plain colour-text areas, no magenta in copied pictures, frames that differ, pictures
that carry their window's pixels at their corners, progress halves flat along x).

Usage: tools/artwork/check.py [REPOSITORY_ROOT]     (exit status 1 on any mismatch)
Pure Python, so it runs where no image tools are installed.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from imagefiles import FormatError, read_bmp, read_ico_sizes  # noqa: E402
from resources import fragments  # noqa: E402
from table import BITMAPS, COLOUR_TEXT_AREAS, ICONS, MAGENTA, bitmap  # noqa: E402

CORNER_TOLERANCE = 40      # anti-aliased edges may touch a corner pixel a little
FRAME_DIFFERENCE = 30      # a channel step the eye sees
FRAME_DIFFERENT_SHARE = 0.01


def check_table(problems):
    seen = set()
    for b in BITMAPS:
        key = (b.program, b.id)
        if key in seen:
            problems.append(f'{b.program} {b.id}: listed twice')
        seen.add(key)
        if b.height % b.frames:
            problems.append(f'{b.program} {b.id}: height {b.height} is not {b.frames} equal frames')
        for parent, x, y in b.on:
            p = bitmap(b.program, parent)
            if x + b.width > p.width or y + b.frame_height > p.height:
                problems.append(f'{b.program} {b.id}: does not fit on {parent} at {x},{y}')


def load(root, problems):
    pictures = {}
    for b in BITMAPS:
        try:
            px = read_bmp(root / b.path)
        except (OSError, FormatError) as e:
            problems.append(f'{b.program} {b.id}: {e}')
            continue
        if (px.width, px.height) != (b.width, b.height):
            problems.append(f'{b.program} {b.id} ({b.path}): {px.width}x{px.height}, '
                            f'the table says {b.width}x{b.height}')
            continue
        pictures[(b.program, b.id)] = px
    return pictures


def frames_of(b, px):
    return [px.crop(0, i * b.frame_height, b.width, (i + 1) * b.frame_height)
            for i in range(b.frames)]


def holds(px, colour):
    key = bytes(colour)
    at = px.data.find(key)
    while at >= 0:
        if at % 3 == 0:
            return True
        at = px.data.find(key, at + 1)
    return False


def differ_visibly(a, b, share):
    """Whether at least `share` of the pixels differ by a step the eye sees."""
    needed = share * a.width * a.height
    seen = 0
    for i in range(0, len(a.data), 3):
        if max(abs(a.data[i + k] - b.data[i + k]) for k in range(3)) > FRAME_DIFFERENCE:
            seen += 1
            if seen >= needed:
                return True
    return False


def check_pictures(pictures, problems):
    animation = []
    for b in BITMAPS:
        px = pictures.get((b.program, b.id))
        if px is None:
            continue
        if not b.keyed and holds(px, MAGENTA):
            problems.append(f'{b.program} {b.id}: holds magenta, which a plain copy shows as pink')
        frames = frames_of(b, px)
        for i in range(len(frames)):
            for j in range(i + 1, len(frames)):
                if not differ_visibly(frames[i], frames[j], FRAME_DIFFERENT_SHARE):
                    problems.append(f'{b.program} {b.id}: frames {i} and {j} look the same')
        if b.stretched:
            for y in range(px.height):
                row = px.data[y * px.width * 3:(y + 1) * px.width * 3]
                if row != row[:3] * px.width:
                    problems.append(f'{b.program} {b.id}: row {y} is not one colour, so '
                                    'stretching changes it')
                    break
        if b.source == 'cable':
            animation.append((b, px))
        check_placement(b, frames, pictures, problems)
    for (a, pa), (b, pb) in zip(animation, animation[1:]):
        if not differ_visibly(pa, pb, 0.001):
            problems.append(f'hub {a.id} and {b.id}: animation frames look the same')


def check_placement(b, frames, pictures, problems):
    """A picture copied plainly onto its window carries the window's pixels at its corners, and
    every place it lies on shows the same background."""
    backgrounds = []
    for parent, x, y in b.on:
        bg = pictures.get((b.program, parent))
        if bg is None:
            return
        backgrounds.append((parent, x, y, bg.crop(x, y, x + b.width, y + b.frame_height)))
    for parent, x, y, under in backgrounds[1:]:
        if under.data != backgrounds[0][3].data:
            p0, x0, y0, _ = backgrounds[0]
            problems.append(f'{b.program} {b.id}: the background at {parent} {x},{y} differs '
                            f'from the one at {p0} {x0},{y0}, so the picture cannot fit both')
    if not backgrounds:
        return
    parent, x, y, under = backgrounds[0]
    corners = [(0, 0), (b.width - 1, 0), (0, b.frame_height - 1), (b.width - 1, b.frame_height - 1)]
    for n, frame in enumerate(frames):
        for cx, cy in corners:
            have, want = frame.at(cx, cy), under.at(cx, cy)
            if max(abs(h - w) for h, w in zip(have, want)) > CORNER_TOLERANCE:
                problems.append(f'{b.program} {b.id} frame {n}: corner {cx},{cy} is {have}, the '
                                f'window {parent} under it is {want}')


def check_colour_text_areas(pictures, problems):
    for program, face, (left, top, right, bottom), colour in COLOUR_TEXT_AREAS:
        px = pictures.get((program, face))
        if px is None:
            continue
        area = px.crop(left, top, right, bottom)
        if area.data != bytes(colour) * (area.width * area.height):
            odd = next(area.at(x, y) for y in range(area.height) for x in range(area.width)
                       if area.at(x, y) != colour)
            problems.append(f'{program} {face}: the text area {left},{top},{right},{bottom} is not '
                            f'plain {colour} (found {odd})')


def check_icons(root, problems):
    for icon in ICONS:
        try:
            sizes = read_ico_sizes(root / icon.path)
        except (OSError, FormatError) as e:
            problems.append(f'{icon.path}: {e}')
            continue
        if sorted(sizes) != sorted(icon.sizes):
            problems.append(f'{icon.path}: sizes {sorted(sizes)}, the table says {sorted(icon.sizes)}')


def check_fragments(root, problems):
    for path, text in fragments():
        try:
            have = (root / path).read_text(encoding='utf-8')
        except OSError as e:
            problems.append(f'{path}: {e}')
            continue
        if have != text:
            problems.append(f'{path}: differs from what the table makes; run tools/artwork/generate.py')


def check(root):
    """Every mismatch between the files under root and the table, as readable lines."""
    problems = []
    check_table(problems)
    pictures = load(root, problems)
    check_pictures(pictures, problems)
    check_colour_text_areas(pictures, problems)
    check_icons(root, problems)
    check_fragments(root, problems)
    return problems


def report(root):
    """Prints every mismatch and a summary; the exit status: 0 when all match."""
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f'artwork check: {len(problems)} mismatch(es)')
        return 1
    print(f'artwork check: {len(BITMAPS)} bitmaps and {len(ICONS)} icons match the table')
    return 0


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
    return report(root)


if __name__ == '__main__':
    sys.exit(main())
