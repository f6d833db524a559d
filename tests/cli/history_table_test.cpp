// The parts of a row of "tovalo history": sizes, durations, the device's short name, the date; and a
// row's width whatever the names hold.
#include <gtest/gtest.h>

#include "cli/console.h"
#include "cli/history_table.h"
#include "engine/unit_tag.h"

namespace {

// Each size keeps at most four digits before its unit and moves up a unit at 1000 of the lower
// one. For example, 1000 bytes is 1000/1024 ≈ 0.98 KiB, which shows as "1.0 KiB". 1023999 bytes
// still shows as "1000 KiB", while 1024000 = 1000·1024 becomes "1.0 MiB".
TEST(HistoryTable, SizesAndDurationsStayInTheirColumns)
{
    // Values of 100 and above drop the decimal ("100 KiB", "1000 KiB"). The largest 64-bit value,
    // ~0ULL, is just under 16 EiB and shows as "16.0 EiB".
    const std::pair<unsigned long long, const wchar_t*> sizes[] = {
        {0, L"0 B"},
        {999, L"999 B"},
        {1000, L"1.0 KiB"},
        {102400, L"100 KiB"},
        {1023999, L"1000 KiB"},
        {1024000, L"1.0 MiB"},
        {52428800, L"50.0 MiB"},
        {1288490188, L"1.2 GiB"},
        {~0ULL, L"16.0 EiB"},
    };
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(SizeText(bytes), text) << bytes;
        // "1000 KiB" and "16.0 EiB" are the widest texts, at exactly 8 characters, so the size
        // column never needs more than 8.
        EXPECT_LE(SizeText(bytes).size(), 8u) << bytes;
    }
    // Durations are cut, not rounded. 59999 ms shows "59s", and 359999999 ms (99 h 59 m 59.999 s)
    // shows "99h 59m", since seconds are dropped once hours appear.
    const std::pair<unsigned long long, const wchar_t*> durations[] = {
        {0, L"0s"},           {59999, L"59s"},         {60000, L"1m 00s"}, {3599999, L"59m 59s"},
        {3600000, L"1h 00m"}, {359999999, L"99h 59m"},
    };
    for (const auto& [ms, text] : durations)
        EXPECT_EQ(DurationText(ms), text) << ms;
}

TEST(HistoryTable, TheDeviceGoesByItsSerial)
{
    // The short name is the serial after the identity's third '#', up to the next '&'.
    EXPECT_EQ(ShortDeviceText("\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0001&0#{53f56307}"), L"0001");
    // A serial longer than ten characters keeps only its last ten, so "ABCDEF0123456789" gives
    // "0123456789".
    EXPECT_EQ(ShortDeviceText("\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#ABCDEF0123456789&0#{x}"),
              L"0123456789");
    // Text without the expected '#' parts comes back unchanged, and empty text stays empty.
    EXPECT_EQ(ShortDeviceText("no hashes"), L"no hashes");
    EXPECT_EQ(ShortDeviceText(""), L"");
}

// A run names its device as "tovalo devices" does; the model name gives way to the drive and the
// unit tag, so the row stays within 79 columns; a record of an earlier build shows the serial.
TEST(HistoryTable, TheDeviceGoesByModelDriveAndUnitTag)
{
    // Every fixed column holds its widest value (99h 59m, 1.2 GiB, six-digit counts), so any
    // overflow can only come from the device text.
    RunRecord record;
    record.start = "2026-12-15T15:51:19Z";
    record.deviceId = "\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0001&0#{53f56307}";
    record.result = "unfinished";
    record.packageCount = record.installedCount = 123456;
    record.totalBytes = 1288490188;
    record.durationMs = 359999999;
    const struct {
        const char* modelName;
        const char* drive;
        const char* unitTag;
        const wchar_t* shown;
    } cases[] = {
        {"KX505 Turbo", "T:", "3fa2", L"KX505 Turbo (T:) #3fa2"},
        {"KX505 Turbo Long Name", "T:", "3fa2", L"KX505 Turbo (T:) #3fa2"},
        {"KX505 Turbo", "", "3fa2", L"KX505 Turbo #3fa2"},
        {"KX505 Turbo", "", "", L"KX505 Turbo 0001"},
        {"", "T:", "3fa2", L" (T:) #3fa2"},
    };
    // A name too long for the row is shortened so that the drive and unit tag still fit. Without a
    // drive, its part is left out. Without a unit tag, the serial "0001" is shown instead. An
    // empty model leaves the leading space in place.
    for (const auto& c : cases) {
        record.modelName = c.modelName;
        record.drive = c.drive;
        record.unitTag = c.unitTag;
        EXPECT_EQ(HistoryDeviceText(record), c.shown);
        const std::wstring row = HistoryTableRow(record);
        // The limit of 80 counts the 79 visible columns plus the line end.
        EXPECT_LE(row.size(), 80u) << "79 columns and the line end";
        // Spaces on both sides show the device text stands whole in its own column.
        EXPECT_NE(row.find(std::wstring(L" ") + c.shown + L" "), std::wstring::npos);
    }
    EXPECT_LE(HistoryTableHeader().size(), 80u);
}

