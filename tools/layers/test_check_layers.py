#!/usr/bin/env python3
"""The layering check passes on this tree and finds each kind of wrong include in a small one."""
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import check_layers  # noqa: E402

ROOT = HERE.parents[1]


class LayeringCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = Path(self.dir.name)

    def tearDown(self):
        self.dir.cleanup()

    def write(self, path, *includes):
        file = self.root / path
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_text("// a file\n" + "".join(f'#include "{name}"\n' for name in includes), encoding="utf-8")

    def test_this_tree_keeps_to_the_layering(self):
        self.assertEqual(check_layers.check(ROOT), [])

    def test_includes_that_keep_to_the_table_pass(self):
        self.write("common/errors.cpp", "common/errors.h", "common/strings.h")
        self.write("framework/window.cpp", "common/errors.h", "framework/window.h")
        self.write("engine/run.cpp", "protocol/a.h", "device/b.h", "net/c.h", "settings/d.h")
        self.write("history/feed.cpp", "engine/run.h", "selfupdate/names.h")
        self.write("hub/main.cpp", "controls/button.h", "history/feed.h", "check/rules.h", "resource.h")
        self.write("cli/tovalo.rc", "common/string_table.rc", "common/version.rc")
        self.write("tests/hub/t.cpp", "hub/main.h", "tools/window_helpers/window_support.h", "tests/support/s.h")
        self.write("fuzz/f.cpp", "history/run_record.h", "nlohmann/json.hpp")
        self.write("cmake/ignored.h", "tests/anything.h")
        self.assertEqual(check_layers.check(self.root), [])

    def test_each_kind_of_wrong_include_is_named_with_its_file_and_line(self):
        cases = [
            ("common/errors.cpp", "framework/message_box.h", "common/errors.cpp:2: common/ includes framework/message_box.h"),
            ("settings/s.cpp", "framework/message_box.h", "settings/s.cpp:2: settings/ includes"),
            ("net/d.cpp", "device/volume.h", "net/d.cpp:2: net/ includes device/volume.h"),
            ("history/h.cpp", "framework/window.h", "history/h.cpp:2: history/ includes framework/window.h"),
            ("check/c.cpp", "history/h.h", "check/c.cpp:2: check/ includes history/h.h"),
            ("cli/lint.cpp", "refresh/update_list.h", "cli/lint.cpp:2: cli/ includes refresh/update_list.h"),
            ("swap/s.rc", "../hub/strings.rc", "swap/s.rc:2: swap/ includes ../hub/strings.rc"),
            ("tools/hub_driver/d.cpp", "tests/hub/hub_process.h", "tools/hub_driver/d.cpp:2: tools/ includes"),
            ("bench/b.cpp", "tests/support/s.h", "bench/b.cpp:2: bench/ includes tests/support/s.h"),
        ]
        for path, include, expected in cases:
            with self.subTest(path=path, include=include):
                self.tearDown()
                self.setUp()
                self.write(path, include)
                faults = check_layers.check(self.root)
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(expected), faults[0])

    def test_a_folder_of_sources_missing_from_the_table_fails(self):
        self.write("newfolder/thing.cpp", "common/errors.h")
        self.write("docs/notes.txt")
        self.assertEqual(check_layers.check(self.root),
                         ["newfolder/: a folder of sources that the layering table does not name"])

    def test_the_command_exits_1_on_a_fault(self):
        self.write("net/n.cpp", "framework/message_box.h")
        self.assertEqual(check_layers.main(["check_layers.py", str(self.root)]), 1)
        self.tearDown()
        self.setUp()
        self.write("net/n.cpp", "common/errors.h")
        self.assertEqual(check_layers.main(["check_layers.py", str(self.root)]), 0)


if __name__ == "__main__":
    unittest.main()
