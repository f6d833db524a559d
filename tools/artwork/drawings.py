"""Fills the SVG templates of tools/artwork/svg for each bitmap: one SVG text per frame.

The looks of the four button states and the small glyphs live here; sizes come from table.py.
"""
from pathlib import Path
from string import Template

from table import PANEL, ROW

SVG = Path(__file__).resolve().parent / 'svg'
ORANGE = (243, 113, 33)
SHEET = (39, 38, 37)
BASE = (34, 33, 32)
LABEL = (160, 157, 153)
STATES = ('normal', 'highlight', 'pressed', 'disabled')


def rgb(c):
    return f'#{c[0]:02x}{c[1]:02x}{c[2]:02x}'


def fill(name, **values):
    text = (SVG / f'{name}.svg').read_text(encoding='utf-8')
    return Template(text).substitute({k: str(v) for k, v in values.items()})


def device():
    return (SVG / 'device.svg').read_text(encoding='utf-8')


GLYPHS = {
    # Centred on (0, 0), about 14 pixels across.
    'play': '<path d="M-3.5 -5.5 L6 0 L-3.5 5.5 Z"/>',
    'stop': '<rect x="-4.5" y="-4.5" width="9" height="9" rx="1.2"/>',
    'minimize': '<path d="M4.5 12.5 H12.5"/>',
    'close': '<path d="M5 5.5 L12 12.5 M12 5.5 L5 12.5"/>',
    'home': '<path d="M-6.5 -0.5 L0 -6.5 L6.5 -0.5" fill="none" stroke-width="1.7" '
            'stroke-linecap="round" stroke-linejoin="round"/>'
            '<path d="M-4.5 -1.5 V6 H-1.2 V2 H1.2 V6 H4.5 V-1.5" stroke="none"/>',
    'help': '<path d="M-3.6 -2.8 A3.7 3.7 0 1 1 1 0.6 C0 1.2 0 1.8 0 3" fill="none" '
            'stroke-width="2" stroke-linecap="round"/>'
            '<circle cx="0" cy="6.3" r="1.3" stroke="none"/>',
    'update': '<path d="M0 -8 V3 M-4.5 -1.5 L0 3 L4.5 -1.5 M-7 7 H7"/>',
    'flag': '<path d="M-4 8 V-8 L6 -4.5 L-4 -1"/><path d="M-8 8 H3"/>',
}


def wide_button(b, state):
    looks = {
        'normal': dict(top='#ff9448', bottom='#e8601a', edge='#c7500f', text='#ffffff',
                       shadow=0.35, shine=0.35, y=3.5, dy=0),
        'highlight': dict(top='#ffad6b', bottom='#f57728', edge='#ffc08f', text='#ffffff',
                          shadow=0.45, shine=0.5, y=3.5, dy=0),
        'pressed': dict(top='#cf5416', bottom='#e36a22', edge='#9c3e0c', text='#ffe3d0',
                        shadow=0.0, shine=0.0, y=5.5, dy=2),
        'disabled': dict(top='#4b4947', bottom='#403e3c', edge='#57534f', text='#85817c',
                         shadow=0.2, shine=0.06, y=3.5, dy=0),
    }[state]
    return fill('wide_button', caption=b.params['caption'], glyph=GLYPHS[b.params['glyph']],
                shine_y=looks['y'] + 2.5, **looks)


def small_button(b, state):
    looks = {
        'normal': dict(top='#ff9448', bottom='#e8601a', edge='#c7500f', text='#ffffff',
                       shadow=0.35, shine=0.35, y=1.5),
        'highlight': dict(top='#ffad6b', bottom='#f57728', edge='#ffc08f', text='#ffffff',
                          shadow=0.45, shine=0.5, y=1.5),
        'pressed': dict(top='#cf5416', bottom='#e36a22', edge='#9c3e0c', text='#ffe3d0',
                        shadow=0.0, shine=0.0, y=3.5),
        'disabled': dict(top='#4b4947', bottom='#403e3c', edge='#57534f', text='#85817c',
                         shadow=0.2, shine=0.06, y=1.5),
    }[state]
    return fill('small_button', caption=b.params['caption'], shine_y=looks['y'] + 2,
                baseline=looks['y'] + 20.5, **looks)


