#include "cli/history_table.h"

#include <windows.h>

#include <cstdio>

#include "cli/device_name.h"
#include "common/utf8.h"

namespace {

// Column widths; with one blank between columns a row takes 79 characters.
constexpr size_t kDateWidth = 16;
constexpr size_t kDeviceWidth = 22;  // "KX505 Turbo (T:) #3fa2"
constexpr size_t kSerialWidth = 10;
constexpr size_t kResultWidth = 10;
constexpr size_t kPackagesWidth = 11;
constexpr size_t kSizeWidth = 8;
constexpr size_t kDurationWidth = 7;

// The columns a character takes on a console: two for the wide forms of East Asian scripts.
size_t ColumnsOf(wchar_t c)
{
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6);
    return wide ? 2 : 1;
}

bool IsControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The text as a cell of width columns, padded with blanks. A control character becomes "?": the
// console would write it escaped, six columns wide. A character past the width is left out whole,
// a pair of surrogates (two columns on a console) with it.
std::wstring Left(const std::wstring& text, size_t width)
{
    std::wstring cell;
    size_t used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] <= 0xDFFF;
        const size_t columns = pair ? 2 : ColumnsOf(text[i]);
        if (used + columns > width)
            break;
        used += columns;
        if (pair) {
            cell += text.substr(i++, 2);
        } else if (IsControl(text[i]) || (text[i] >= 0xD800 && text[i] <= 0xDFFF)) {
            cell += L'?';  // a control, or half a pair
        } else {
            cell += text[i];
        }
    }
    return cell + std::wstring(width - used, L' ');
}

std::wstring Right(const std::wstring& text, size_t width)
{
    if (text.size() >= width)
        return text.substr(text.size() - width);
    return std::wstring(width - text.size(), L' ') + text;
}

}  // namespace

std::wstring LocalTimeText(const std::string& utcText)
{
    SYSTEMTIME utc = {};
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone = 0;
    if (sscanf(utcText.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c", &year, &month, &day, &hour, &minute, &second, &zone) ==
            7 &&
        zone == 'Z') {
        utc.wYear = static_cast<WORD>(year);
        utc.wMonth = static_cast<WORD>(month);
        utc.wDay = static_cast<WORD>(day);
        utc.wHour = static_cast<WORD>(hour);
        utc.wMinute = static_cast<WORD>(minute);
        utc.wSecond = static_cast<WORD>(second);
        SYSTEMTIME local = {};
        if (SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
            wchar_t text[32];
            swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u", local.wYear, local.wMonth, local.wDay, local.wHour,
                     local.wMinute);
            return text;
        }
    }
    return FromUtf8(utcText.substr(0, kDateWidth));
}

std::wstring ShortDeviceText(const std::string& deviceId)
{
    // "\??\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0001&0#{...}": the part after the second
    // "#" is the device's serial, the one part that tells two units of one model apart.
    std::wstring id = FromUtf8(deviceId);
    size_t first = id.find(L'#');
    size_t second = first == std::wstring::npos ? std::wstring::npos : id.find(L'#', first + 1);
    std::wstring serial = id;
    if (second != std::wstring::npos)
        serial = id.substr(second + 1, id.find(L'#', second + 1) - second - 1);
    if (serial.size() > 2 && serial.compare(serial.size() - 2, 2, L"&0") == 0)
        serial.resize(serial.size() - 2);  // the number Windows adds to a serial
    if (serial.size() > kSerialWidth)
        serial = serial.substr(serial.size() - kSerialWidth);
    return serial;
}

std::wstring HistoryDeviceText(const RunRecord& record)
{
    // What tells the units apart follows the model name, which gives way to it. Records of earlier
    // builds know no drive or unit tag: the USB serial stands in.
    const std::wstring units = record.unitTag.empty()
                                   ? L" " + ShortDeviceText(record.deviceId)
                                   : OwnerDeviceName(L"", FromUtf8(record.drive), FromUtf8(record.unitTag));
    std::wstring model = FromUtf8(record.modelName);
    const size_t room = units.size() >= kDeviceWidth ? 0 : kDeviceWidth - units.size();
    if (model.size() > room)
        model.resize(room);
    return model + units;
}

std::wstring SizeText(unsigned long long bytes)
{
    if (bytes < 1000)
        return std::to_wstring(bytes) + L" B";
    static const wchar_t* const kUnits[] = {L"KiB", L"MiB", L"GiB", L"TiB", L"PiB", L"EiB"};
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1000 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    wchar_t text[32];
    if (value < 99.95)
        swprintf(text, 32, L"%.1f %ls", value, kUnits[unit]);
    else
        swprintf(text, 32, L"%.0f %ls", value, kUnits[unit]);
    return text;
}

std::wstring DurationText(unsigned long long milliseconds)
{
    const unsigned long long seconds = milliseconds / 1000;
    wchar_t text[32];
    if (seconds < 60)
        swprintf(text, 32, L"%llus", seconds);
    else if (seconds < 3600)
        swprintf(text, 32, L"%llum %02llus", seconds / 60, seconds % 60);
    else
        swprintf(text, 32, L"%lluh %02llum", seconds / 3600, seconds / 60 % 60);
    return text;
}

std::wstring HistoryTableHeader()
{
    return Left(L"DATE", kDateWidth) + L" " + Left(L"DEVICE", kDeviceWidth) + L" " + Left(L"RESULT", kResultWidth) +
           L" " + Right(L"PACKAGES", kPackagesWidth) + L" " + Right(L"SIZE", kSizeWidth) + L" " +
           Right(L"TIME", kDurationWidth) + L"\n";
}

std::wstring HistoryTableRow(const RunRecord& record)
{
    std::wstring packages = std::to_wstring(record.installedCount) + L"/" + std::to_wstring(record.packageCount);
    return Left(LocalTimeText(record.start), kDateWidth) + L" " + Left(HistoryDeviceText(record), kDeviceWidth) + L" " +
           Left(FromUtf8(record.result), kResultWidth) + L" " + Right(packages, kPackagesWidth) + L" " +
           Right(SizeText(record.totalBytes), kSizeWidth) + L" " +
           Right(DurationText(record.durationMs), kDurationWidth) + L"\n";
}
