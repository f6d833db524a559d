// Every shipped program's application manifest, read as Windows reads it: the manifest resource
// (RT_MANIFEST, id 1) turned into an activation context, which is then asked for the requested
// execution level, the supported Windows versions and the assemblies it binds.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

struct ProgramCase {
    const wchar_t* folder;
    const wchar_t* exeName;
    ACTCTX_REQUESTED_RUN_LEVEL level;
};

// Each UTF-16 unit is cast to one char; the result is used only in failure messages, printed cases
// and test names.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Lets gtest print a case by its program file name instead of the raw bytes of the struct.
void PrintTo(const ProgramCase& program, std::ostream* out) { *out << Narrow(program.exeName); }

std::string GuidText(const GUID& id)
{
    // 40 units hold the braced 38-character GUID text plus its terminator; on failure the text
    // stays empty.
    wchar_t text[40] = L"";
    StringFromGUID2(id, text, 40);
    return Narrow(text);
}

// The manifest resource's bytes, "" when the program has none.
std::string ManifestText(const std::wstring& program)
{
    // Loading as a data file and image resource maps the resources without running any of the
    // program's code.
    HMODULE module =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr)
        return "";
    std::string text;
    if (HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        if (HGLOBAL loaded = LoadResource(module, resource))
            text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, resource));
    }
    // The bytes were copied into text above, so the module can be freed before the text is
    // returned.
    FreeLibrary(module);
    return text;
}

// The activation context Windows builds from a program's manifest resource at its start.
class ProgramActivationContext {
public:
    // Builds the context from resource 1 of the file named by program, the same resource
    // ManifestText reads; on failure m_context stays INVALID_HANDLE_VALUE and GetLastError holds
    // the reason.
    explicit ProgramActivationContext(const std::wstring& program)
    {
        ACTCTXW request = {sizeof request};
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = program.c_str();
        request.lpResourceName = MAKEINTRESOURCEW(1);
        m_context = CreateActCtxW(&request);
    }
    // Releases only a context that was created, so a refused manifest costs nothing to destroy.
    ~ProgramActivationContext()
    {
        if (m_context != INVALID_HANDLE_VALUE)
            ReleaseActCtx(m_context);
    }
    bool Valid() const { return m_context != INVALID_HANDLE_VALUE; }

    // uiAccess is written only when the query succeeds; a failed query reports
    // ACTCTX_RUN_LEVEL_UNSPECIFIED, which matches none of the expected levels.
    ACTCTX_REQUESTED_RUN_LEVEL RunLevel(bool& uiAccess) const
    {
        ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION info = {};
        SIZE_T written = 0;
        if (!QueryActCtxW(0, m_context, nullptr, RunlevelInformationInActivationContext, &info, sizeof info, &written))
            return ACTCTX_RUN_LEVEL_UNSPECIFIED;
        uiAccess = info.UiAccess != 0;
        return info.RunLevel;
    }

