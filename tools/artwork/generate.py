#!/usr/bin/python3
"""Draws every bitmap and icon of table.py from the SVG templates in tools/artwork/svg, writes
them as 24-bit BMP and multi-size ICO into the programs' res folders with the resource
fragments, checks the result against the table and writes a contact sheet.

Usage: tools/artwork/generate.py [--sheet-dir DIR]     (default DIR: build/artwork)
       tools/artwork/generate.py --check-only          (the check alone, as check.py)

Needs Debian's librsvg2-bin (rsvg-convert), python3-pil and fonts-noto-cjk (tools/setup.sh
--artwork installs them); runs with Debian's python3, where python3-pil lives.
"""
import argparse
import io
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))

import check  # noqa: E402
from resources import fragments  # noqa: E402
from table import BITMAPS, ICONS, PROGRAMS  # noqa: E402


def render(svg, width, height):
    """The SVG drawn at width x height as an RGBA image."""
    from PIL import Image
    png = subprocess.run(['rsvg-convert', '--width', str(width), '--height', str(height)],
                         input=svg.encode('utf-8'), capture_output=True, check=True).stdout
    image = Image.open(io.BytesIO(png)).convert('RGBA')
    if image.size != (width, height):
        raise RuntimeError(f'rsvg-convert drew {image.size}, not {width}x{height}')
    return image


def draw_bitmap(b, drawn):
    """One bitmap as an RGB image; a picture that lies on a window is drawn over that window's
    own pixels, so that a plain copy blends in."""
    from PIL import Image
    import drawings
    svgs = drawings.frame_svgs(b)
    if len(svgs) == 1 and b.frames > 1:
        return render(svgs[0], b.width, b.height).convert('RGB')
    strip = Image.new('RGB', (b.width, b.height))
    for i, svg in enumerate(svgs):
        frame = render(svg, b.width, b.frame_height)
        if b.on:
            parent, x, y = b.on[0]
            under = drawn[(b.program, parent)].crop((x, y, x + b.width, y + b.frame_height))
            frame = Image.alpha_composite(under.convert('RGBA'), frame)
        elif frame.getextrema()[3][0] < 255:
            raise RuntimeError(f'{b.program} {b.id}: a window background must be opaque')
        strip.paste(frame.convert('RGB'), (0, i * b.frame_height))
    return strip


def save_bmp(image, path):
    from imagefiles import Pixels, write_bmp
    write_bmp(path, Pixels(image.width, image.height, image.tobytes()))


def save_icon(icon, path):
    """Writes the icon with every size of the table (256 as PNG, the others as 32-bit DIBs) and
    returns its largest image."""
    from PIL import Image
    import drawings
    from imagefiles import ico_entry_bmp, write_ico
    images = []
    for size in icon.sizes:
        # Drawn large and scaled down: small sizes stay crisp at their stroke weights.
        big = render(drawings.icon_svg(icon, size), size * 4, size * 4)
        image = big.resize((size, size), Image.LANCZOS)
        if size >= 256:
            out = io.BytesIO()
            image.save(out, 'PNG')
            images.append((size, out.getvalue()))
        else:
            images.append((size, ico_entry_bmp(size, image.tobytes())))
    write_ico(path, images)
    return image


def draw_order():
    """Window backgrounds first, then the pictures that lie on them."""
    return sorted(BITMAPS, key=lambda b: (bool(b.on), b.program, b.id))


def contact_sheet(drawn, icons, path):
    """One PNG of every bitmap and icon with its id and size."""
    from PIL import Image, ImageDraw, ImageFont
    font = ImageFont.truetype('/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc', 13)
    bold = ImageFont.truetype('/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc', 15)
    margin, label_h, width = 16, 22, 1500
    tiles = []
    for program in ('hub', 'refresh'):
        tiles.append((f"{PROGRAMS[program]['exe']} bitmaps", None))
        for b in sorted((b for b in BITMAPS if b.program == program), key=lambda b: b.id):
            layout = f'{b.width}x{b.height}' + (f', {b.frames} frames' if b.frames > 1 else '')
            tiles.append((f'{b.id}  {layout}', drawn[(program, b.id)]))
    tiles.append(('Icons (resource 128)', None))
    for icon, image in icons:
        tiles.append((f'{icon.file}  128  {"/".join(map(str, icon.sizes))}', image))
    # Lay the tiles out in rows.
    rows, row, x = [], [], margin
    for caption, image in tiles:
        w = max(image.width if image else 0, 190)
        if image is None or x + w + margin > width:
            if row:
                rows.append(row)
            row, x = [], margin
        if image is None:
            rows.append([(caption, None)])
            continue
        row.append((caption, image))
        x += w + margin
    if row:
        rows.append(row)
    height = margin + sum((max((i.height for _, i in r if i), default=0) + label_h + margin)
                          for r in rows)
    sheet = Image.new('RGB', (width, height), (236, 236, 236))
    pen = ImageDraw.Draw(sheet)
    y = margin
    for r in rows:
        if r[0][1] is None:
            pen.text((margin, y), r[0][0], font=bold, fill=(20, 20, 20))
            y += label_h + margin
            continue
        x = margin
        for caption, image in r:
            pen.text((x, y), caption, font=font, fill=(40, 40, 40))
            framed = Image.new('RGB', (image.width + 2, image.height + 2), (150, 150, 150))
            framed.paste(image.convert('RGB') if image.mode != 'RGBA' else
                         Image.alpha_composite(Image.new('RGBA', image.size, (255, 255, 255, 255)),
                                               image).convert('RGB'), (1, 1))
            sheet.paste(framed, (x - 1, y + label_h - 1))
            x += max(image.width, 190) + margin
        y += max(i.height for _, i in r) + label_h + margin
    sheet.save(path)