// Two units of one model, which may share a USB identity, differ in their volume's serial.
TEST(UnitTags, TellUnitsApartAndStayFourHexDigits)
{
    const std::wstring identity = L"\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_&Rev_1.00#0001&0#{53f56307}";
    // The same identity with three different volume serials after '|', and once with none, must
    // give four different tags.
    const std::wstring tags[] = {UnitTagOf(identity + L"|54000000"), UnitTagOf(identity + L"|55000000"),
                                 UnitTagOf(identity + L"|54000001"), UnitTagOf(identity)};
    for (size_t i = 0; i < std::size(tags); ++i) {
        EXPECT_EQ(tags[i].size(), 4u);
        EXPECT_EQ(tags[i].find_first_not_of(L"0123456789abcdef"), std::wstring::npos) << tags[i];
        // Comparing each tag only with the ones before it checks every pair exactly once.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(tags[i], tags[j]);
    }
    // The same input always gives the same tag.
    EXPECT_EQ(UnitTagOf(identity + L"|54000000"), tags[0]);
}

TEST(HistoryTable, AnUnreadableDateIsShownAsItIs)
{
    EXPECT_EQ(LocalTimeText("yesterday"), L"yesterday");
    // Text after a readable date is dropped, and the date is cut at the minute, giving its first
    // 16 characters.
    EXPECT_EQ(LocalTimeText("2026-12-15T15:51:19+09:00 and more"), L"2026-12-15T15:51");
    // A UTC date is shown in local time in 16 characters, whatever the test machine's time zone.
    EXPECT_EQ(LocalTimeText("2026-12-15T15:51:19Z").size(), 16u);
}

// The columns a text takes on a console: two for a wide East Asian character or a surrogate pair.
size_t ConsoleColumns(const std::wstring& text)
{
    size_t columns = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // A high surrogate and the low one after it make up a single character counted as 2
        // columns, so the loop skips the second unit.
        if (c >= 0xD800 && c <= 0xDBFF) {
            columns += 2;
            ++i;
        } else {
            // These ranges cover Hangul jamo, the CJK through Yi blocks, Hangul syllables and
            // fullwidth forms.
            const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                              (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF00 && c <= 0xFF60);
            columns += wide ? 2 : 1;
        }
    }
    return columns;
}

// A row as the console writes it (control characters escaped) stays within 79 columns, whatever a
// device's identity or a model's name holds.
TEST(HistoryTable, ARowStaysWithin79ColumnsWhateverTheNamesHold)
{
    const std::string identity = "\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0001&0#{53f56307}";
    struct Case {
        const char* what;
        std::string modelName;
        std::string deviceId;
    };
    const Case cases[] = {
        {"control characters in the model", "\x01\x02\x1b[31mKX\x7f\x08\x08\x08\x08\x08\x08\x08", identity},
        {"control characters in the serial", "KX505 Turbo", "#Disk#\x01\x02\x03\x04\x05\x06\x07\x0e\x0f\x10\x11&0#"},
        {"line breaks and C1 controls",
         "KX\r\n\xc2\x85\xc2\x9b"
         "505",
         identity},
        {"Japanese",
         "\xe3\x82\xb4\xe3\x83\xab\xe3\x83\x95\xe3\x83\x8a\xe3\x83\x93\xef\xbc\xb4\xef\xbd\x95\xef\xbd\x92"
         "\xef\xbd\x82\xef\xbd\x8f\xef\xbc\x95\xef\xbc\x90\xef\xbc\x95",
         identity},
        {"Korean",
         "\xea\xb3\xa8\xed\x94\x84\xeb\x82\xb4\xeb\xb9\x84\xea\xb2\x8c\xec\x9d\xb4\xec\x85\x98\xec\x9e\xa5"
         "\xec\xb9\x98",
         identity},
        {"pairs of surrogates",
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80"
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
         identity},
        {"plain and long", std::string(40, 'M'), identity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunRecord record;
        record.start = "2026-12-15T15:51:19Z";
        record.deviceId = c.deviceId;
        record.modelName = c.modelName;
        record.result = "unfinished";
        record.packageCount = 120000;
        record.installedCount = 119999;
        record.totalBytes = 1288490188;
        record.durationMs = 359999999;
        // The row is measured after escaping, because escaped control characters can take more
        // columns than the raw ones.
        std::wstring row = EscapeControlCharacters(HistoryTableRow(record));
        ASSERT_FALSE(row.empty());
        // The row must end in exactly one line end, which is removed so it is not counted.
        ASSERT_EQ(row.back(), L'\n');
        row.pop_back();
        EXPECT_LE(ConsoleColumns(row), 79u) << testing::PrintToString(row);
        // No line break inside a name, such as the "\r\n" case, may split the row.
        EXPECT_EQ(row.find(L'\n'), std::wstring::npos);
        // Cutting the names must not push the result column out of the row.
        EXPECT_NE(row.find(L"unfinished"), std::wstring::npos) << "the columns after the names keep their place";
    }
}

}  // namespace
