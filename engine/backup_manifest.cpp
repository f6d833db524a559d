/*
 * Writes a backup's manifest as tab-separated UTF-8 text and reads it back one entry at a time,
 * along with the small record of the volume serial a format left. Writing buffers the text in
 * CManifestFile, which writes a .partial file and renames it over the manifest only on Commit.
 * Reading keeps its cursor in State: the constructor consumes the optional version line and the
 * header lines, then stashes the first entry line. Next then hands out one parsed entry per call,
 * recording bad lines as problems instead of failing. Text fields go through EscapeManifestText so
 * that tabs, line ends and lone surrogates survive the round trip.
 */
#include "engine/backup_manifest.h"

#include <cstdio>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/handles.h"
#include "common/utf8.h"

namespace {

constexpr wchar_t kManifestName[] = L"manifest.txt";
constexpr wchar_t kSerialAfterFormatName[] = L"serial-after-format.txt";
constexpr char kVersionLine[] = "# Tovalo backup manifest 2";
constexpr char kFieldsLine[] =
    "# kind, size, MD5, creation time, last write time (UTC, 100 ns since 1601), attributes (hex), path, "
    "why unsaved; text %-escaped\n";
constexpr char kBom[] = "\xEF\xBB\xBF";
// A path holds at most 32767 UTF-16 units: 3 bytes each in UTF-8, up to 6 when escaped.
constexpr size_t kMaxLine = 256 * 1024;
// Also the size at which CManifestFile flushes its write buffer.
constexpr size_t kReadChunk = 64 * 1024;

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    // An empty folder, or one ending in "\", takes name directly: "C:\" and "manifest.txt" give
    // "C:\manifest.txt".
    if (folder.empty() || folder.back() == L'\\')
        return folder + name;
    return folder + L'\\' + name;
}