# Review mock-ups: each window face with its pictures in place, as (id, frame, place: index
# into the picture's places, or None for all), and sample texts and bars where its controls
# would draw them.
MOCKUPS = {
    'main_window': ('hub', 318, [(i, 0, None) for i in (311, 312, 313, 314, 315, 362, 363, 317,
                                                        372, 367)]),
    'check_dialog': ('hub', 354, [(355, 0, 0), (350, 0, 0)]),
    'notice_dialog': ('hub', 365, [(355, 0, 2), (366, 1, 0), (357, 1, 1)]),
    'complete_dialog': ('hub', 356, [(355, 0, 1), (357, 3, 0), (368, 0, 0), (369, 0, 0)]),
    'refresh_window': ('refresh', 310, [(315, 0, 0), (317, 0, 1), (316, 0, 2), (318, 0, 0),
                                        (319, 3, 0), (320, 3, 0)]),
}
SAMPLE_TEXTS = {
    318: [((358, 112), 'KX505T', (180, 180, 180)), ((358, 159), '連結されている', (243, 113, 33)),
          ((140, 311), 'v 1.2.3', (180, 180, 180)), ((132, 362), '24.12.01', (180, 180, 180)),
          ((25, 420), 'ゴルフ場のデータベース及びソフトウェアアップデートの項目があります。',
           (180, 180, 180)),
          ((25, 448), 'アップデートスタート・ボタンを押してください。', (180, 180, 180)),
          ((480, 485), '02 / 03', (152, 152, 152)), ((480, 542), '01 / 03', (152, 152, 152)),
          ((470, 598), '00:01:12', (152, 152, 152))],
    310: [((58, 163), 'TovaloHub.exe', (98, 98, 98)), ((316, 163), '512KB / 1024KB', (98, 98, 98)),
          ((58, 207), '全体進行状況', (98, 98, 98)), ((380, 207), '1 / 3', (98, 98, 98))],
}
SAMPLE_BARS = {
    318: [(358, (24, 505, 545, 525), 0.5), (358, (24, 562, 545, 582), 0.3),
          (359, (24, 618, 545, 638), 0.4)],
    310: [(314, (55, 185, 409, 195), 0.5), (313, (55, 229, 409, 239), 0.33)],
}


def mockups(drawn, folder):
    from PIL import Image, ImageDraw, ImageFont
    font = ImageFont.truetype('/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc', 12)
    for name, (program, face_id, pictures) in MOCKUPS.items():
        face = drawn[(program, face_id)].copy()
        for picture_id, n, place in pictures:
            b = next(b for b in BITMAPS if b.program == program and b.id == picture_id)
            frame = drawn[(program, b.id)].crop((0, n * b.frame_height, b.width,
                                                 (n + 1) * b.frame_height))
            places = b.on if place is None else [b.on[place]]
            for parent, x, y in places:
                if parent == face_id:
                    face.paste(frame, (x, y))
        for bar_id, (left, top, right, bottom), share in SAMPLE_BARS.get(face_id, []):
            bar = drawn[(program, bar_id)]
            half = bar.height // 2
            w, h = right - left, bottom - top
            empty = bar.crop((0, half, bar.width, bar.height)).resize((w, h))
            filled = bar.crop((0, 0, bar.width, half)).resize((w, h))
            face.paste(empty, (left, top))
            face.paste(filled.crop((0, 0, int(share * w + 0.5), h)), (left, top))
        pen = ImageDraw.Draw(face)
        for (x, y), text, colour in SAMPLE_TEXTS.get(face_id, []):
            pen.text((x, y - 2), text, font=font, fill=colour)
        face.save(folder / f'mockup_{name}.png')


def generate(sheet_dir):
    drawn = {}
    for b in draw_order():
        image = draw_bitmap(b, drawn)
        drawn[(b.program, b.id)] = image
        target = ROOT / b.path
        target.parent.mkdir(parents=True, exist_ok=True)
        save_bmp(image, target)
    icons = []
    for icon in ICONS:
        target = ROOT / icon.path
        target.parent.mkdir(parents=True, exist_ok=True)
        icons.append((icon, save_icon(icon, target)))
    for path, text in fragments():
        (ROOT / path).write_text(text, encoding='utf-8')
    sheet_dir.mkdir(parents=True, exist_ok=True)
    contact_sheet(drawn, icons, sheet_dir / 'contact_sheet.png')
    mockups(drawn, sheet_dir)
    print(f'wrote {len(BITMAPS)} bitmaps, {len(ICONS)} icons and the contact sheet '
          f'{sheet_dir / "contact_sheet.png"}')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--sheet-dir', type=Path, default=ROOT / 'build' / 'artwork')
    parser.add_argument('--check-only', action='store_true')
    args = parser.parse_args()
    if not args.check_only:
        generate(args.sheet_dir.resolve())
    return check.report(ROOT)


if __name__ == '__main__':
    sys.exit(main())
