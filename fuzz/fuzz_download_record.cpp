// libFuzzer target: the download record, as the download engine reads one from disk.
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "net/download_record_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<DownloadRecord> record =
        ParseDownloadRecord(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!record)
        return 0;
    // Whatever is read can be written again and reads back the same: no field holds a line break.
    std::optional<std::string> text = FormatDownloadRecord(*record);
    Check(text.has_value());
    std::optional<DownloadRecord> again = ParseDownloadRecord(*text);
    Check(again.has_value() && again->url == record->url && again->size == record->size && again->md5 == record->md5 &&
          again->etag == record->etag && again->lastModified == record->lastModified);
    return 0;
}
