/*
 * Reads a program image's DOS and NT headers by positioned reads and judges whether the image is
 * whole. IsWholeImage builds on ReadImageHeaders. SecurityDirectory works on the headers those two
 * fill, and picks the 32- or 64-bit layout by the optional header's magic.
 */
#include "selfupdate/image_headers.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "common/handles.h"

bool ReadAt(HANDLE file, ULONGLONG offset, void* buffer, DWORD size)
{
    OVERLAPPED at = {};
    // The 64-bit offset is split into the two halves OVERLAPPED carries: offset 0x100000010 gives
    // Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // ReadFile can succeed with fewer bytes at the end of a file, so got must equal size.
    return ReadFile(file, buffer, size, &got, &at) && got == size;
}

bool ReadImageHeaders(HANDLE file, IMAGE_DOS_HEADER& dos, IMAGE_NT_HEADERS64& nt)
{
    dos = {};
    nt = {};
    // A zero or negative e_lfanew is refused before it is used as an offset.
    return ReadAt(file, 0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
           ReadAt(file, static_cast<ULONGLONG>(dos.e_lfanew), &nt, sizeof nt) && nt.Signature == IMAGE_NT_SIGNATURE;
}

bool IsWholeImage(HANDLE file, IMAGE_DOS_HEADER& dos, IMAGE_NT_HEADERS64& nt)
{
    LARGE_INTEGER length = {};
    if (!GetFileSizeEx(file, &length) || !ReadImageHeaders(file, dos, nt))
        return false;
    const ULONGLONG fileSize = static_cast<ULONGLONG>(length.QuadPart);
    // The file header has one layout in both forms: the sections follow the optional header.
    const ULONGLONG sectionsAt = static_cast<ULONGLONG>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                 nt.FileHeader.SizeOfOptionalHeader;
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    if (sections.empty() ||
        !ReadAt(file, sectionsAt, sections.data(), static_cast<DWORD>(sections.size() * sizeof(IMAGE_SECTION_HEADER))))
        return false;
    for (const IMAGE_SECTION_HEADER& section : sections)
        if (static_cast<ULONGLONG>(section.PointerToRawData) + section.SizeOfRawData > fileSize)
            return false;
    // The loader's own verdict: an image section is made only from an image it accepts.
    CHandle image(CreateFileMappingW(file, nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr));
    return image.IsValid();
}

IMAGE_DATA_DIRECTORY SecurityDirectory(const IMAGE_NT_HEADERS64& nt)
{
    if (nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        if (nt.OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_SECURITY)
            return nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    } else if (nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        IMAGE_NT_HEADERS32 nt32 = {};
        // The headers were read raw into the 64-bit form; copying them into the 32-bit form puts
        // its data directories at their own offsets.
        std::memcpy(&nt32, &nt, sizeof nt32);
        if (nt32.OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_SECURITY)
            return nt32.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    }
    return {};
}
