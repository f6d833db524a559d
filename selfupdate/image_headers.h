#pragma once
// Reading a program file's headers straight from its bytes, for the checks made before a
// downloaded program is put in place. Any thread; never throws.
#include <windows.h>

// Reads exactly size bytes at offset; false when the file is shorter or cannot be read.
bool ReadAt(HANDLE file, ULONGLONG offset, void* buffer, DWORD size);

// The file's DOS header and the NT headers it points at, read into the 64-bit form (a 32-bit
// image's optional header is read into it raw: tell them apart by OptionalHeader.Magic). False
// when either signature is missing.
bool ReadImageHeaders(HANDLE file, IMAGE_DOS_HEADER& dos, IMAGE_NT_HEADERS64& nt);

// True when the file is a whole program image, of any machine: its headers are read (into dos
// and nt as above), every section's bytes lie inside the file, and Windows agrees to map it as an
// image. A copy cut anywhere fails here even where the loader would only fail later.
bool IsWholeImage(HANDLE file, IMAGE_DOS_HEADER& dos, IMAGE_NT_HEADERS64& nt);

// The security directory of headers ReadImageHeaders read, where Authenticode keeps the signature
// (its VirtualAddress is a file offset); all zero when the headers have none.
IMAGE_DATA_DIRECTORY SecurityDirectory(const IMAGE_NT_HEADERS64& nt);
