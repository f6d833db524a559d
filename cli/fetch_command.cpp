// tovalo fetch: saves a model's current release as the servers give it into an offline bundle.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <map>
#include <mutex>
#include <optional>

#include "cli/bundle_manifest.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/device_check.h"
#include "cli/device_name.h"
#include "cli/error_text.h"
#include "cli/json_output.h"
#include "cli/stop_request.h"
#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/handles.h"
#include "common/md5.h"
#include "history/run_recorder.h"
#include "net/data_download_http.h"
#include "net/download_record.h"
#include "protocol/model_information_parser.h"
#include "protocol/model_loader.h"
#include "protocol/version_query.h"
#include "protocol/version_reply.h"

namespace {

// Each wait for the download's end or a stop times out after this long and is simply begun again.
constexpr DWORD kTickMs = 250;

// Model codes go into the version query, the model file's address and the bundle's file names.
bool IsModelCode(const std::wstring& code)
{
    // Between 1 and 32 ASCII letters, digits, "_" or "-": "KX505T" passes, "KX 505" and "" do not.
    if (code.empty() || code.size() > 32)
        return false;
    return std::all_of(code.begin(), code.end(), [](wchar_t c) {
        return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_' ||
               c == L'-';
    });
}

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    // Unequal lengths never match; used for MD5 digits, where "AB12" equals "ab12".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

std::wstring LocalPathOf(const std::wstring& folder, const std::wstring& bundlePath)
{
    // folder must end with a backslash: "C:\b\" and "files/GOLF/A.DB" give "C:\b\files\GOLF\A.DB".
    std::wstring path = folder + bundlePath;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::wstring AbsoluteFolder(const std::wstring& folder)
{
    // The first call returns the length needed with the terminator, the second the length written
    // without it, which the resize keeps.
    DWORD length = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    if (length == 0 || (length = GetFullPathNameW(folder.c_str(), length, full.data(), nullptr)) == 0)
        throw CSystemException(GetLastError());
    full.resize(length);
    // The trailing backslash lets LocalPathOf and the bundle.json path append to the folder
    // directly.
    if (full.back() != L'\\')
        full += L'\\';
    return full;
}

// Hears the download engine on its thread: each package as it completes, and how the download ended.
class FetchObserver : public CDataDownloadObserver {
public:
    struct Completed {
        // The package's index in the release, as given to AddJob.
        int32_t index;
        std::wstring localPath;
        std::wstring receivedMd5;
    };

    FetchObserver(size_t jobCount, bool showLines)
        : m_ended(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_jobCount(jobCount), m_showLines(showLines)
    {
        if (!m_ended.IsValid())
            throw CSystemException(GetLastError());
    }
    HANDLE Ended() const { return m_ended.Get(); }
    ULONGLONG BytesReceived() const { return m_bytesReceived; }
    // Called once, after the engine has stopped.
    std::vector<Completed> TakeCompleted()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::move(m_completed);
    }
    // The error that ended the download, if one did.
    std::optional<std::pair<std::wstring, nlohmann::json>> Error()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_error;
    }

    void OnDownloadStart(const CDownloadJob&) override { m_lastReceived = 0; }
    // Counts only bytes above both the last report and the resumed part: resumed 1000 with reports
    // 1500 and 2500 adds 500 then 1000.
    void OnDownloadProgress(const CDownloadJob& job, ULONGLONG received, LONGLONG, int) override
    {
        // The part kept from an interrupted download was not received now.
        const ULONGLONG before = (std::max)(m_lastReceived, static_cast<ULONGLONG>(job.resumedBytes));
        if (received > before)
            m_bytesReceived += received - before;
        m_lastReceived = received;
    }
    void OnDownloadComplete(const CDownloadJob& job, int, DWORD) override
    {
        // Written before taking the lock; the event is set only when the count reaches every job.
        if (m_showLines)
            WriteOut(L"  fetched " + job.name + L" (" + std::to_wstring(job.size) + L" bytes)\n");
        std::lock_guard<std::mutex> guard(m_lock);
        m_completed.push_back({job.packageIndex, job.localPath, job.receivedMd5});
        if (m_completed.size() == m_jobCount)
            SetEvent(m_ended.Get());
    }
    void OnDownloadCancel(const CDownloadJob*, DWORD) override { SetEvent(m_ended.Get()); }
    void OnDownloadError(const CDownloadJob&, DWORD, const CException& error) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Kept as console text and as JSON; the first error ends the wait.
            m_error.emplace(ErrorText(error), ErrorJson(error));
        }
        SetEvent(m_ended.Get());
    }

private:
    CHandle m_ended;
    const size_t m_jobCount;
    const bool m_showLines;
    std::mutex m_lock;
    std::vector<Completed> m_completed;
    std::optional<std::pair<std::wstring, nlohmann::json>> m_error;
    // Atomic because the engine's thread adds while the main thread reads it after the wait.
    std::atomic<ULONGLONG> m_bytesReceived{0};
    ULONGLONG m_lastReceived = 0;  // the engine's thread only
};