def title_glyph(b, state):
    looks = {
        'normal': dict(bg='#ffffff', bg_opacity=0, fg='#c9c6c2'),
        'highlight': dict(bg='#ffffff', bg_opacity=0.14, fg='#ffffff'),
        'pressed': dict(bg=rgb(ORANGE), bg_opacity=1, fg='#ffffff'),
        'disabled': dict(bg='#ffffff', bg_opacity=0, fg='#57534f'),
    }[state]
    return fill('title_glyph', glyph=GLYPHS[b.params['glyph']], **looks)


def round_icon(b, state):
    looks = {
        'normal': dict(bg='#33312f', ring='#4d4a47', fg='#cfccc8'),
        'highlight': dict(bg='#45423f', ring=rgb(ORANGE), fg='#ffffff'),
        'pressed': dict(bg=rgb(ORANGE), ring='#ff9a52', fg='#ffffff'),
        'disabled': dict(bg='#282726', ring='#363432', fg='#5c5955'),
    }[state]
    return fill('round_icon', glyph=GLYPHS[b.params['glyph']], **looks)


def tab(b, state):
    if b.params['lit']:
        looks = {
            'normal': dict(fill=rgb(SHEET), edge='#3a3836', text='#ffffff', accent=rgb(ORANGE),
                           accent_opacity=1, weight='bold'),
            'highlight': dict(fill='#302e2c', edge='#4a4744', text='#ffffff',
                              accent='#ff9148', accent_opacity=1, weight='bold'),
            'pressed': dict(fill='#2b2a28', edge='#3a3836', text=rgb(ORANGE),
                            accent='#c9560f', accent_opacity=1, weight='bold'),
            'disabled': dict(fill=rgb(SHEET), edge='#3a3836', text='#6c6965',
                             accent='#6c6965', accent_opacity=1, weight='bold'),
        }[state]
    else:
        looks = {
            'normal': dict(fill='#262524', edge='#302e2d', text='#9d9994', accent='#000000',
                           accent_opacity=0, weight='normal'),
            'highlight': dict(fill='#2f2d2c', edge='#45423f', text='#efece8',
                              accent=rgb(ORANGE), accent_opacity=0.55, weight='normal'),
            'pressed': dict(fill='#1f1e1d', edge='#302e2d', text=rgb(ORANGE),
                            accent=rgb(ORANGE), accent_opacity=0.8, weight='normal'),
            'disabled': dict(fill='#232221', edge='#2b2a29', text='#55524e', accent='#000000',
                             accent_opacity=0, weight='normal'),
        }[state]
    caption = b.params['caption']
    width = 14 * len(caption) + 26   # glyph 16, gap 10, full-width characters
    glyph_x = (236 - width) // 2 + 8
    return fill('tab', caption=caption, glyph=GLYPHS[b.params['glyph']], glyph_x=glyph_x,
                text_x=glyph_x + 18, **looks)


def dialog_close(b, state):
    looks = {
        'normal': dict(bg='#ffffff', bg_opacity=0, fg='#ffffff', fg_opacity=1),
        'highlight': dict(bg='#ffffff', bg_opacity=0.28, fg='#ffffff', fg_opacity=1),
        'pressed': dict(bg='#7a2f06', bg_opacity=0.45, fg='#ffffff', fg_opacity=1),
        'disabled': dict(bg='#ffffff', bg_opacity=0, fg='#ffffff', fg_opacity=0.4),
    }[state]
    return fill('dialog_close', **looks)


def check_box(b, frame):
    checked = frame == 1
    return fill('check_box', caption=b.params['caption'],
                box=rgb(ORANGE) if checked else '#1f1e1d',
                edge=rgb(ORANGE) if checked else '#8c8985',
                tick=1 if checked else 0, text='#d2cfcb')


