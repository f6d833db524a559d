/*
 * Tests the helpers the self-update programs use to start one another and to put downloaded
 * programs in place. Command lines are built from a quoted path, one blank and an argument, and
 * read back through CommandLineToArgvW. Programs start either through the desktop shell or, when
 * no shell answers, directly. Each start is checked by running a copy of the recording program and
 * reading the command line and parent it records. The pending-swap tests lay out a target, its
 * pending copy ("_"), backup (".bak") and refused copy (".refused") in a temporary folder, then
 * check which of them remain after each call. The signature tests decide which pending copies an
 * installation trusts.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <functional>

#include "common/errors.h"
#include "common/handles.h"
#include "common/utf8.h"
#include "selfupdate/pending_swap.h"
#include "selfupdate/process.h"
#include "selfupdate/program_signature.h"
#include "selfupdate/user_level_start.h"
#include "selfupdate/web_page.h"
#include "tests/support/signer_cases.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// The path is always quoted and followed by one blank. Quoted wraps the argument even when it is
// empty, giving "", while Bare appends it as it is, so an empty Bare argument leaves only the
// blank.
TEST(CommandLine, PathQuotedThenOneBlankThenArgument)
{
    struct Case {
        const wchar_t* argument;
        ArgumentForm form;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"", ArgumentForm::Quoted, L"\"C:\\Tovalo Quickport\\a.exe\" \"\""},
        {L"http://h/jp/products/updateguide.jsp", ArgumentForm::Quoted,
         L"\"C:\\Tovalo Quickport\\a.exe\" \"http://h/jp/products/updateguide.jsp\""},
        {L"TovaloRefresh.exe", ArgumentForm::Bare, L"\"C:\\Tovalo Quickport\\a.exe\" TovaloRefresh.exe"},
        {L"", ArgumentForm::Bare, L"\"C:\\Tovalo Quickport\\a.exe\" "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeCommandLine(L"C:\\Tovalo Quickport\\a.exe", c.argument, c.form), c.expected) << c.argument;
}

TEST(CommandLine, QuotedArgumentReadsBackAsOneUnchangedArgument)
{
    // These cover a blank, embedded quotes and a trailing backslash, which must be doubled before
    // the closing quote. They also cover backslashes before a quote and an argument that opens
    // with a quote to end itself early.
    const wchar_t* arguments[] = {L"plain", L"two words", L"say \"hi\" now", L"C:\\dir\\", L"a\\\\\"b", L"\" /evil"};
    for (const wchar_t* argument : arguments) {
        std::wstring line = MakeCommandLine(L"C:\\x y\\a.exe", argument, ArgumentForm::Quoted);
        int count = 0;
        LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(argv, nullptr);
        // Exactly two pieces means the argument was neither split nor joined to anything else.
        EXPECT_EQ(count, 2) << line;
        if (count == 2) {
            EXPECT_STREQ(argv[0], L"C:\\x y\\a.exe");
            EXPECT_STREQ(argv[1], argument) << line;
        }
        // CommandLineToArgvW returns one block, which LocalFree releases.
        LocalFree(argv);
    }
}

TEST(ModuleFolder, FolderPartKeepsTheLastBackslash)
{
    // FolderOfPath keeps everything up to and including the last backslash; a name without one
    // gives an empty folder.
    EXPECT_EQ(FolderOfPath(L"C:\\Program Files\\Tovalo\\TovaloHub.exe"), L"C:\\Program Files\\Tovalo\\");
    EXPECT_EQ(FolderOfPath(L"C:\\TovaloHub.exe"), L"C:\\");
    EXPECT_EQ(FolderOfPath(L"TovaloHub.exe"), L"");
}

TEST(ModuleFolder, IsTheRunningExecutablesFolderAndCached)
{
    wchar_t self[MAX_PATH];
    std::wstring selfPath(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    const std::wstring& folder = GetModuleFolder();
    // Both calls return the same address: the folder is worked out once and one stored string is
    // returned.
    EXPECT_EQ(&folder, &GetModuleFolder());
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'\\');
    // The folder is a prefix of the executable path, and no backslash follows it, so it is the
    // direct parent folder.
    EXPECT_EQ(selfPath.rfind(folder, 0), 0u);
    EXPECT_EQ(selfPath.find(L'\\', folder.size()), std::wstring::npos);
}

TEST(StartProcess, StartsWithTheExactCommandLine)
{
    TempFolder install(L"tovalo start test ");
    // The program name has a blank in it, so the command line only works if the path is quoted.
    std::wstring program = install / L"Tovalo Refresh.exe";
    ASSERT_TRUE(CopyFileW(RecordArgsProgram().c_str(), program.c_str(), FALSE));

    StartProcess(program, L"", ArgumentForm::Quoted);
    // StartProcess does not wait, so this polls up to 200 times at 50 ms (10 s) for the recorded
    // line.
    for (int i = 0; i < 200 && RecordedCommandLines(program).empty(); ++i)
        Sleep(50);
    std::vector<std::wstring> lines = RecordedCommandLines(program);
    ASSERT_EQ(lines.size(), 1u);
    // An empty Quoted argument arrives as "", as in the first CommandLine case.
    EXPECT_EQ(lines[0], L"\"" + program + L"\" \"\"");
}

TEST(StartProcess, FailureThrowsSystemExceptionWithTheError)
{
    TempFolder install;
    try {
        // Starting a file that does not exist throws, with ERROR_FILE_NOT_FOUND in m_dwError and a
        // message text.
        StartProcess(install / L"missing.exe", L"", ArgumentForm::Quoted);
        FAIL() << "no exception";
    } catch (const CSystemException& e) {
        EXPECT_EQ(e.m_dwError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_FALSE(e.ErrorMessage().empty());
    }
}

// A desktop shell that is not there, as on a PC without Explorer; counts the requests.
class AbsentDesktopShell : public IDesktopShell {
public:
    // Installs itself as the shell for its lifetime and removes itself when destroyed, so later
    // tests use the real shell again.
    AbsentDesktopShell() { SetDesktopShell(this); }
    ~AbsentDesktopShell() override { SetDesktopShell(nullptr); }
    bool Execute(const std::wstring& file, const std::wstring& parameters) override
    {
        // Joins file and parameters with "|" so one string checks both; returning false makes the
        // caller fall back to a direct start.
        m_requests.push_back(file + L"|" + parameters);
        return false;
    }
    std::vector<std::wstring> m_requests;
};

// The file name of the test executable, which is the recorded parent when a program is started
// directly.
std::wstring ThisProgramName()
{
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    return path.substr(path.rfind(L'\\') + 1);
}

TEST(UserLevelStart, GoesThroughTheDesktopShell)
{
    TempFolder install(L"tovalo start test ");
    std::wstring program = install / L"Tovalo Watch.exe";
    ASSERT_TRUE(CopyFileW(RecordArgsProgram().c_str(), program.c_str(), FALSE));

    // StartAtUserLevel reports which route it took.
    EXPECT_EQ(StartAtUserLevel(program, L""), StartRoute::DesktopShell);
    std::vector<std::wstring> lines = WaitForRecordedLines(program, 1);
    ASSERT_EQ(lines.size(), 1u);
    // Only the start of the line is checked, because the shell decides what follows the quoted
    // path.
    EXPECT_EQ(lines[0].rfind(L"\"" + program + L"\"", 0), 0u) << ToUtf8(lines[0]);
    // Started by the desktop's own process (Wine's explorer.exe /desktop), not by this one.
    EXPECT_EQ(RecordedParent(program), L"explorer.exe");
}

TEST(UserLevelStart, WithoutADesktopShellStartsDirectly)
{
    AbsentDesktopShell shell;
    TempFolder install(L"tovalo start test ");
    std::wstring program = install / L"Tovalo Watch.exe";
    ASSERT_TRUE(CopyFileW(RecordArgsProgram().c_str(), program.c_str(), FALSE));

    EXPECT_EQ(StartAtUserLevel(program, L""), StartRoute::Direct);
    // The shell was asked exactly once, with empty parameters, before the direct start.
    EXPECT_EQ(shell.m_requests, std::vector<std::wstring>{program + L"|"});
    // The direct start records the quoted path and one blank, the same line as an empty Bare
    // argument.
    EXPECT_EQ(WaitForRecordedLines(program, 1), std::vector<std::wstring>{L"\"" + program + L"\" "});
    EXPECT_EQ(RecordedParent(program), ThisProgramName());

    // Without a shell, a failed direct start still throws instead of returning a route.
    try {
        StartAtUserLevel(install / L"missing.exe", L"");
        FAIL() << "no exception";
    } catch (const CSystemException& e) {
        EXPECT_EQ(e.m_dwError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
}

TEST(PendingSwap, NamesFollowTheConvention)
{
    // The pending copy is the target plus "_", the backup is the target plus ".bak", and the
    // refused copy is the pending path plus ".refused".
    PendingSwapPaths paths = MakePendingSwapPaths(L"C:\\T Q\\", L"TovaloRefresh.exe");
    EXPECT_EQ(paths.target, L"C:\\T Q\\TovaloRefresh.exe");
    EXPECT_EQ(paths.pending, L"C:\\T Q\\TovaloRefresh.exe_");
    EXPECT_EQ(paths.backup, L"C:\\T Q\\TovaloRefresh.exe.bak");
    EXPECT_EQ(paths.refused, L"C:\\T Q\\TovaloRefresh.exe_.refused");
}

// A program of this product that a pending copy may hold: the stand-in carries the version resource.
std::string NewProgram() { return ReadFileBytes(RecordArgsProgram()) + "new program"; }

TEST(PendingSwap, TargetThatCannotBeReadChangesNothing)
{
    TempFolder install;
    std::wstring folder = install.Path() + L"\\";
    WriteFileBytes(folder + L"a.exe", "old");
    WriteFileBytes(folder + L"a.exe_", NewProgram());
    // With share mode 0 the swap cannot read the target, so it returns false before making any
    // backup, and every file stays as it was.
    HANDLE held = CreateFileW((folder + L"a.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(CompletePendingSwap(folder, L"a.exe"));
    CloseHandle(held);
    EXPECT_FALSE(FileExists(folder + L"a.exe.bak"));
    EXPECT_EQ(ReadFileBytes(folder + L"a.exe"), "old");
    EXPECT_EQ(ReadFileBytes(folder + L"a.exe_"), NewProgram());

    // Once free, the next call finishes the swap and removes the leftovers.
    EXPECT_TRUE(CompletePendingSwap(folder, L"a.exe"));
    EXPECT_EQ(ReadFileBytes(folder + L"a.exe"), NewProgram());
    EXPECT_FALSE(FileExists(folder + L"a.exe_"));
    EXPECT_FALSE(FileExists(folder + L"a.exe.bak"));
}

// The target can be read (so the backup is made) but not replaced: the call fails with the old
// program in place and the backup and pending copy kept; once the obstacle is gone, the next call
// finishes the swap and removes both.
TEST(PendingSwap, TargetThatCannotBeReplacedIsRestoredAndALaterCallFinishes)
{
    struct Case {
        const char* name;
        // Puts the obstacle up and returns what takes it down again.
        std::function<std::function<void()>(const std::wstring& folder)> obstruct;
    } cases[] = {
        {"held open for reading only, like a running program",
         [](const std::wstring& folder) -> std::function<void()> {
             // FILE_SHARE_READ lets the swap read the target and copy the backup, but not replace
             // it.
             HANDLE held = CreateFileW((folder + L"a.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
             EXPECT_NE(held, INVALID_HANDLE_VALUE);
             return [held] { CloseHandle(held); };
         }},
        {"read-only and held open for reading only: its backup must not stay read-only",
         [](const std::wstring& folder) -> std::function<void()> {
             std::wstring target = folder + L"a.exe";
             // The target is marked read-only. The final FileExists check shows that the later
             // call still removes the backup made from it.
             EXPECT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
             HANDLE held =
                 CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
             EXPECT_NE(held, INVALID_HANDLE_VALUE);
             return [target, held] {
                 CloseHandle(held);
                 SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder install;
        std::wstring folder = install.Path() + L"\\";
        WriteFileBytes(folder + L"a.exe", "old program");
        WriteFileBytes(folder + L"a.exe_", NewProgram());
        std::function<void()> release = c.obstruct(folder);
        // A failed replace leaves the old program in place and keeps the backup and pending copy
        // for the next call.
        EXPECT_FALSE(CompletePendingSwap(folder, L"a.exe"));
        EXPECT_EQ(ReadFileBytes(folder + L"a.exe"), "old program");
        EXPECT_EQ(ReadFileBytes(folder + L"a.exe.bak"), "old program");
        EXPECT_EQ(ReadFileBytes(folder + L"a.exe_"), NewProgram());
        release();

        // With the handle closed the same call succeeds, and neither the backup nor the pending
        // copy is left.
        EXPECT_TRUE(CompletePendingSwap(folder, L"a.exe"));
        EXPECT_EQ(ReadFileBytes(folder + L"a.exe"), NewProgram());
        EXPECT_FALSE(FileExists(folder + L"a.exe.bak"));
        EXPECT_FALSE(FileExists(folder + L"a.exe_"));
    }
}

// Only a whole program of this product is ever swapped in: anything else is kept aside under a
// name nothing runs (the target here is no whole program: damaged or missing), the target stays as
// it was (or missing), and no swap is due any more.
TEST(PendingSwap, PendingCopyThatIsNoProgramOfTheProductIsDroppedUnswapped)
{
    // The recording program's full bytes; halves and header-only cuts of them make damaged pending
    // copies.
    const std::string program = ReadFileBytes(RecordArgsProgram());
    struct Case {
        const char* name;
        std::string pending;
    } cases[] = {
        {"text", "not a program at all"},
        {"cut short by a killed download", program.substr(0, program.size() / 2)},
        {"headers only", program.substr(0, 4096)},
        {"a program without the product's version", ReadFileBytes(ProgramPath(L"tests", L"hold_file.exe"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pending copy is tried with the target present and with it missing.
        for (bool target : {true, false}) {
            TempFolder install;
            std::wstring folder = install.Path() + L"\\";
            if (target)
                WriteFileBytes(folder + L"a.exe", "old program");
            WriteFileBytes(folder + L"a.exe_", c.pending);
            // True here means no swap is due any more, although nothing was swapped in.
            EXPECT_TRUE(CompletePendingSwap(folder, L"a.exe"));
            EXPECT_EQ(FileExists(folder + L"a.exe"), target);
            if (target) {
                EXPECT_EQ(ReadFileBytes(folder + L"a.exe"), "old program");
            }
            EXPECT_FALSE(FileExists(folder + L"a.exe_"));
            // The refused copy keeps the pending bytes unchanged under a name that nothing runs.
            EXPECT_EQ(ReadFileBytes(folder + L"a.exe_.refused"), c.pending);
            EXPECT_FALSE(FileExists(folder + L"a.exe.bak"));
        }
    }
}

// A signed installation trusts its publisher's untouched programs, whichever intermediate
// authority of the same root issued the certificate, and nothing else.
TEST(ProgramSignature, SignedInstallationTrustsItsPublisher)
{
    TempFolder folder;
    // The signer is read from a signed installation program; each SignerCase says whether its
    // bytes should be taken.
    const InstallationSigner signer = ReadInstallationSigner(SignedInstallationProgram());
    ASSERT_EQ(signer.state, InstallationSigner::State::Signed);
    for (const SignerCase& c : SignerCases()) {
        SCOPED_TRACE(c.name);
        const std::wstring candidate = folder / L"candidate.exe";
        WriteFileBytes(candidate, c.bytes);
        EXPECT_EQ(IsTrustedByInstallation(candidate, signer), c.taken);
    }
    // A renewal is the same publisher, read from either side.
    EXPECT_EQ(ReadInstallationSigner(SignedProgram(L"renewed", L"TovaloRefresh.exe")).publisher, signer.publisher);
    // A missing candidate is never trusted.
    EXPECT_FALSE(IsTrustedByInstallation(folder / L"missing.exe", signer));
}

// The signature's own bytes overwritten: the headers still point at a signature nobody can read.
std::string SignatureGarbled(std::string bytes)
{
    // Reads a 32-bit little-endian value at a byte offset; memcpy avoids an unaligned read.
    const auto at = [&](size_t offset) {
        uint32_t value = 0;
        memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    };
    // The value at 0x3c is the PE header's offset; 24 more skips the 4-byte signature and the
    // 20-byte file header.
    const size_t optionalHeader = at(0x3c) + 24;
    // In a PE32+ optional header the data directories start at 112; each entry is 8 bytes, so the
    // security entry (index 4) is at 144. Its first word is a file offset.
    const size_t security = optionalHeader + 112 + IMAGE_DIRECTORY_ENTRY_SECURITY * 8;  // PE32+
    // Skips the 8-byte certificate header (length, revision, type), so the headers stay intact and
    // only the signature blob changes.
    const size_t start = at(security) + 8;                                              // after WIN_CERTIFICATE
    // Overwrites up to the end given by the directory's size field, but never past the end of the
    // file.
    for (size_t i = start; i < at(security) + at(security + 4) && i < bytes.size(); ++i)
        bytes[i] = 'x';
    return bytes;
}

// Only a whole program image without any signature makes an unsigned installation; a damaged or
// missing program is unreadable and trusts nothing, so that no damage opens a signed installation.
TEST(ProgramSignature, OnlyAWholeImageWithoutSignatureIsUnsigned)
{
    TempFolder folder;
    const std::string signedRefresh = ReadFileBytes(SignedInstallationProgram());
    using State = InstallationSigner::State;
    struct Case {
        const char* name;
        std::string installed;  // written as TovaloRefresh.exe; empty: missing
        State state;
    } cases[] = {
        {"signed", signedRefresh, State::Signed},
        {"a whole unsigned program", ReadFileBytes(ProgramPath(L"refresh", L"TovaloRefresh.exe")), State::Unsigned},
        {"cut to 64 bytes", signedRefresh.substr(0, 64), State::Unreadable},
        {"cut after its headers", signedRefresh.substr(0, 1024), State::Unreadable},
        {"its signature cut off", SignatureCutOff(signedRefresh), State::Unreadable},
        {"its signature unreadable", SignatureGarbled(signedRefresh), State::Unreadable},
        {"no program image", "no program", State::Unreadable},
        {"missing", "", State::Unreadable},
    };
    const std::vector<SignerCase> candidates = SignerCases();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring installed = folder / L"TovaloRefresh.exe";
        // Deleted first, so the "missing" case truly has no file and no earlier bytes remain.
        DeleteFileW(installed.c_str());
        if (!c.installed.empty())
            WriteFileBytes(installed, c.installed);
        const InstallationSigner signer = ReadInstallationSigner(installed);
        EXPECT_EQ(signer.state, c.state);
        for (const SignerCase& candidate : candidates) {
            const std::wstring path = folder / L"candidate.exe";
            WriteFileBytes(path, candidate.bytes);
            // An unsigned installation trusts every candidate and a signed one trusts exactly the
            // cases marked taken; Unreadable trusts none.
            EXPECT_EQ(IsTrustedByInstallation(path, signer),
                      c.state == State::Unsigned || (c.state == State::Signed && candidate.taken))
                << candidate.name;
        }
    }
    // Held by another program against readers: judged later, not taken for damaged.
    const std::wstring held = folder / L"held.exe";
    WriteFileBytes(held, signedRefresh);
    // With share mode 0 the file cannot be read now, which gives InUse rather than Unreadable.
    CHandle holder(CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.IsValid());
    EXPECT_EQ(ReadInstallationSigner(held).state, State::InUse);
}

// A pending copy swapped in by TovaloSwap or TovaloHub's repair obeys the same rule: a copy the
// installed program's signer does not vouch for is deleted, never swapped in.
TEST(PendingSwap, PendingCopyNotSignedAsTheInstalledProgramIsDropped)
{
    const std::string signedRefresh = ReadFileBytes(SignedInstallationProgram());
    const std::string unsignedRefresh = ReadFileBytes(ProgramPath(L"refresh", L"TovaloRefresh.exe"));
    struct Case {
        std::string name;
        std::string installed;
        std::string pending;
        bool swapped;
    };
    std::vector<Case> cases;
    // Each signer case becomes a pending copy beside the signed installation; it must be swapped
    // exactly when the case is taken.
    for (const SignerCase& c : SignerCases())
        cases.push_back({c.name, signedRefresh, c.bytes, c.taken});
    // An unsigned installation takes a program signed by another maker.
    cases.push_back({"another maker's into an unsigned installation", unsignedRefresh,
                     ReadFileBytes(SignedProgram(L"foreign", L"record_args.exe")), true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder install;
        std::wstring folder = install.Path() + L"\\";
        WriteFileBytes(folder + L"TovaloRefresh.exe", c.installed);
        WriteFileBytes(folder + L"TovaloRefresh.exe_", c.pending);
        // Unlike CompletePendingSwap, this leaves no pending, backup or refused file in either
        // outcome.
        EXPECT_EQ(SettlePendingSwap(folder, L"TovaloRefresh.exe"),
                  c.swapped ? SwapOutcome::Swapped : SwapOutcome::Refused);
        EXPECT_TRUE(ReadFileBytes(folder + L"TovaloRefresh.exe") == (c.swapped ? c.pending : c.installed));
        EXPECT_FALSE(FileExists(folder + L"TovaloRefresh.exe_"));
        EXPECT_FALSE(FileExists(folder + L"TovaloRefresh.exe.bak"));
        EXPECT_FALSE(FileExists(folder + L"TovaloRefresh.exe_.refused"));
    }
}

TEST(WebPage, BrowserLiesInProgramFiles)
{
    // The browser's path must end in the fixed folder and file name, and the file must exist.
    std::wstring path = InternetExplorerPath();
    const std::wstring tail = L"\\Internet Explorer\\iexplore.exe";
    ASSERT_GT(path.size(), tail.size());
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
    EXPECT_TRUE(FileExists(path)) << "Wine's prefix ships it";
}

}  // namespace
