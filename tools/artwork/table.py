"""The one table of every bitmap and icon the programs load: ids, sizes, frame layouts, where each
lies on its window, and the colour-text areas the window faces keep plain.

Everything else (drawing, checking, the resource fragments) reads its numbers from here.
Pure Python: the check runs without any image library.
"""
from dataclasses import dataclass, field

MAGENTA = (255, 0, 255)

# Program folders, relative to the repository root, and where each keeps its artwork.
PROGRAMS = {
    'hub': {'exe': 'TovaloHub', 'res': 'hub/res'},
    'refresh': {'exe': 'TovaloRefresh', 'res': 'refresh/res'},
    'swap': {'exe': 'TovaloSwap', 'res': 'swap/res'},
    'watch': {'exe': 'TovaloWatch', 'res': 'watch/res'},
}


@dataclass(frozen=True)
class Bitmap:
    id: int
    program: str
    name: str            # resource id name in the program's bitmap id header
    file: str            # file name inside the program's res folder
    width: int
    height: int
    frames: int          # frames stacked one under the other
    source: str          # drawing template in tools/artwork/svg (without .svg)
    # Where the picture lies on its window: (background id, x, y) for each place. The drawing
    # carries the background's own pixels under it, so a plain copy blends in.
    on: tuple = ()
    # Stretched over a control of another size (progress bars): must be flat along x.
    stretched: bool = False
    # Painted with magenta left out; only window backgrounds are.
    keyed: bool = False
    params: dict = field(default_factory=dict, compare=False, hash=False)

    @property
    def frame_height(self):
        return self.height // self.frames

    @property
    def path(self):
        return f"{PROGRAMS[self.program]['res']}/{self.file}"


@dataclass(frozen=True)
class Icon:
    program: str
    file: str
    sizes: tuple
    glyph: str           # drawing template in tools/artwork/svg (without .svg)

    @property
    def path(self):
        return f"{PROGRAMS[self.program]['res']}/{self.file}"


B = Bitmap
DIALOGS = (354, 356, 365)