def progress(b, frame):
    colours = {
        'orange': dict(fill_top='#ffb070', fill_mid='#f47a2c', fill_bottom='#d9590f'),
        'blue': dict(fill_top='#7cb4ff', fill_mid='#3f84e6', fill_bottom='#2a62c0'),
    }[b.params['colour']]
    return fill('progress', width=b.width, height=b.height, half=b.frame_height, **colours)


def step_icon(b, frame):
    marks = {
        'pending': '<rect x="1.5" y="1.5" width="10" height="10" rx="2" fill="none" '
                   'stroke="#8a8682"/>',
        'running': f'<circle cx="6.5" cy="6.5" r="6" fill="{rgb(ORANGE)}" opacity="0.3"/>'
                   f'<circle cx="6.5" cy="6.5" r="3.6" fill="{rgb(ORANGE)}"/>',
        'done': f'<rect x="0.5" y="0.5" width="12" height="12" rx="2.5" fill="{rgb(ORANGE)}"/>'
                '<path d="M3.2 6.7 L5.6 9.1 L10 4" fill="none" stroke="#fff" '
                'stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"/>',
    }
    return fill('step_icon', mark=marks[b.params['state']])


def step_label(b, state):
    text = {'normal': '#d6d3cf', 'highlight': '#ff8f45', 'pressed': '#d0621c',
            'disabled': '#6c6965'}[state]
    return fill('step_label', width=b.width, caption=b.params['caption'], text=text)


def two_lines(b, frame):
    line1, line2 = b.params['lines']
    return fill('two_lines', line1=line1, line2=line2)


def dialog(b, frame):
    kind = b.params['kind']
    body = '#d9d6d2'
    if kind == 'check':
        content = (
            f'<text x="232" y="62" text-anchor="middle" font-size="12.5" fill="{body}">'
            'Tovaloのファイルとサーバーの最新データを比べています。</text>'
            f'<text x="232" y="82" text-anchor="middle" font-size="12.5" fill="{body}">'
            'しばらくお待ちください。</text>'
            '<rect x="85" y="104" width="281" height="135" rx="8" fill="#222120" '
            'stroke="#3b3937"/>'
            '<text x="232" y="263" text-anchor="middle" font-size="11" fill="#8f8b86">'
            '右上の × で確認を中止します。</text>')
    elif kind == 'notice':
        content = (
            f'<circle cx="232" cy="60" r="15" fill="none" stroke="{rgb(ORANGE)}" '
            'stroke-width="2.2"/>'
            f'<path d="M232 57 V68" stroke="{rgb(ORANGE)}" stroke-width="2.6" '
            'stroke-linecap="round"/>'
            f'<circle cx="232" cy="51.5" r="1.8" fill="{rgb(ORANGE)}"/>'
            f'<text x="232" y="105" text-anchor="middle" font-size="12.5" fill="{body}">'
            'TovaloをUSBケーブルでパソコンに接続すると、</text>'
            f'<text x="232" y="125" text-anchor="middle" font-size="12.5" fill="{body}">'
            '認識されるまでに最大2分ほどかかることがあります。</text>'
            f'<text x="232" y="145" text-anchor="middle" font-size="12.5" fill="{body}">'
            'そのまましばらくお待ちください。</text>'
            '<rect x="40" y="166" width="384" height="1" fill="#3d3b39"/>')
    else:
        content = (
            '<circle cx="231" cy="159" r="54" fill="#222120" stroke="#3b3937"/>'
            f'<circle cx="231" cy="159" r="54" fill="none" stroke="{rgb(ORANGE)}" '
            'stroke-width="2" stroke-dasharray="6 6" opacity="0.5"/>')
    return fill('dialog', title=b.params['title'], content=content)


def _cubic(p, t):
    u = 1 - t
    return tuple(u ** 3 * p[0][i] + 3 * u * u * t * p[1][i] + 3 * u * t * t * p[2][i]
                 + t ** 3 * p[3][i] for i in range(2))


