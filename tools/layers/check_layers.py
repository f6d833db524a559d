#!/usr/bin/env python3
"""The one-way layering of the source folders.

Every `#include "folder/..."` (also "../folder/...") in a source folder must name that folder
itself or a folder the table below lets it include. Prints each include that does not, with its
file and line, and exits 1; exits 0 when every include keeps to the table.

usage: check_layers.py [ROOT]   (the repository's root by default)
"""
import re
import sys
from pathlib import Path, PurePosixPath

# Every folder of a lower layer may be included (the UI rule below still holds).
BELOW = "below"

# Bottom to top: folder, layer, and the folders it may include besides itself.
LAYERS = [
    ("common", 1, []),  # errors, encodings, handles, string-table texts, threads, MD5, registry, log
    ("framework", 2, ["common"]),  # the MFC substitute: windows, dialogs, message boxes, showing errors
    ("settings", 2, ["common"]),  # the installation's settings
    ("controls", 3, ["framework", "common"]),  # skinned controls
    ("device", 3, ["settings", "common"]),  # device detection, volumes, format
    ("net", 3, ["settings", "common"]),  # HTTP and the download engine
    ("protocol", 4, ["net", "settings", "common"]),  # what the servers speak
    ("selfupdate", 4, ["net", "settings", "common"]),  # pending swap, processes, signatures, names
    ("engine", 5, ["protocol", "device", "net", "settings", "common"]),  # the update run
    ("history", 6, BELOW),
    ("check", 6, BELOW),
    ("hub", 7, BELOW),  # the programs: never another program's folder
    ("refresh", 7, BELOW),
    ("swap", 7, BELOW),
    ("watch", 7, BELOW),
    ("cli", 7, BELOW),
    ("installer", 7, BELOW),
    ("tools", 8, BELOW),  # tools never include tests
    ("bench", 8, BELOW),
    ("fuzz", 8, BELOW),
    ("tests", 8, [BELOW, "tools"]),  # the tests share the window helpers of tools/
]

# Folders without a window: they never include the framework or the controls.
UI_FOLDERS = {"framework", "controls"}
NON_UI_FOLDERS = {"settings", "device", "net", "protocol", "selfupdate", "engine", "history", "check"}

# Top-level folders that hold no sources of ours.
NOT_SOURCE = {"build", "cmake", ".git"}
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".rc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def allowed_includes():
    """Each folder with the set of folders it may include (itself among them)."""
    layer_of = {folder: layer for folder, layer, _ in LAYERS}
    allowed = {}
    for folder, layer, rule in LAYERS:
        rules = rule if isinstance(rule, list) else [rule]
        names = {folder}
        for item in rules:
            if item == BELOW:
                names |= {other for other, other_layer in layer_of.items() if other_layer < layer}
            else:
                names.add(item)
        if folder in NON_UI_FOLDERS:
            names -= UI_FOLDERS
        allowed[folder] = names
    return allowed


def included_folder(source, target):
    """The top-level folder an include names, resolved from the including file; None for others."""
    path = PurePosixPath(target)
    if ".." in path.parts:
        parts = []
        for part in (source.parent / path).parts:
            if part == "..":
                if parts:
                    parts.pop()
            else:
                parts.append(part)
        path = PurePosixPath(*parts) if parts else PurePosixPath(".")
    if len(path.parts) < 2:
        return None, str(path)
    return path.parts[0], str(path)


def check(root):
    """The faults of the tree at root, as lines of text."""
    root = Path(root)
    allowed = allowed_includes()
    faults = []
    for top in sorted(p for p in root.iterdir() if p.is_dir()):
        name = top.name
        if name in NOT_SOURCE or name.startswith("."):
            continue
        files = sorted(p for p in top.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)
        if name not in allowed:
            if files:
                faults.append(f"{name}/: a folder of sources that the layering table does not name")
            continue
        for path in files:
            source = PurePosixPath(path.relative_to(root).as_posix())
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                folder, _ = included_folder(source, match.group(1))
                if folder is None or folder not in allowed or folder in allowed[name]:
                    continue
                faults.append(f"{source}:{number}: {name}/ includes {match.group(1)}: "
                              f"{folder}/ is not below {name}/ in the layering")
    return faults


def main(argv):
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[2]
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"layering: {len(faults)} include(s) against the table in {Path(__file__).name}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
