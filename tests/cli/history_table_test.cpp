// The parts of a row of "tovalo history": sizes, durations, the device's short name, the date.
#include <gtest/gtest.h>

#include "cli/history_table.h"

namespace {

TEST(HistoryTable, SizesAndDurationsStayInTheirColumns)
{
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
        EXPECT_LE(SizeText(bytes).size(), 8u) << bytes;
    }
    const std::pair<unsigned long long, const wchar_t*> durations[] = {
        {0, L"0s"},           {59999, L"59s"},         {60000, L"1m 00s"}, {3599999, L"59m 59s"},
        {3600000, L"1h 00m"}, {359999999, L"99h 59m"},
    };
    for (const auto& [ms, text] : durations)
        EXPECT_EQ(DurationText(ms), text) << ms;
}

TEST(HistoryTable, TheDeviceGoesByItsSerial)
{
    EXPECT_EQ(ShortDeviceText("\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0001&0#{53f56307}"), L"0001");
    EXPECT_EQ(ShortDeviceText("\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#ABCDEF0123456789&0#{x}"),
              L"0123456789");
    EXPECT_EQ(ShortDeviceText("no hashes"), L"no hashes");
    EXPECT_EQ(ShortDeviceText(""), L"");
}

TEST(HistoryTable, AnUnreadableDateIsShownAsItIs)
{
    EXPECT_EQ(LocalTimeText("yesterday"), L"yesterday");
    EXPECT_EQ(LocalTimeText("2026-12-15T15:51:19+09:00 and more"), L"2026-12-15T15:51");
    EXPECT_EQ(LocalTimeText("2026-12-15T15:51:19Z").size(), 16u);
}

}  // namespace
