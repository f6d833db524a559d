#pragma once
// Text output of tovalo.exe: Unicode on a console, UTF-8 when redirected.
#include <string>

#include "common/utf8.h"

// Both write control characters other than line feed and tab as "\u001b" (the form JSON uses, so
// a JSON document stays valid): text from a server must not steer the terminal.
void WriteOut(const std::wstring& text);
void WriteErr(const std::wstring& text);
// True when standard output is a console (progress bars redraw in place there).
bool OutputIsConsole();
// True when standard input is a console, where a question can be asked.
bool InputIsConsole();
// One line typed on the console, without its line end; "" when nothing could be read (also when
// Ctrl+C ended the reading).
std::wstring ReadConsoleLine();

// C0 controls but line feed and tab, DEL and the C1 controls, each as "\u" and four hex digits.
std::wstring EscapeControlCharacters(const std::wstring& text);
