/*
 * Turns a RunRecord into one compact JSON line and back. RunRecordLine caps every free text with
 * Bounded and lists at most kListedPackages packages and unsaved items, while the counts and
 * totals keep their full values; the backup and error objects appear only when set. ParseRunRecord
 * first screens the raw line by length and nesting depth, then parses without exceptions. It reads
 * each field through tolerant readers that fall back to an empty string, zero or false, so only
 * start and result decide whether a line is a record.
 */
#include "history/run_record.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Cut at a character's first byte, so the text stays UTF-8.
std::string Bounded(const std::string& text)
{
    // Texts within the limit pass unchanged; only longer ones are cut, so text[kMaxTextBytes]
    // below is always a valid index.
    if (text.size() <= kMaxTextBytes)
        return text;
    size_t cut = kMaxTextBytes;
    // Bytes of the form 10xxxxxx continue a character, so stepping back over them lands on the
    // first byte of the character that straddles the limit, and that character is dropped whole.
    // Example: in a 4100-byte text whose byte 4096 is the third byte of a three-byte character,
    // cut steps back to 4094 and 4094 bytes are kept.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// Readers for fields that may be missing or of the wrong type: a damaged or older record still
// reads with what it has.
std::string Text(const json& object, const char* name)
{
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only non-negative integers count here; a negative number, a float or a string reads as 0.
uint64_t Count(const json& object, const char* name)
{
    auto it = object.find(name);
    return it != object.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

// Accepts signed and unsigned integers alike, so a non-negative kind or size reads back whichever
// way it was stored; anything else reads as 0.
int64_t Signed(const json& object, const char* name)
{
    auto it = object.find(name);
    return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

bool Flag(const json& object, const char* name)
{
    auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The pointer refers into object and holds only while object lives unchanged; null lets a caller
// skip a missing or mistyped section with one if.
const json* Object(const json& object, const char* name)
{
    auto it = object.find(name);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

// Whether the JSON text's arrays and objects nest at most limit deep; read before the parser,
// whose memory grows with the depth. Brackets within strings do not count.
bool NestsWithin(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash escapes the next character, and skipping that character keeps an escaped
            // quote from ending the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Fails as soon as the depth first passes limit: with limit 8, the ninth nested
            // opening bracket returns false.
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::string RunRecordLine(const RunRecord& record)
{
    json packages = json::array();
    // A shorter list stops at its size and a longer one at kListedPackages, while packageCount and
    // totalBytes still carry the full figures.
    for (size_t i = 0; i < record.packages.size() && i < kListedPackages; ++i) {
        const RunPackage& p = record.packages[i];
        packages.push_back({{"fileName", Bounded(p.fileName)},
                            {"directory", Bounded(p.directory)},
                            {"kind", p.kind},
                            {"size", p.size},
                            {"source", p.source.empty() ? json(nullptr) : json(p.source)},
                            {"installed", p.installed}});
    }
    json line = {
        {"start", record.start},
        {"end", record.end},
        {"program", Bounded(record.program)},
        {"version", Bounded(record.version)},
        {"device",
         {{"id", Bounded(record.deviceId)},
          {"modelCode", Bounded(record.modelCode)},
          {"modelName", Bounded(record.modelName)},
          {"drive", Bounded(record.drive)},
          {"unitTag", Bounded(record.unitTag)},
          {"softwareCode", Bounded(record.softwareCode)}}},
        {"release",
         {{"firmwareVersion", Bounded(record.firmwareVersion)}, {"databaseVersion", Bounded(record.databaseVersion)}}},
        {"formatted", record.formatted},
        {"reinstalled", record.reinstalled},
        {"packageCount", record.packageCount},
        {"installedCount", record.installedCount},
        {"totalBytes", record.totalBytes},
        {"packages", std::move(packages)},
        {"bytesReceived", record.bytesReceived},
        {"durationMs", record.durationMs},
        {"result", record.result},
    };
    // The backup and error keys are added only when set, so a line without them reads back with
    // empty optionals.
    if (record.backup) {
        json unsaved = json::array();
        for (size_t i = 0; i < record.backup->unsaved.size() && i < kListedPackages; ++i)
            unsaved.push_back({{"path", Bounded(record.backup->unsaved[i].path)},
                               {"reason", Bounded(record.backup->unsaved[i].reason)}});
        line["backup"] = {{"folder", Bounded(record.backup->folder)},
                          {"saved", record.backup->saved},
                          {"unsavedCount", record.backup->unsavedCount},
                          {"deviceFormatted", record.backup->deviceFormatted},
                          {"unsaved", std::move(unsaved)}};
    }
    if (record.error)
        line["error"] = {{"code", record.error->code},
                         {"message", Bounded(record.error->message)},
                         {"detail", Bounded(record.error->detail)}};
    // Replace, not throw, on a text that is not UTF-8: the record is written whatever a name holds.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool ParseRunRecord(std::string_view line, RunRecord& record)
{
    if (line.size() > kMaxRecordLineBytes || !NestsWithin(line, kMaxRecordNesting))
        return false;
    // With exceptions off, malformed JSON yields a discarded value instead of throwing.
    json parsed = json::parse(line.begin(), line.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return false;
    // Clears whatever the caller's record held, so fields missing from the line come out at their
    // defaults rather than as leftovers.
    record = RunRecord();
    record.start = Text(parsed, "start");
    record.result = Text(parsed, "result");
    // Without these two it is not a run record, whatever else it holds.
    if (record.start.empty() || record.result.empty())
        return false;
    record.end = Text(parsed, "end");
    record.program = Text(parsed, "program");
    record.version = Text(parsed, "version");
    if (const json* device = Object(parsed, "device")) {
        record.deviceId = Text(*device, "id");
        record.modelCode = Text(*device, "modelCode");
        record.modelName = Text(*device, "modelName");
        record.drive = Text(*device, "drive");
        record.unitTag = Text(*device, "unitTag");
        record.softwareCode = Text(*device, "softwareCode");
    }
    if (const json* release = Object(parsed, "release")) {
        record.firmwareVersion = Text(*release, "firmwareVersion");
        record.databaseVersion = Text(*release, "databaseVersion");
    }
    record.formatted = Flag(parsed, "formatted");
    record.reinstalled = Flag(parsed, "reinstalled");
    record.packageCount = Count(parsed, "packageCount");
    record.installedCount = Count(parsed, "installedCount");
    record.totalBytes = Count(parsed, "totalBytes");
    record.bytesReceived = Count(parsed, "bytesReceived");
    record.durationMs = Count(parsed, "durationMs");
    auto packages = parsed.find("packages");
    if (packages != parsed.end() && packages->is_array()) {
        // Non-object entries are skipped instead of failing the whole line; each object entry is
        // kept, with missing fields at defaults.
        for (const json& p : *packages) {
            if (!p.is_object())
                continue;
            RunPackage package;
            package.fileName = Text(p, "fileName");
            package.directory = Text(p, "directory");
            package.kind = static_cast<int>(Signed(p, "kind"));
            package.size = Signed(p, "size");
            package.source = Text(p, "source");
            package.installed = Flag(p, "installed");
            record.packages.push_back(std::move(package));
        }
    }
    if (const json* backup = Object(parsed, "backup")) {
        RunBackup b;
        b.folder = Text(*backup, "folder");
        b.saved = Count(*backup, "saved");
        b.unsavedCount = Count(*backup, "unsavedCount");
        b.deviceFormatted = Flag(*backup, "deviceFormatted");
        auto unsaved = backup->find("unsaved");
        if (unsaved != backup->end() && unsaved->is_array())
            for (const json& item : *unsaved)
                if (item.is_object() && b.unsaved.size() < kListedPackages)
                    b.unsaved.push_back({Text(item, "path"), Text(item, "reason")});
        record.backup = std::move(b);
    }
    if (const json* error = Object(parsed, "error")) {
        RunError e;
        e.code = static_cast<int>(Signed(*error, "code"));
        e.message = Text(*error, "message");
        e.detail = Text(*error, "detail");
        record.error = std::move(e);
    }
    return true;
}
