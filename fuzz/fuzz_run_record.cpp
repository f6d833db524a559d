// libFuzzer target: a line of the run history, as "tovalo history" reads one.
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "history/run_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunRecord record;
    if (!ParseRunRecord(std::string_view(reinterpret_cast<const char*>(data), size), record))
        return 0;
    // Whatever was read writes back as one line that reads again as the same record.
    const std::string line = RunRecordLine(record);
    Check(line.find('\n') == std::string::npos);
    RunRecord again;
    Check(ParseRunRecord(line, again));
    Check(RunRecordLine(again) == line);
    return 0;
}