    // The supportedOS entries, as GUID texts.
    std::set<std::string> SupportedOperatingSystems() const
    {
        // If 4096 bytes are too few the query fails and the empty set makes the comparison in the
        // test fail.
        std::vector<BYTE> buffer(4096);
        SIZE_T written = 0;
        std::set<std::string> ids;
        if (!QueryActCtxW(0, m_context, nullptr, CompatibilityInformationInActivationContext, buffer.data(),
                          buffer.size(), &written) ||
            written < sizeof(DWORD))
            return ids;
        // Windows 10 (and Wine) add a 64-bit MaxVersionTested to each element, which moves the
        // elements to an 8-byte boundary: the returned size tells which layout this is.
        const DWORD count = *reinterpret_cast<const DWORD*>(buffer.data());
        // Four entries in the wider layout need at least 8 + 4 × 32 = 136 bytes; a shorter answer
        // is read as the packed layout at offset 4.
        const bool withMaxVersion = written >= 8 + count * 32;
        const size_t offset = withMaxVersion ? 8 : 4;
        const size_t stride = withMaxVersion ? 32 : sizeof(COMPATIBILITY_CONTEXT_ELEMENT);
        // Stops at whichever comes first, the reported count or the end of the bytes actually
        // returned, so a count larger than the answer never reads past it.
        for (DWORD i = 0; i < count && offset + (i + 1) * stride <= written; ++i) {
            const BYTE* element = buffer.data() + offset + i * stride;
            GUID id;
            ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
            memcpy(&id, element, sizeof id);
            memcpy(&type, element + sizeof id, sizeof type);
            if (type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
                ids.insert(GuidText(id));
        }
        return ids;
    }

    // The identities of the assemblies the context binds besides the program's own.
    std::vector<std::wstring> DependentAssemblies() const
    {
        std::vector<std::wstring> identities;
        std::vector<BYTE> buffer(16384);
        SIZE_T written = 0;
        if (!QueryActCtxW(0, m_context, nullptr, ActivationContextDetailedInformation, buffer.data(), buffer.size(),
                          &written))
            return identities;
        // The buffer is reused for every per-assembly query below, so only the count is taken from
        // this first answer.
        const DWORD count = reinterpret_cast<ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(buffer.data())->ulAssemblyCount;
        // Index 1 is the program itself; its dependencies follow.
        for (DWORD index = 2; index <= count; ++index) {
            if (!QueryActCtxW(0, m_context, &index, AssemblyDetailedInformationInActivationContext, buffer.data(),
                              buffer.size(), &written))
                continue;
            auto* assembly = reinterpret_cast<ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
            // The identity text is copied into a wstring at once, before the next query overwrites
            // the buffer.
            if (assembly->lpAssemblyEncodedAssemblyIdentity != nullptr)
                identities.emplace_back(assembly->lpAssemblyEncodedAssemblyIdentity);
        }
        return identities;
    }

private:
    HANDLE m_context = INVALID_HANDLE_VALUE;
};

class ProgramManifestTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramManifestTest, DeclaresLevelSupportedWindowsAndCommonControls)
{
    const ProgramCase& program = GetParam();
    const std::wstring path = ProgramPath(program.folder, program.exeName);
    ASSERT_TRUE(FileExists(path)) << Narrow(path);

    const std::string text = ManifestText(path);
    ASSERT_FALSE(text.empty()) << "no manifest resource 1 in " << Narrow(program.exeName);

    ProgramActivationContext context(path);
    // GetLastError is read right after construction, so it still holds CreateActCtxW's error.
    ASSERT_TRUE(context.Valid()) << "Windows refuses the manifest (error " << GetLastError() << "):\n" << text;

    // Starts true so the check below passes only when the query itself reports that UI access is
    // off.
    bool uiAccess = true;
    EXPECT_EQ(context.RunLevel(uiAccess), program.level);
    EXPECT_FALSE(uiAccess);

    const std::set<std::string> windows7To11 = {
        "{35138B9A-5D96-4FBD-8E2D-A2440225F93A}",  // 7
        "{4A2F28E3-53B9-4441-BA9C-D69D4A4A6E38}",  // 8
        "{1F676C76-80E1-4239-95BB-83D0F6D0DA78}",  // 8.1
        "{8E0F7A12-BFB3-4FE8-B9A5-48FD50A15A9A}",  // 10 and 11
    };
    EXPECT_EQ(context.SupportedOperatingSystems(), windows7To11);

    bool commonControls6 = false;
    for (const std::wstring& identity : context.DependentAssemblies()) {
        // Matches on the encoded identity text: any 6.0.x version of the common controls assembly
        // counts.
        if (identity.find(L"Microsoft.Windows.Common-Controls") != std::wstring::npos &&
            identity.find(L"version=\"6.0.") != std::wstring::npos)
            commonControls6 = true;
    }
    EXPECT_TRUE(commonControls6) << "common controls 6 are not bound:\n" << text;
}

// Test names come from the file name up to its first dot, so "TovaloHub.exe" becomes "TovaloHub"
// and "tovalo.exe" becomes "tovalo".
INSTANTIATE_TEST_SUITE_P(Programs, ProgramManifestTest,
                         ::testing::Values(ProgramCase{L"hub", L"TovaloHub.exe", ACTCTX_RUN_LEVEL_REQUIRE_ADMIN},
                                           ProgramCase{L"refresh", L"TovaloRefresh.exe",
                                                       ACTCTX_RUN_LEVEL_REQUIRE_ADMIN},
                                           ProgramCase{L"swap", L"TovaloSwap.exe", ACTCTX_RUN_LEVEL_REQUIRE_ADMIN},
                                           ProgramCase{L"watch", L"TovaloWatch.exe", ACTCTX_RUN_LEVEL_AS_INVOKER},
                                           ProgramCase{L"cli", L"tovalo.exe", ACTCTX_RUN_LEVEL_AS_INVOKER}),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                             std::wstring name = info.param.exeName;
                             return Narrow(name.substr(0, name.find(L'.')));
                         });

}  // namespace