CABLE = ((44, 87), (44, 118), (120, 112), (146, 65))


def cable(b, frame):
    t = b.params['step'] / (b.params['steps'] - 1)
    points = [_cubic(CABLE, t * i / 24) for i in range(25)]
    lit = 'M' + ' L'.join(f'{x:.2f} {y:.2f}' for x, y in points)
    whole = 'M{} {} C{} {} {} {} {} {}'.format(*[v for p in CABLE for v in p])
    x, y = points[-1]
    return fill('cable', device=device(), cable=whole, lit=lit, dot_x=f'{x:.2f}',
                dot_y=f'{y:.2f}', screen_glow=f'{0.05 + 0.25 * t:.2f}', bar=round(4 + 66 * t))


def main_face(b, frame):
    return fill('main_face', base=rgb(BASE), sheet=rgb(SHEET), panel=rgb(PANEL), row=rgb(ROW),
                orange=rgb(ORANGE), label=rgb(LABEL))


def refresh_face(b, frame):
    return fill('refresh_face', panel=rgb(PANEL))


def plain(name):
    def draw(b, frame):
        return fill(name, device=device())
    return draw


DRAWINGS = {
    'main_face': (main_face, 'frames'),
    'wide_button': (wide_button, 'states'),
    'small_button': (small_button, 'states'),
    'title_glyph': (title_glyph, 'states'),
    'round_icon': (round_icon, 'states'),
    'tab': (tab, 'states'),
    'dialog_close': (dialog_close, 'states'),
    'step_label': (step_label, 'states'),
    'check_box': (check_box, 'frames'),
    'progress': (progress, 'whole'),
    'step_icon': (step_icon, 'frames'),
    'two_lines': (two_lines, 'frames'),
    'dialog': (dialog, 'frames'),
    'cable': (cable, 'frames'),
    'refresh_face': (refresh_face, 'frames'),
    'device_picture': (plain('device_picture'), 'frames'),
    'promotion': (plain('promotion'), 'frames'),
    'new_mark': (plain('new_mark'), 'frames'),
    'unplug': (plain('unplug'), 'frames'),
    'restart': (plain('restart'), 'frames'),
}


def frame_svgs(b):
    """The SVG text of each frame of a bitmap, top to bottom; 'whole' drawings give one SVG of
    the full strip."""
    draw, layout = DRAWINGS[b.source]
    if layout == 'states':
        if b.frames != len(STATES):
            raise ValueError(f'{b.id}: a button strip has {len(STATES)} frames')
        return [draw(b, s) for s in STATES]
    if layout == 'whole':
        return [draw(b, None)]
    return [draw(b, i) for i in range(b.frames)]


ICON_GLYPHS = {
    # On the 256 x 256 tile.
    'icon_hub': '<path d="M104 196 V56"/><path d="M104 56 L188 88 L104 120 Z" fill="#fff"/>'
                '<path d="M60 196 H172"/>',
    'icon_refresh': '<path d="M186.3 114.8 A62 62 0 1 1 159 82.3"/>'
                    '<path d="M182 95.5 L136.9 92.6 L156.9 58 Z" fill="#fff" stroke-width="8"/>',
    'icon_swap': '<path d="M64 100 H184 M152 68 L188 100 L152 132"/>'
                 '<path d="M192 164 H72 M104 132 L68 164 L104 196"/>',
    'icon_watch': '<path d="M108 48 V96 M148 48 V96"/>'
                  '<path d="M84 96 H172 V132 A44 44 0 0 1 84 132 Z"/><path d="M128 176 V212"/>',
}


def icon_svg(icon, size):
    # Small sizes get heavier strokes so the glyph survives the scaling down.
    stroke = 26 if size <= 16 else 22 if size <= 32 else 18
    return fill('icon', glyph=ICON_GLYPHS[icon.glyph], stroke=stroke, edge=4 if size > 32 else 0)