ULONGLONG FileTimeValue(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeOf(ULONGLONG value)
{
    // The low 32 bits go in the first member and the high 32 bits in the second, the inverse of
    // FileTimeValue.
    return {static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(value >> 32)};
}

// Decimal digits only, at most 2^64 - 1: a longer or larger number is out of range, not a crash.
bool ParseNumber(const std::string& text, ULONGLONG& value)
{
    // 2^64 - 1 has 20 digits, so a longer text can never fit.
    if (text.empty() || text.size() > 20)
        return false;
    ULONGLONG result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const ULONGLONG digit = static_cast<ULONGLONG>(c - '0');
        // Checked before multiplying. With 1844674407370955161 so far, digit 5 passes and gives
        // 18446744073709551615, while digit 6 fails, since (2^64 - 1 - 6) / 10 is
        // 1844674407370955160.
        if (result > (~0ULL - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseHex(const std::string& text, size_t maxDigits, ULONGLONG& value)
{
    // maxDigits bounds the value: 8 digits fit a DWORD and 4 fit a UTF-16 unit, and no caller's
    // bound lets the sum overflow.
    if (text.empty() || text.size() > maxDigits)
        return false;
    value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<ULONGLONG>(digit);
    }
    return true;
}

bool IsMd5Text(const std::string& text)
{
    // Only the length and the hex digits are checked, and either letter case passes.
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (HexDigit(c) < 0)
            return false;
    return true;
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        // Every tab splits, so n tabs give n + 1 fields: "a\tb\t" gives "a", "b" and "".
        const size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

// The earlier form's six fields, split at the first five tabs: its names were written raw.
bool SplitLegacy(const std::string& line, std::vector<std::string>& parts)
{
    parts.clear();
    size_t start = 0;
    while (parts.size() < 5) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string::npos)
            return false;
        parts.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    // The sixth part is the rest of the line, tabs included.
    parts.push_back(line.substr(start));
    return true;
}

std::string Hex8(DWORD value)
{
    char text[16];
    // Zero-padded and upper case: 0x1A2B gives "00001A2B".
    snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
    return text;
}

class CManifestFile {
public:
    // m_partial is built from m_path, which is declared first; the file is opened unshared and
    // truncated.
    explicit CManifestFile(const std::wstring& path)
        : m_path(LongPath(path)),
          m_partial(m_path + L".partial"),
          m_file(CreateFileW(m_partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH,
                             nullptr))
    {
        if (!m_file.IsValid())
            throw CSystemException(GetLastError());
    }
    // m_file is still open only when Commit did not get as far as closing it. The unfinished
    // .partial file is then removed, and any existing manifest is left as it was.
    ~CManifestFile()
    {
        if (m_file.IsValid()) {
            m_file.Close();
            DeleteFileW(m_partial.c_str());
        }
    }

    void Put(const std::string& text)
    {
        m_buffer += text;
        // Data reaches the file in blocks of at least 64 KiB; the remainder waits for Commit.
        if (m_buffer.size() >= kReadChunk)
            Flush();
    }
    // Every byte on the disk, then the rename, written through as well: whole or absent.
    void Commit()
    {
        Flush();
        if (!FlushFileBuffers(m_file.Get()))
            throw CSystemException(GetLastError());
        // Closed before the rename, since a handle opened without sharing would block it. From
        // here on the destructor leaves the file alone.
        m_file.Close();
        if (!MoveFileExW(m_partial.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = GetLastError();
            // The handle is already closed, so the destructor would not remove the .partial file;
            // it is removed here instead.
            DeleteFileW(m_partial.c_str());
            throw CSystemException(error);
        }
    }

private:
    void Flush()
    {
        DWORD written = 0;
        if (!m_buffer.empty() &&
            (!WriteFile(m_file.Get(), m_buffer.data(), static_cast<DWORD>(m_buffer.size()), &written, nullptr) ||
             written != m_buffer.size()))
            throw CSystemException(GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT);
        m_buffer.clear();
    }

    std::wstring m_path;
    std::wstring m_partial;
    CHandle m_file;
    std::string m_buffer;
};

std::string EntryLine(const BackupEntry& entry)
{
    // folder takes precedence over an unsaved reason; otherwise a non-empty reason makes the line
    // "unsaved".
    std::string line = entry.folder ? "folder" : entry.unsavedReason.empty() ? "file" : "unsaved";
    // The line has eight tab-separated fields in the order kFieldsLine names, and escaping keeps
    // tabs and newlines out of each field.
    line += '\t' + std::to_string(entry.size) + '\t' + EscapeManifestText(entry.md5);
    line += '\t' + std::to_string(FileTimeValue(entry.created)) + '\t' + std::to_string(FileTimeValue(entry.written));
    line += '\t' + Hex8(entry.attributes) + '\t' + EscapeManifestText(entry.relativePath);
    line += '\t' + EscapeManifestText(entry.unsavedReason) + '\n';
    return line;
}

}  // namespace

std::string EscapeManifestText(const std::wstring& text)
{
    std::string result;
    std::wstring plain;
    char escape[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        // A high surrogate followed by a low one forms a valid pair and is passed through to
        // UTF-8.
        const bool paired = high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (paired) {
            plain += c;
            plain += text[++i];
            continue;
        }
        // Escaped forms: "%" becomes "%25", a tab becomes "%09", and a lone 0xD800 becomes
        // "%uD800". Every other character is kept and converted to UTF-8 in runs.
        if (c == L'%' || c < 0x20 || c == 0x7F || high || low) {
            // The pending run is converted before the escape so that the output keeps the input's
            // order.
            result += ToUtf8(plain);
            plain.clear();
            // A lone surrogate (FAT keeps whatever UTF-16 the firmware wrote) has no UTF-8 form.
            if (high || low)
                snprintf(escape, sizeof escape, "%%u%04X", static_cast<unsigned>(c));
            else
                snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned>(c));
            result += escape;
            continue;
        }
        plain += c;
    }
    return result + ToUtf8(plain);
}

bool UnescapeManifestText(const std::string& text, std::wstring& result)
{
    result.clear();
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Raw control characters are refused, since an escaped field never holds them.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
        if (c != '%') {
            plain += c;
            continue;
        }
        result += FromUtf8(plain);
        plain.clear();
        ULONGLONG value = 0;
        // "%uD800" needs five characters after the "%". "%25" needs two and is accepted only below
        // 0x80, the range EscapeManifestText writes. "%C3", "%zz" or a "%" at the end fail.
        if (i + 5 < text.size() && text[i + 1] == 'u' && ParseHex(text.substr(i + 2, 4), 4, value)) {
            result += static_cast<wchar_t>(value);
            i += 5;
        } else if (i + 2 < text.size() && ParseHex(text.substr(i + 1, 2), 2, value) && value < 0x80) {
            result += static_cast<wchar_t>(value);
            i += 2;
        } else {
            return false;
        }
    }
    result += FromUtf8(plain);
    return true;
}

std::wstring BackupManifestPath(const std::wstring& folder) { return JoinPath(folder, kManifestName); }

void WriteBackupManifest(const std::wstring& folder, const BackupManifestHeader& header,
                         const std::vector<BackupEntry>& entries)
{
    CManifestFile file(BackupManifestPath(folder));
    file.Put(std::string(kVersionLine) + '\n' + kFieldsLine);
    file.Put("unit\t" + EscapeManifestText(header.deviceIdentity) + '\n');
    file.Put("volume\t" + Hex8(header.volumeSerial) + '\n');
    file.Put("taken\t" + EscapeManifestText(header.takenUtc) + '\n');
    for (const std::wstring& path : header.releasePaths)
        file.Put("release\t" + EscapeManifestText(path) + '\n');
    for (const BackupEntry& entry : entries)
        file.Put(EntryLine(entry));
    file.Commit();
}

void RecordSerialAfterFormat(const std::wstring& folder, DWORD serial)
{
    const std::wstring path = LongPath(JoinPath(folder, kSerialAfterFormatName));
    CHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr));
    // Eight hex digits and a newline, the form SerialAfterFormat reads back.
    const std::string text = Hex8(serial) + '\n';
    DWORD written = 0;
    if (!file.IsValid() || !WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !FlushFileBuffers(file.Get()))
        throw CSystemException(GetLastError());
}

