#pragma once
// The check a program file of this product passes before it is put in place of one of the
// installation's executables (by TovaloRefresh's replace step and by every pending swap): bytes
// that merely match a listed digest must still be a program that starts. Its signature is
// checked beside this (program_signature.h). Any thread; never throws.
#include <string>

// True when path is a whole x64 Windows executable image that Windows agrees to map as one
// (every section lies inside the file) and that carries this product's version resource
// (product and company name, common/version.rc). False for anything else, a file that cannot be
// opened included.
bool IsProductProgram(const std::wstring& path);
