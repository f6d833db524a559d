// The programs' resources as built: every bitmap of the artwork table loads at its size as a
// 24-bit picture, the faces read as the table's colours where colour texts lie (so the pictures
// are neither flipped nor colour-swapped), icon 128 holds the table's sizes, and every program
// carries the one version.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hub/res/artwork_ids.h"
#include "refresh/res/artwork_ids.h"
#include "swap/res/artwork_ids.h"
#include "tests/support/test_support.h"
#include "tovalo_version.h"
#include "watch/res/artwork_ids.h"

namespace {

using namespace testing_support;

// frames must divide height evenly, as the bitmap test checks.
struct ExpectedBitmap {
    int id;
    int width;
    int height;
    int frames;
};

// Turns each entry of a header's bitmap table into one initializer; the trailing comma lets the
// expansions follow one another inside a braced list.
#define AS_EXPECTED(id, width, height, frames) ExpectedBitmap{id, width, height, frames},

struct PlainArea {
    int id;
    RECT rect;
    COLORREF colour;
};

// right and bottom are exclusive: the colour test visits x from left to right - 1 and y from top
// to bottom - 1.
#define AS_PLAIN_AREA(id, left, top, right, bottom, red, green, blue) \
    PlainArea{id, {left, top, right, bottom}, RGB(red, green, blue)},

struct Program {
    std::wstring name;  // as the version resource names it
    std::wstring fileName;
    std::wstring path;
    std::vector<ExpectedBitmap> bitmaps;
    std::vector<int> iconSizes;  // empty: the program has no icon
    std::vector<PlainArea> plainAreas;
};

// TovaloSwap and TovaloWatch list no plain areas, and tovalo lists no bitmaps and no icon sizes,
// so the icon test skips it.
std::vector<Program> Programs()
{
    return {
        {L"TovaloHub",
         L"TovaloHub.exe",
         ProgramPath(L"hub", L"TovaloHub.exe"),
         {TOVALOHUB_BITMAPS(AS_EXPECTED)},
         {TOVALOHUB_ICON_SIZES},
         {TOVALOHUB_PLAIN_AREAS(AS_PLAIN_AREA)}},
        {L"TovaloRefresh",
         L"TovaloRefresh.exe",
         ProgramPath(L"refresh", L"TovaloRefresh.exe"),
         {TOVALOREFRESH_BITMAPS(AS_EXPECTED)},
         {TOVALOREFRESH_ICON_SIZES},
         {TOVALOREFRESH_PLAIN_AREAS(AS_PLAIN_AREA)}},
        {L"TovaloSwap",
         L"TovaloSwap.exe",
         ProgramPath(L"swap", L"TovaloSwap.exe"),
         {TOVALOSWAP_BITMAPS(AS_EXPECTED)},
         {TOVALOSWAP_ICON_SIZES}},
        {L"TovaloWatch",
         L"TovaloWatch.exe",
         ProgramPath(L"watch", L"TovaloWatch.exe"),
         {TOVALOWATCH_BITMAPS(AS_EXPECTED)},
         {TOVALOWATCH_ICON_SIZES}},
        {L"tovalo", L"tovalo.exe", ProgramPath(L"cli", L"tovalo.exe"), {}, {}},
    };
}

// A program file opened for its resources only.
class ResourceModule {
public:
    // A failed load leaves m_module null; each test checks Get() before asking for data.
    explicit ResourceModule(const std::wstring& path)
        : m_module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~ResourceModule()
    {
        if (m_module != nullptr)
            FreeLibrary(m_module);
    }
    // Copies are deleted so each loaded module is freed exactly once.
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;
    HMODULE Get() const { return m_module; }

