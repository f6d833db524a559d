#pragma once
// Text output of tovalo.exe: Unicode on a console, UTF-8 when redirected.
#include <string>

#include "common/utf8.h"

void WriteOut(const std::wstring& text);
void WriteErr(const std::wstring& text);
// True when standard output is a console (progress bars redraw in place there).
bool OutputIsConsole();
