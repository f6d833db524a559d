// libFuzzer target: the version reply, as ParseVersionReply and TovaloHub's reading of it.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_text.h"
#include "protocol/text_fields.h"
#include "protocol/version_reply.h"

namespace {
bool IsTrimmed(const std::wstring& text) { return TrimWhiteSpace(text) == text; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring reply = DecodeFuzzInput(data, size);
    for (const auto& [key, value] : ParseVersionReply(reply))
        Check(IsTrimmed(key) && IsTrimmed(value) && key.find(L' ') == std::wstring::npos);

    // TovaloRefresh's reading: the value stands in the reply right after its key, untouched.
    const std::wstring setupVersion = ReadSetupVersionReply(reply);
    Check(setupVersion.empty() || reply.find(L"main_ver=" + setupVersion) != std::wstring::npos);

    CModelInformation info;
    const std::wstring url = L"http://v/golf/golf.do?method=golfversion&id=&tkind=XY";
    if (auto error = ReadVersionReply(url, reply, info)) {
        Check(error->code == 12000 && error->detailId == 0 && !error->detailText.empty());
        Check(info.mainVersion.empty() && info.subVersion.empty());
        // A refusal text is the tail of the reply, word for word.
        Check(error->message.empty() || reply.ends_with(error->message));
    } else {
        Check(!info.mainVersion.empty() && !info.subVersion.empty());
    }
    return 0;
}