bool SerialAfterFormat(const std::wstring& folder, DWORD& serial)
{
    const std::wstring path = LongPath(JoinPath(folder, kSerialAfterFormatName));
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    char text[16] = {};
    DWORD read = 0;
    // Reads up to 10 bytes but parses only the first 8. A missing file, or one shorter than 8
    // bytes, gives false and leaves serial untouched.
    if (!file.IsValid() || !ReadFile(file.Get(), text, 10, &read, nullptr) || read < 8)
        return false;
    ULONGLONG value = 0;
    if (!ParseHex(std::string(text, 8), 8, value))
        return false;
    serial = static_cast<DWORD>(value);
    return true;
}

struct BackupManifestReader::State {
    std::wstring path;
    CHandle file;
    std::string chunk;  // read but not yet taken
    size_t chunkPos = 0;
    bool endOfFile = false;
    ULONGLONG lineNumber = 0;
    bool versioned = false;  // the escaped form with a header
    bool recordsRelease = false;
    BackupManifestHeader header;
    std::string pendingLine;  // the first entry line, read while looking for the header's end
    bool hasPending = false;
    // problemCount counts every problem, while problems keeps only the first kKeptProblems of
    // them.
    ULONGLONG problemCount = 0;
    std::vector<ManifestProblem> problems;

    void Problem(const std::wstring& reason)
    {
        ++problemCount;
        if (problems.size() < kKeptProblems)
            problems.push_back({lineNumber, reason});
    }