BITMAPS = [
    # TovaloHub main window.
    B(318, 'hub', 'IDB_MAIN_FACE', 'main_face.bmp', 573, 728, 1, 'main_face', keyed=True),
    B(311, 'hub', 'IDB_UPDATE_START', 'update_start.bmp', 292, 212, 4, 'wide_button',
      on=((318, 141, 664),), params={'caption': 'アップデートスタート', 'glyph': 'play'}),
    B(337, 'hub', 'IDB_UPDATE_STOP', 'update_stop.bmp', 292, 212, 4, 'wide_button',
      on=((318, 141, 664),), params={'caption': 'アップデートストップ', 'glyph': 'stop'}),
    B(312, 'hub', 'IDB_MINIMIZE', 'minimize.bmp', 17, 72, 4, 'title_glyph',
      on=((318, 525, 6),), params={'glyph': 'minimize'}),
    B(313, 'hub', 'IDB_CLOSE', 'close.bmp', 17, 72, 4, 'title_glyph',
      on=((318, 546, 6),), params={'glyph': 'close'}),
    B(314, 'hub', 'IDB_HOME', 'home.bmp', 27, 108, 4, 'round_icon',
      on=((318, 486, 41),), params={'glyph': 'home'}),
    B(315, 'hub', 'IDB_HELP', 'help.bmp', 27, 108, 4, 'round_icon',
      on=((318, 526, 41),), params={'glyph': 'help'}),
    B(323, 'hub', 'IDB_TAB_UPDATE_DARK', 'tab_update_dark.bmp', 236, 168, 4, 'tab',
      on=((318, 7, 30),), params={'caption': 'アップデート', 'lit': False, 'glyph': 'update'}),
    B(362, 'hub', 'IDB_TAB_UPDATE_LIT', 'tab_update_lit.bmp', 236, 168, 4, 'tab',
      on=((318, 7, 30),), params={'caption': 'アップデート', 'lit': True, 'glyph': 'update'}),
    B(363, 'hub', 'IDB_TAB_GOLF_LIST_DARK', 'tab_golf_list_dark.bmp', 236, 168, 4, 'tab',
      on=((318, 243, 30),), params={'caption': 'ゴルフ場サポートリスト', 'lit': False, 'glyph': 'flag'}),
    B(364, 'hub', 'IDB_TAB_GOLF_LIST_LIT', 'tab_golf_list_lit.bmp', 236, 168, 4, 'tab',
      on=((318, 243, 30),), params={'caption': 'ゴルフ場サポートリスト', 'lit': True, 'glyph': 'flag'}),
    B(317, 'hub', 'IDB_DEVICE', 'device.bmp', 199, 162, 1, 'device_picture', on=((318, 21, 85),)),
    B(372, 'hub', 'IDB_PROMOTION', 'promotion.bmp', 333, 133, 1, 'promotion', on=((318, 220, 262),)),
    B(367, 'hub', 'IDB_NEW_MARK', 'new_mark.bmp', 20, 20, 1, 'new_mark',
      on=((318, 189, 307), (318, 189, 359))),
    B(358, 'hub', 'IDB_PROGRESS_ORANGE', 'progress_orange.bmp', 30, 40, 2, 'progress',
      stretched=True, params={'colour': 'orange'}),
    B(359, 'hub', 'IDB_PROGRESS_BLUE', 'progress_blue.bmp', 30, 40, 2, 'progress',
      stretched=True, params={'colour': 'blue'}),
    # TovaloHub dialogs.
    B(354, 'hub', 'IDB_CHECK_BACKGROUND', 'check_background.bmp', 464, 281, 1, 'dialog',
      keyed=True, params={'kind': 'check', 'title': 'アップデートを確認しています'}),
    B(356, 'hub', 'IDB_COMPLETE_BACKGROUND', 'complete_background.bmp', 464, 281, 1, 'dialog',
      keyed=True, params={'kind': 'complete', 'title': 'アップデート完了'}),
    B(365, 'hub', 'IDB_USB_NOTICE_BACKGROUND', 'usb_notice_background.bmp', 464, 281, 1, 'dialog',
      keyed=True, params={'kind': 'notice', 'title': 'お知らせ'}),
    B(355, 'hub', 'IDB_DIALOG_CLOSE', 'dialog_close.bmp', 18, 72, 4, 'dialog_close',
      on=tuple((d, 442, 4) for d in DIALOGS)),
    B(357, 'hub', 'IDB_DIALOG_OK', 'dialog_ok.bmp', 99, 140, 4, 'small_button',
      on=((356, 183, 228), (365, 183, 228)), params={'caption': 'OK'}),
    B(366, 'hub', 'IDB_DONT_SHOW_AGAIN', 'dont_show_again.bmp', 198, 26, 2, 'check_box',
      on=((365, 163, 181),), params={'caption': '今後このメッセージを表示しない'}),
    B(368, 'hub', 'IDB_UNPLUG_TEXT', 'unplug_text.bmp', 283, 30, 1, 'two_lines',
      on=((356, 111, 55),),
      params={'lines': ('アップデートが完了しました。', 'Tovaloをパソコンから取り外してください。')}),
    B(369, 'hub', 'IDB_UNPLUG', 'unplug.bmp', 46, 96, 1, 'unplug', on=((356, 208, 111),)),
    B(370, 'hub', 'IDB_RESTART_TEXT', 'restart_text.bmp', 283, 30, 1, 'two_lines',
      on=((356, 111, 55),),
      params={'lines': ('Tovaloが自動的に再起動して', 'アップデートを完了します。')}),
    B(371, 'hub', 'IDB_RESTART', 'restart.bmp', 46, 96, 1, 'restart', on=((356, 208, 111),)),
] + [
    B(347 + i, 'hub', f'IDB_CABLE_FRAME_{i + 1}', f'cable_frame_{i + 1}.bmp', 261, 117, 1, 'cable',
      on=((354, 95, 113),), params={'step': i, 'steps': 7})
    for i in range(7)
] + [
    # TovaloRefresh.
    B(310, 'refresh', 'IDB_REFRESH_FACE', 'refresh_face.bmp', 464, 260, 1, 'refresh_face', keyed=True),
    B(313, 'refresh', 'IDB_OVERALL_BAR', 'overall_bar.bmp', 354, 20, 2, 'progress',
      stretched=True, params={'colour': 'blue', 'thin': True}),
    B(314, 'refresh', 'IDB_FILE_BAR', 'file_bar.bmp', 354, 20, 2, 'progress',
      stretched=True, params={'colour': 'orange', 'thin': True}),
    B(315, 'refresh', 'IDB_STEP_DONE', 'step_done.bmp', 13, 13, 1, 'step_icon',
      on=tuple((310, 58, y) for y in (85, 107, 129)), params={'state': 'done'}),
    B(316, 'refresh', 'IDB_STEP_PENDING', 'step_pending.bmp', 13, 13, 1, 'step_icon',
      on=tuple((310, 58, y) for y in (85, 107, 129)), params={'state': 'pending'}),
    B(317, 'refresh', 'IDB_STEP_RUNNING', 'step_running.bmp', 13, 13, 1, 'step_icon',
      on=tuple((310, 58, y) for y in (85, 107, 129)), params={'state': 'running'}),
    B(318, 'refresh', 'IDB_STEP_CHECK_LABEL', 'step_check_label.bmp', 129, 52, 4, 'step_label',
      on=((310, 81, 85),), params={'caption': 'バージョン確認中...'}),
    B(319, 'refresh', 'IDB_STEP_DOWNLOAD_LABEL', 'step_download_label.bmp', 169, 52, 4, 'step_label',
      on=((310, 81, 107),), params={'caption': 'アップデートファイルダウンロード'}),
    B(320, 'refresh', 'IDB_STEP_FINISH_LABEL', 'step_finish_label.bmp', 105, 52, 4, 'step_label',
      on=((310, 81, 129),), params={'caption': 'アップデートの終了'}),
]