    // The returned pointer points into the loaded module and is only good while this object lives;
    // size is written only when the resource is found.
    const void* Data(int id, LPCWSTR type, DWORD* size = nullptr) const
    {
        HRSRC found = FindResourceW(m_module, MAKEINTRESOURCEW(id), type);
        if (found == nullptr)
            return nullptr;
        if (size != nullptr)
            *size = SizeofResource(m_module, found);
        HGLOBAL loaded = LoadResource(m_module, found);
        return loaded != nullptr ? LockResource(loaded) : nullptr;
    }

private:
    HMODULE m_module;
};

TEST(ProgramResources, EveryBitmapLoadsAtItsTableSizeAs24Bit)
{
    for (const Program& program : Programs()) {
        SCOPED_TRACE(program.path);
        ResourceModule module(program.path);
        ASSERT_NE(module.Get(), nullptr);
        for (const ExpectedBitmap& expected : program.bitmaps) {
            SCOPED_TRACE(expected.id);
            DWORD size = 0;
            // An RT_BITMAP resource starts directly with its BITMAPINFOHEADER, so the header
            // fields can be read from the first bytes.
            auto* header = static_cast<const BITMAPINFOHEADER*>(module.Data(expected.id, RT_BITMAP, &size));
            ASSERT_NE(header, nullptr);
            ASSERT_GE(size, sizeof(BITMAPINFOHEADER));
            EXPECT_EQ(header->biWidth, expected.width);
            EXPECT_EQ(header->biHeight, expected.height);
            EXPECT_EQ(header->biBitCount, 24);
            EXPECT_EQ(header->biCompression, static_cast<DWORD>(BI_RGB));
            // For example, a height of 96 with 3 frames passes, while 100 with 3 frames fails.
            EXPECT_EQ(expected.height % expected.frames, 0);

            // The way the windows load it.
            HBITMAP bitmap = static_cast<HBITMAP>(
                LoadImageW(module.Get(), MAKEINTRESOURCEW(expected.id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
            ASSERT_NE(bitmap, nullptr);
            BITMAP info{};
            // Checks the DIB section the windows would get, not just the stored header.
            GetObjectW(bitmap, sizeof(info), &info);
            EXPECT_EQ(info.bmWidth, expected.width);
            EXPECT_EQ(info.bmHeight, expected.height);
            DeleteObject(bitmap);
        }
    }
}

TEST(ProgramResources, FacesReadAsTheTableColoursUnderColourTexts)
{
    // The screen DC is needed only to create a compatible memory DC, so it is released at once.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    for (const Program& program : Programs()) {
        SCOPED_TRACE(program.path);
        ResourceModule module(program.path);
        ASSERT_NE(module.Get(), nullptr);
        for (const PlainArea& area : program.plainAreas) {
            SCOPED_TRACE(area.id);
            HBITMAP face = static_cast<HBITMAP>(
                LoadImageW(module.Get(), MAKEINTRESOURCEW(area.id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
            ASSERT_NE(face, nullptr);
            // The bitmap must be selected into a DC for GetPixel to read it; the old object is put
            // back before DeleteObject, because a bitmap still selected cannot be deleted.
            HGDIOBJ old = SelectObject(dc, face);
            int wrong = 0;
            COLORREF firstWrong = 0;
            for (LONG y = area.rect.top; y < area.rect.bottom; ++y) {
                for (LONG x = area.rect.left; x < area.rect.right; ++x) {
                    // GetPixel counts y from the top and returns the same encoding as RGB(), so a
                    // flipped picture or swapped red and blue misses the table colour.
                    COLORREF pixel = GetPixel(dc, x, y);
                    // Counts every wrong pixel but remembers only the first, because wrong++ == 0
                    // is true just once.
                    if (pixel != area.colour && wrong++ == 0)
                        firstWrong = pixel;
                }
            }
            EXPECT_EQ(wrong, 0) << "first wrong pixel " << std::hex << firstWrong << " instead of " << area.colour;
            SelectObject(dc, old);
            DeleteObject(face);
        }
    }
    DeleteDC(dc);
}

TEST(ProgramResources, Icon128HoldsEveryTableSize)
{
#pragma pack(push, 2)
    // Packing to 2 gives the 14-byte entries and 6-byte header of an icon group resource, with no
    // padding between entries.
    struct GroupIconEntry {
        BYTE width, height, colours, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
    struct GroupIconHeader {
        WORD reserved, type, count;
    };
#pragma pack(pop)
    for (const Program& program : Programs()) {
        if (program.iconSizes.empty())
            continue;
        SCOPED_TRACE(program.path);
        ResourceModule module(program.path);
        ASSERT_NE(module.Get(), nullptr);
        DWORD size = 0;
        auto* group = static_cast<const GroupIconHeader*>(module.Data(IDR_MAINFRAME, RT_GROUP_ICON, &size));
        ASSERT_NE(group, nullptr);
        // Checks before reading any entries; three entries, for example, need 6 + 3 × 14 = 48
        // bytes.
        ASSERT_GE(size, sizeof(GroupIconHeader) + group->count * sizeof(GroupIconEntry));
        auto* entries = reinterpret_cast<const GroupIconEntry*>(group + 1);
        std::vector<int> sizes;
        for (WORD i = 0; i < group->count; ++i) {
            // A width byte of 0 stands for 256 pixels in an icon directory.
            sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
            // Each group entry must name an RT_ICON resource that actually exists in the program.
            EXPECT_NE(module.Data(entries[i].id, RT_ICON), nullptr);
        }
        std::vector<int> expected = program.iconSizes;
        // Both lists are sorted so the order of the entries doesn't matter, while duplicates still
        // count.
        std::sort(sizes.begin(), sizes.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sizes, expected);

        // Loads the icon at 32 × 32 to check that the group can be turned into a usable icon.
        HICON icon =
            static_cast<HICON>(LoadImageW(module.Get(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 32, 32, 0));
        EXPECT_NE(icon, nullptr);
        if (icon != nullptr)
            DestroyIcon(icon);
    }
}

// Reads only the string table under the language block named in the query; strings kept under any
// other block come back as "(missing)".
std::wstring VersionText(const std::vector<BYTE>& block, const wchar_t* key)
{
    std::wstring query = std::wstring(L"\\StringFileInfo\\041104b0\\") + key;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || value == nullptr)
        return L"(missing)";
    return static_cast<const wchar_t*>(value);
}

TEST(ProgramResources, EveryProgramCarriesTheOneVersion)
{
    // Putting the empty L"" literal next to the narrow version macro makes the whole string wide.
    const std::wstring version = L"" TOVALO_VERSION_TEXT;
    for (const Program& program : Programs()) {
        SCOPED_TRACE(program.path);
        DWORD ignored = 0;
        // A size of 0 means the file has no version resource, so the test stops for that program.
        DWORD size = GetFileVersionInfoSizeW(program.path.c_str(), &ignored);
        ASSERT_GT(size, 0u);
        std::vector<BYTE> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(program.path.c_str(), 0, size, block.data()));

        EXPECT_EQ(VersionText(block, L"ProductName"), L"Tovalo Quickport");
        EXPECT_EQ(VersionText(block, L"CompanyName"), L"Brenmark");
        EXPECT_EQ(VersionText(block, L"FileDescription"), program.name);
        EXPECT_EQ(VersionText(block, L"OriginalFilename"), program.fileName);
        EXPECT_EQ(VersionText(block, L"FileVersion"), version);
        EXPECT_EQ(VersionText(block, L"ProductVersion"), version);

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_NE(fixed, nullptr);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        // MAKELONG puts its second argument in the high word: version 2.5.3 gives 0x00020005 here
        // and 0x00030000 below, with the lowest part fixed at 0.
        EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(TOVALO_VERSION_MINOR, TOVALO_VERSION_MAJOR)));
        EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, TOVALO_VERSION_PATCH)));
        // The fixed product version must match the file version exactly, just as the two version
        // strings above must.
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    }
}

}  // namespace