    bool Fill()
    {
        if (endOfFile)
            return false;
        chunk.resize(kReadChunk);
        DWORD read = 0;
        // A read error ends the reading just as the end of the file does.
        if (!ReadFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr) || read == 0) {
            chunk.clear();
            endOfFile = true;
            return false;
        }
        chunk.resize(read);
        chunkPos = 0;
        return true;
    }

    // The next line without its end (LF or CRLF); false at the end of the file. A line too long
    // for any path is read past and comes back empty with tooLong set.
    bool ReadLine(std::string& line, bool& tooLong)
    {
        line.clear();
        tooLong = false;
        bool any = false;
        for (;;) {
            // A line may span chunks, so the loop appends each chunk's part until it reaches a
            // newline or the end of the file.
            if (chunkPos >= chunk.size() && !Fill())
                break;
            any = true;
            const size_t end = chunk.find('\n', chunkPos);
            const size_t stop = end == std::string::npos ? chunk.size() : end;
            if (!tooLong) {
                // Once a line passes kMaxLine, the text gathered so far is dropped and its memory
                // freed. The rest of the line is still consumed, so the next call starts on the
                // following line.
                if (line.size() + (stop - chunkPos) > kMaxLine) {
                    tooLong = true;
                    line.clear();
                    line.shrink_to_fit();
                } else {
                    line.append(chunk, chunkPos, stop - chunkPos);
                }
            }
            chunkPos = stop + (end == std::string::npos ? 0 : 1);
            if (end != std::string::npos)
                break;
        }
        // A file that ends in a newline yields no empty last line, because any stays false.
        if (!any)
            return false;
        // Too-long lines are counted too, so problem line numbers match the file.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A UTF-8 byte order mark is dropped only from the first line, before that line is
        // compared with the version line.
        if (lineNumber == 1 && line.compare(0, 3, kBom) == 0)
            line.erase(0, 3);
        return true;
    }

    // A header line taken into the header; false when the line is no header line.
    bool TakeHeaderLine(const std::string& line)
    {
        const size_t tab = line.find('\t');
        const std::string key = line.substr(0, tab);
        // Only the key is checked here; any other line ends the header and becomes the first
        // entry.
        if (key != "unit" && key != "volume" && key != "taken" && key != "release")
            return false;
        std::wstring value;
        const std::string text = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        // The volume serial is parsed from the raw text, not the unescaped value, and must be 1 to
        // 8 hex digits.
        ULONGLONG serial = 0;
        // A header line with a bad value is still consumed, with a problem recorded, and does not
        // end the header.
        if (tab == std::string::npos || !UnescapeManifestText(text, value))
            Problem(L"the header line cannot be read");
        else if (key == "unit")
            header.deviceIdentity = value;
        else if (key == "taken")
            header.takenUtc = value;
        else if (key == "release")
            header.releasePaths.push_back(value);
        else if (ParseHex(text, 8, serial))
            header.volumeSerial = static_cast<DWORD>(serial);
        else
            Problem(L"the volume serial number is not 8 hexadecimal digits");
        return true;
    }

    bool ParseVersioned(const std::string& line, BackupEntry& entry)
    {
        const std::vector<std::string> fields = SplitTabs(line);
        // The checks run in this order and stop at the first failure, each recording one problem
        // for the line.
        if (fields.size() != 8) {
            Problem(L"it has " + std::to_wstring(fields.size()) + L" fields instead of 8");
            return false;
        }
        const std::string& kind = fields[0];
        if (kind != "file" && kind != "folder" && kind != "unsaved") {
            Problem(L"its kind is not file, folder or unsaved");
            return false;
        }
        ULONGLONG created = 0, written = 0, attributes = 0;
        if (!ParseNumber(fields[1], entry.size) || !ParseNumber(fields[3], created) ||
            !ParseNumber(fields[4], written)) {
            Problem(L"a size or time is not a number from 0 to 18446744073709551615");
            return false;
        }
        if (!ParseHex(fields[5], 8, attributes)) {
            Problem(L"its attributes are not up to 8 hexadecimal digits");
            return false;
        }
        if (!UnescapeManifestText(fields[6], entry.relativePath) || entry.relativePath.empty() ||
            !UnescapeManifestText(fields[7], entry.unsavedReason)) {
            Problem(L"its path or reason is not well escaped text");
            return false;
        }
        // Only file lines need an MD5; on folder and unsaved lines it is read but then discarded.
        if (kind == "file" && !IsMd5Text(fields[2])) {
            Problem(L"its MD5 is not 32 hexadecimal digits");
            return false;
        }
        entry.md5 = kind == "file" ? FromUtf8(fields[2]) : L"";
        entry.created = FileTimeOf(created);
        entry.written = FileTimeOf(written);
        entry.attributes = static_cast<DWORD>(attributes);
        entry.folder = kind == "folder";
        // An unsaved line keeps a reason even when none was written, and other kinds never carry
        // one.
        if (kind == "unsaved" && entry.unsavedReason.empty())
            entry.unsavedReason = L"it was not saved";
        if (kind != "unsaved")
            entry.unsavedReason.clear();
        return true;
    }

    bool ParseLegacy(const std::string& line, BackupEntry& entry)
    {
        std::vector<std::string> fields;
        ULONGLONG created = 0, written = 0;
        // Legacy lines carry no attributes or folder kind, so those stay at their defaults.
        if (!SplitLegacy(line, fields) || (fields[0] != "ok" && fields[0] != "unreadable")) {
            Problem(L"it is not a manifest entry");
            return false;
        }
        if (!ParseNumber(fields[1], entry.size) || !ParseNumber(fields[3], created) ||
            !ParseNumber(fields[4], written)) {
            Problem(L"a size or time is not a number from 0 to 18446744073709551615");
            return false;
        }
        if (fields[5].empty()) {
            Problem(L"it names no path");
            return false;
        }
        if (fields[0] == "ok" && !IsMd5Text(fields[2])) {
            Problem(L"its MD5 is not 32 hexadecimal digits");
            return false;
        }
        entry.md5 = fields[0] == "ok" ? FromUtf8(fields[2]) : L"";
        entry.created = FileTimeOf(created);
        entry.written = FileTimeOf(written);
        // Legacy paths were written raw, so they are taken as plain UTF-8 without unescaping.
        entry.relativePath = FromUtf8(fields[5]);
        entry.unsavedReason = fields[0] == "ok" ? L"" : L"it could not be read from the device";
        return true;
    }
};