ICON_SIZES = (16, 24, 32, 48, 256)
ICON_ID = 128
ICONS = [
    Icon('hub', 'TovaloHub.ico', ICON_SIZES, 'icon_hub'),
    Icon('refresh', 'TovaloRefresh.ico', ICON_SIZES, 'icon_refresh'),
    Icon('swap', 'TovaloSwap.ico', ICON_SIZES, 'icon_swap'),
    Icon('watch', 'TovaloWatch.ico', ICON_SIZES, 'icon_watch'),
]

# Areas of a window face under a colour text control, which must be one plain colour (the
# control's background) so that the text blends in:
# (program, face id, (left, top, right, bottom), rgb).
PANEL = (46, 44, 43)
ROW = (71, 71, 71)
COLOUR_TEXT_AREAS = [
    ('hub', 318, (358, 112, 506, 124), PANEL),   # model
    ('hub', 318, (358, 159, 506, 171), PANEL),   # connection
    ('hub', 318, (140, 311, 186, 322), ROW),     # software version
    ('hub', 318, (132, 362, 186, 373), ROW),     # database version
    ('hub', 318, (25, 420, 546, 480), PANEL),    # message
    ('hub', 318, (395, 485, 545, 497), PANEL),   # download status
    ('hub', 318, (395, 542, 545, 554), PANEL),   # install status
    ('hub', 318, (375, 598, 545, 610), PANEL),   # overall status
    ('refresh', 310, (58, 163, 208, 175), PANEL),   # file name
    ('refresh', 310, (306, 163, 406, 175), PANEL),  # file bytes
    ('refresh', 310, (306, 207, 406, 219), PANEL),  # file count
]


def bitmap(program, bitmap_id):
    """The table entry of one program's bitmap id."""
    for b in BITMAPS:
        if b.program == program and b.id == bitmap_id:
            return b
    raise KeyError(f'{program} bitmap {bitmap_id}')

