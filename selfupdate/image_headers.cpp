#include "selfupdate/image_headers.h"

bool ReadAt(HANDLE file, ULONGLONG offset, void* buffer, DWORD size)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    return ReadFile(file, buffer, size, &got, &at) && got == size;
}

bool ReadImageHeaders(HANDLE file, IMAGE_DOS_HEADER& dos, IMAGE_NT_HEADERS64& nt)
{
    dos = {};
    nt = {};
    return ReadAt(file, 0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
           ReadAt(file, static_cast<ULONGLONG>(dos.e_lfanew), &nt, sizeof nt) && nt.Signature == IMAGE_NT_SIGNATURE;
}
