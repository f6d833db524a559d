#!/usr/bin/env bash
# Fails, naming each file, when a tracked source file is out of the tree's format: C++ files against
# .clang-format, every text file against .editorconfig's rules (UTF-8, LF, a final newline, no
# trailing blanks, no tabs). Fix C++ files with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
# The artwork's id headers are written by tools/artwork/generate.py, which checks them itself.
mapfile -t sources < <(git ls-files '*.cpp' '*.h' ':!:*/res/artwork_ids.h')
for file in "${sources[@]}"; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "out of format (clang-format): $file" >&2
    status=1
  fi
done
python3 - <<'PY' || status=1
import subprocess, sys
text = ('.cpp', '.h', '.inc', '.rc', '.sh', '.py', '.cmake', '.txt', '.md', '.nsi', '.json', '.in', '.svg',
        '.gitignore', '.clang-format', '.editorconfig')
bad = 0
for name in subprocess.check_output(['git', 'ls-files'], text=True).splitlines():
    if not name.endswith(text) or name.startswith('fuzz/corpus/'):
        continue
    data = open(name, 'rb').read()
    faults = []
    try:
        lines = data.decode('utf-8').split('\n')
    except UnicodeDecodeError:
        faults.append('not UTF-8')
        lines = []
    if data and not data.endswith(b'\n'):
        faults.append('no final newline')
    if b'\r' in data:
        faults.append('CR line ends')
    if b'\t' in data:
        faults.append('tabs')
    if any(line != line.rstrip() for line in lines):
        faults.append('trailing blanks')
    if faults:
        print(f'out of format ({", ".join(faults)}): {name}', file=sys.stderr)
        bad = 1
sys.exit(bad)
PY
exit $status