BackupManifestReader::BackupManifestReader(const std::wstring& folder) : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.path = BackupManifestPath(folder);
    s.file = CHandle(CreateFileW(LongPath(s.path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // A missing or unreadable manifest throws, and ListBackupsIn takes that as a partial backup.
    if (!s.file.IsValid())
        throw CRuntimeException(L"No backup manifest can be read at " + s.path + L".");
    std::string line;
    bool tooLong = false;
    while (s.ReadLine(line, tooLong)) {
        if (tooLong) {
            s.Problem(L"the line is longer than any path");
            continue;
        }
        // Only an exact first line gives the versioned form. Otherwise no header is read and every
        // non-comment line is parsed as a legacy entry.
        if (s.lineNumber == 1 && line == kVersionLine) {
            s.versioned = true;
            s.recordsRelease = true;
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        if (s.versioned && s.TakeHeaderLine(line))
            continue;
        // The line that ended the header has already been read, so it is held for the first Next
        // call.
        s.pendingLine = line;
        s.hasPending = true;
        break;
    }
}

BackupManifestReader::~BackupManifestReader() = default;

const BackupManifestHeader& BackupManifestReader::Header() const { return m_state->header; }

bool BackupManifestReader::RecordsRelease() const { return m_state->recordsRelease; }

ULONGLONG BackupManifestReader::ProblemCount() const { return m_state->problemCount; }

const std::vector<ManifestProblem>& BackupManifestReader::Problems() const { return m_state->problems; }

bool BackupManifestReader::Next(BackupEntry& entry)
{
    State& s = *m_state;
    std::string line;
    bool tooLong = false;
    for (;;) {
        // The stashed line is handed out first, and only once.
        if (s.hasPending) {
            line.swap(s.pendingLine);
            s.pendingLine.clear();
            s.hasPending = false;
        } else if (!s.ReadLine(line, tooLong)) {
            return false;
        } else if (tooLong) {
            s.Problem(L"the line is longer than any path");
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        entry = BackupEntry();
        // A line that fails to parse is skipped once its problem is recorded, and the loop reads
        // on.
        if (s.versioned ? s.ParseVersioned(line, entry) : s.ParseLegacy(line, entry))
            return true;
    }
}