// The files of an earlier fetch into the folder, by bundle path; none when its bundle.json is
// missing or cannot be read (it only saves downloads, it decides nothing).
std::map<std::wstring, BundleFile> EarlierFiles(const std::wstring& manifestPath)
{
    std::map<std::wstring, BundleFile> files;
    try {
        CHandle file(CreateFileW(LongPath(manifestPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        // Past the size cap or unopened, the earlier list is skipped unread rather than failing
        // the fetch.
        if (!file.IsValid() || GetFileLength(manifestPath) > kMaxBundleManifestBytes)
            return files;
        std::string text(static_cast<size_t>(GetFileLength(manifestPath)), '\0');
        DWORD read = 0;
        if (!text.empty() && (!ReadFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr) ||
                              read != text.size()))
            return files;
        // Should two entries share a path, emplace keeps the first.
        for (BundleFile& entry : ParseManifest(text).files)
            files.emplace(entry.path, std::move(entry));
    } catch (const CException&) {
        // Any parse error leaves no earlier files at all rather than part of them.
        files.clear();
    }
    return files;
}

// The digest of a package's file that an earlier fetch left and that may stay: its bytes are the
// release's (the listed digest), or an earlier bundle.json lists it from the same address with
// this size and digest. A file that may not stay is removed with its download record; one of
// another size is left to the engine, which continues it when its record allows. "" when the
// package must be downloaded.
std::wstring KeptDigest(const CDownloadRecords& records, const std::wstring& local, const CPackageInfo& package,
                        const BundleFile* earlier)
{
    WIN32_FILE_ATTRIBUTE_DATA found{};
    // No file there: the package is downloaded.
    if (!GetFileAttributesExW(LongPath(local).c_str(), GetFileExInfoStandard, &found))
        return L"";
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw CRuntimeException(local + L": a folder where the bundle keeps a package.");
    const ULONGLONG size = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    // A file of another size is left in place for the engine to continue or replace.
    if (size != static_cast<ULONGLONG>(package.size))
        return L"";
    const std::wstring md5 = CMd5Digest::FileDigest(LongPath(local), StopRequested);
    // The digest may have been cut short by the stop, so it is not trusted then.
    if (StopRequested())
        throw CAbortException();
    if (!md5.empty() && !package.md5.empty() && EqualsIgnoringCase(md5, package.md5))
        return md5;
    // Without a listed digest, an earlier bundle.json vouches only for the same address, size and
    // exact digest.
    if (!md5.empty() && earlier != nullptr && earlier->url == package.url && earlier->size == size &&
        earlier->md5 == md5)
        return md5;
    // The attribute is cleared so a read-only file can go too, and the record with it so the
    // engine does not continue from removed bytes.
    SetFileAttributesW(LongPath(local).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(LongPath(local).c_str());
    records.Delete(local);
    return L"";
}

// Writes bytes as the file at path in one step: a temporary file beside it, moved over it.
void ReplaceFile(const std::wstring& path, const std::string& bytes)
{
    // A ".part" left over is overwritten, since CREATE_ALWAYS truncates it.
    const std::wstring temporary = path + L".part";
    {
        CHandle file(CreateFileW(LongPath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file.IsValid() ||
            (!bytes.empty() &&
             (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
              written != bytes.size())) ||
            !FlushFileBuffers(file.Get())) {
            // The error code is taken before Close and DeleteFileW can change it.
            const DWORD error = GetLastError();
            file.Close();
            DeleteFileW(LongPath(temporary).c_str());
            throw CRuntimeException(path + L": cannot be written: " + SystemErrorText(error));
        }
    }
    // Flushed before the move so the moved file holds all its bytes; the old file is replaced only
    // if every write succeeded.
    if (!MoveFileExW(LongPath(temporary).c_str(), LongPath(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(LongPath(temporary).c_str());
        throw CRuntimeException(path + L": cannot be written: " + SystemErrorText(error));
    }
}

struct FetchOutcome {
    // Paths of packages downloaded now; kept holds those left from an earlier fetch.
    std::vector<std::wstring> fetched;  // bundle paths
    std::vector<std::wstring> kept;
    ULONGLONG bytesReceived = 0;
};

// Downloads what the folder lacks of the release and writes the version reply, the model file and
// bundle.json last, so that a fetch cut off midway never leaves a bundle that passes its checks.
FetchOutcome FetchInto(const std::wstring& folder, const CModelInformation& info, const BundleFile& replyFile,
                       const std::vector<char>& reply, const BundleFile& modelFile, const std::vector<char>& modelBytes,
                       bool json)
{
    CreateFolderTree(LongPath(folder));
    const std::wstring manifestPath = folder + kBundleManifestName;
    // Read before anything is written, so a new bundle.json cannot hide the earlier digests.
    const std::map<std::wstring, BundleFile> earlier = EarlierFiles(manifestPath);

    BundleManifest manifest;
    manifest.model = info.modelCode;
    manifest.mainVersion = info.mainVersion;
    manifest.subVersion = info.subVersion;
    manifest.firmwareVersion = info.firmwareVersion;
    manifest.databaseVersion = info.databaseVersion;
    manifest.fetchedAt = FromUtf8(UtcTimeText());
    manifest.files = {replyFile, modelFile};
    // Slots 0 and 1 hold the version reply and model file, package i goes to slot i + 2; each is
    // filled before bundle.json is written, or a throw leaves bundle.json untouched.
    manifest.files.resize(info.packages.size() + 2);

    FetchOutcome outcome;
    CDataDownloadByHttp engine(CDownloadSettings::TovaloHub());
    engine.m_bRenameOnConflict = 0;  // a package's file has one name in a bundle
    engine.KeepRecordsIn(folder);    // beside files\, so an interrupted fetch continues
    const CDownloadRecords records(folder);
    std::vector<std::wstring> localPaths(info.packages.size());
    size_t jobs = 0;
    for (size_t i = 0; i < info.packages.size(); ++i) {
        const CPackageInfo& package = info.packages[i];
        const std::wstring path = BundlePackagePath(package);
        const std::wstring local = LocalPathOf(folder, path);
        localPaths[i] = local;
        CreateFolderTree(LongPath(ParentFolderOf(local)));
        // A package path that leads out of the folder ends the whole fetch before any download.
        if (!StaysInsideFolder(folder, local))
            throw CRuntimeException(local + L": a link that leads out of the bundle folder.");
        const auto found = earlier.find(path);
        const std::wstring kept =
            KeptDigest(records, local, package, found == earlier.end() ? nullptr : &found->second);
        if (!kept.empty()) {
            manifest.files[i + 2] = {path, static_cast<uint64_t>(package.size), kept, package.url};
            outcome.kept.push_back(path);
            continue;
        }
        // Only a listed digest may vouch for bytes kept from an interrupted download.
        engine.AddJob(static_cast<int32_t>(i), path, package.url, local, package.size,
                      package.kind != 0 ? package.md5 : std::wstring());
        ++jobs;
    }

    // With nothing to download the engine is never started and the bundle is rewritten from kept
    // files.
    if (jobs > 0) {
        FetchObserver observer(jobs, !json);
        engine.SetObserver(&observer);
        CHandle stopRequest(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!stopRequest.IsValid())
            throw CSystemException(GetLastError());
        RunStopTarget stopTarget(stopRequest.Get());
        engine.Start();
        const HANDLE events[] = {observer.Ended(), stopRequest.Get()};
        DWORD woken = WAIT_TIMEOUT;
        // Wakes on the observer's event (index 0) or the stop event (index 1).
        while (woken == WAIT_TIMEOUT)
            woken = WaitForMultipleObjects(2, events, FALSE, kTickMs);
        // Stopped in every case before the observer's results are read.
        engine.Stop();
        outcome.bytesReceived = observer.BytesReceived();
        if (auto error = observer.Error())
            throw CRuntimeException(error->first.substr(0, error->first.find_last_not_of(L'\n') + 1));
        std::vector<FetchObserver::Completed> completed = observer.TakeCompleted();
        // Anything short of every job completing is taken as a stop; the files and records left
        // let a later fetch continue.
        if (woken != WAIT_OBJECT_0 || completed.size() != jobs)
            throw CAbortException();
        for (const FetchObserver::Completed& done : completed) {
            const size_t i = static_cast<size_t>(done.index);
            const CPackageInfo& package = info.packages[i];
            const std::wstring path = BundlePackagePath(package);
            // A file the engine wrote under another name cannot be listed at its bundle path.
            if (done.localPath != localPaths[i])
                throw CRuntimeException(localPaths[i] + L": cannot be written.");
            std::wstring md5 = done.receivedMd5;
            // The engine's digest is used when it gave one; otherwise the file is read back.
            if (md5.empty())
                md5 = CMd5Digest::FileDigest(LongPath(done.localPath));
            if (md5.empty())
                throw CRuntimeException(done.localPath + L": cannot be read back.");
            // Only packages of a kind other than 0 with a listed digest are compared; a mismatch
            // removes the file and its record so the next fetch downloads it anew.
            if (package.kind != 0 && !package.md5.empty() && !EqualsIgnoringCase(md5, package.md5)) {
                DeleteFileW(LongPath(done.localPath).c_str());
                records.Delete(done.localPath);
                throw CRuntimeException(package.url + L": the server sent other bytes than the release lists (MD5 " +
                                        md5 + L", listed " + package.md5 + L").");
            }
            // Filled by index, so bundle.json lists packages in the release's order whatever the
            // completion order.
            manifest.files[i + 2] = {path, static_cast<uint64_t>(package.size), md5, package.url};
            outcome.fetched.push_back(path);
        }
    }

    ReplaceFile(LocalPathOf(folder, replyFile.path), std::string(reply.begin(), reply.end()));
    ReplaceFile(LocalPathOf(folder, modelFile.path), std::string(modelBytes.begin(), modelBytes.end()));
    ReplaceFile(manifestPath, ManifestText(manifest));
    return outcome;
}

nlohmann::json Utf8Paths(const std::vector<std::wstring>& paths)
{
    nlohmann::json list = nlohmann::json::array();
    for (const std::wstring& path : paths)
        list.push_back(ToUtf8(path));
    return list;
}

}  // namespace

// Fetches a model's current release into a bundle folder: it checks the arguments, asks the
// servers for the version reply and model file, downloads or keeps each package, and reports what
// was fetched and kept.
int RunFetchCommand(const CommandLine& line)
{
    const bool json = line.Has(L"json");
    const wchar_t drive = DriveArgument(line);
    std::wstring model = line.Option(L"model");
    const std::wstring to = line.Option(L"to");
    std::wstring usage;
    if (to.empty())
        usage = L"--to FOLDER is needed";
    else if ((drive != 0) == line.Has(L"model"))
        usage = L"give either DRIVE or --model CODE";
    else if (line.Has(L"model") && !IsModelCode(model))
        usage = L"not a model code: " + model + L" (letters, digits, \"-\" and \"_\", as KX505T)";
    if (!usage.empty()) {
        WriteErr(usage + L"\n\nSee tovalo fetch --help.\n");
        return EXIT_USAGE;
    }
    // Installed only once the arguments are valid, so a usage error ends before it.
    InstallStopHandler();
    try {
        if (drive != 0) {
            std::unique_ptr<CTovaloDisk> device = FindDevice(drive);
            if (!json)
                WriteOut(OwnerDeviceName(*device) + L"\n");
            model = device->GetModelCode();
        }
        UpdateServers servers = ConfiguredUpdateServers();
        servers.cancel = StopRequestCancel();
        CModelInformation info;
        info.modelCode = model;
        std::vector<char> reply;
        std::vector<char> modelBytes;
        try {
            // As TovaloHub asks: an empty caller identity and the model code as tkind.
            QueryVersion(info, L"", model, servers, reply);
            FetchModelInformation(info, servers, modelBytes);
        } catch (const CException&) {
            if (StopRequested())
                throw CAbortException();
            throw;
        }
        // The reply's size, MD5 and query address go into bundle.json so the bundle can be checked
        // later.
        const BundleFile replyFile{kBundleVersionReplyName, reply.size(), Md5HexOf(reply.data(), reply.size()),
                                   VersionQueryUrl(servers.versionServer, L"", model)};
        const BundleFile modelFile{BundleModelFilePath(model), modelBytes.size(),
                                   Md5HexOf(modelBytes.data(), modelBytes.size()),
                                   ModelInformationUrl(servers.contentServer, info)};
        // The folder is resolved only after both server answers arrived, and it is created by
        // FetchInto.
        const std::wstring folder = AbsoluteFolder(to);
        if (!json)
            WriteOut(L"Release " + info.mainVersion + L"/" + info.subVersion + L" of " + model + L" into " + folder +
                     L"\n");
        const FetchOutcome outcome = FetchInto(folder, info, replyFile, reply, modelFile, modelBytes, json);
        if (json) {
            WriteJson({{"result", "ok"},
                       {"folder", ToUtf8(folder)},
                       {"release", ModelVersionsJson(info)},
                       {"fetched", Utf8Paths(outcome.fetched)},
                       {"kept", Utf8Paths(outcome.kept)},
                       {"bytesReceived", outcome.bytesReceived}});
        } else {
            // The trailing backslash is dropped for the printed command: "C:\b\" shows as "C:\b".
            WriteOut(std::to_wstring(outcome.fetched.size()) + L" packages downloaded, " +
                     std::to_wstring(outcome.kept.size()) + L" kept from the last fetch, " +
                     std::to_wstring(outcome.bytesReceived) + L" bytes received. The bundle is ready: tovalo update " +
                     L"DRIVE --from \"" + folder.substr(0, folder.size() - 1) + L"\"\n");
        }
        return EXIT_OK;
    } catch (const CAbortException&) {
        // Downloads left behind by a stop are kept, so running the fetch again continues them.
        return ReportStopped(L"The fetch was stopped; fetching again continues it.", json);
    } catch (const CException& e) {
        return ReportFailure(e, json);
    }
}
