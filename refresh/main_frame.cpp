/*
 * Drives TovaloRefresh's three steps through messages it posts itself: Create posts
 * WM_LIVEUPDATE_CHECK, OnCheck builds the update list and starts the download engine, and the
 * engine's callbacks store byte counts in atomics and post WM_LIVEUPDATE_PROGRESS. The last file's
 * PROGRESS_FINISHED posts WM_LIVEUPDATE_REPLACE, and both the check and the replace end in
 * WM_CLOSE, where OnClose hands m_updateDone to the application as m_startSwapper. A failed
 * download instead leaves the window open at step 2. m_updateDone alone keeps this run's copies:
 * while it is false, DiscardDownloads deletes them in OnDestroy at the latest.
 */
#include "refresh/main_frame.h"

#include <commctrl.h>

#include "common/errors.h"
#include "common/strings.h"
#include "common/support_log.h"
#include "framework/application.h"
#include "framework/error_report.h"
#include "framework/message_box.h"
#include "framework/skin_drawing.h"
#include "net/data_download_http.h"
#include "protocol/setup_list.h"
#include "refresh/brenmark_live_update_app.h"
#include "refresh/download_check.h"
#include "refresh/file_replacement.h"
#include "refresh/live_update_messages.h"
#include "refresh/resource.h"

namespace {
constexpr wchar_t kFrameClass[] = L"TovaloLiveUpdateFrame";
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr COLORREF kTextColour = RGB(98, 98, 98);
constexpr COLORREF kTextBackground = RGB(46, 44, 43);
constexpr COLORREF kBarFrame = RGB(54, 65, 94);

// Unlike FindOwnExecutable, keeps the path as the module reports it; RemoveStaleCopies appends "_"
// to it for the running program's pending copy.
std::wstring OwnExecutablePath()
{
    std::vector<wchar_t> buffer(32768);
    return std::wstring(buffer.data(), GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
}

// True when no file is left at path.
bool RemovePendingCopy(const std::wstring& path)
{
    // Attributes are cleared first so that a read-only copy can still be deleted; a file or folder
    // already missing counts as removed.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
           GetLastError() == ERROR_PATH_NOT_FOUND;
}

void SetBar(const CProgressCtrlEx& bar, int upper, int position)
{
    bar.SetRange32(0, upper);
    bar.SetPos(position);
}
}  // namespace

CMainFrame::CMainFrame() = default;

// DestroyWindow comes first so that OnDestroy stops the engine and discards unfinished copies; the
// reset covers a downloader still held afterwards.
CMainFrame::~CMainFrame()
{
    DestroyWindow();
    m_downloader.reset();
}

bool CMainFrame::Create(const std::wstring& folder)
{
    m_folder = folder;
    m_bmpBackground = LoadBitmapResource(IDB_REFRESH_FACE);
    if (!m_bmpBackground)
        return false;
    const SIZE size = GetBitmapSize(m_bmpBackground);

    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    if (!RegisterWindowClass(kFrameClass, icon, CS_HREDRAW | CS_VREDRAW))
        return false;
    CWindowArgs args;
    args.className = kFrameClass;
    args.title = LoadResourceString(IDS_APP_TITLE);
    args.style = WS_POPUP;
    args.exStyle = WS_EX_CONTROLPARENT;
    args.width = size.cx;
    args.height = size.cy;
    // Centres the window: a face 400 pixels wide on a screen 1920 pixels wide sits at x = (1920 -
    // 400) / 2 = 760.
    args.x = (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2;
    args.y = (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2;
    if (!CWindow::Create(args))
        return false;

    // Step 1 runs from the start; the labels of steps 2 and 3 stay disabled until MarkDone enables
    // them.
    MakeCurrent(0);
    m_btnSteps[1].Enable(false);
    m_btnSteps[2].Enable(false);
    SetBar(m_progFile, 100, 0);
    SetBar(m_progOverall, 100, 0);
    m_received = m_total = 0;
    m_doneCount = 0;
    m_fileCount = 0;
    // The check runs from the message loop, after Create has returned and the window exists, not
    // inside Create.
    PostMessageW(m_hWnd, WM_LIVEUPDATE_CHECK, 0, 0);
    return true;
}

bool CMainFrame::OnCreate(const CREATESTRUCTW&) { return CreateControls(); }

bool CMainFrame::CreateControls()
{
    m_font = CreateSkinFont();
    // Both helpers return false on a failed creation, so CreateControls, and with it OnCreate,
    // fails as a whole.
    auto text = [this](CColorStatic& control, const RECT& rect, DWORD align, UINT id) {
        if (!control.Create(kChild | align, rect, m_hWnd, id))
            return false;
        SendMessageW(control.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()), FALSE);
        control.SetTextColour(kTextColour);
        control.SetBackColour(kTextBackground);
        return true;
    };
    auto bar = [this](CProgressCtrlEx& control, UINT bitmap, const RECT& rect, UINT id) {
        if (!control.CreateFromBitmap(bitmap, kChild, rect, m_hWnd, id))
            return false;
        control.m_bDrawText = 0;
        control.m_clrFrame = kBarFrame;
        return true;
    };

    struct StepPlace {
        UINT id;
        UINT label;
        RECT icon;
        RECT text;
    } const steps[] = {
        {IDC_STEP1, IDB_STEP_CHECK_LABEL, {58, 85, 71, 98}, {81, 85, 210, 98}},
        {IDC_STEP2, IDB_STEP_DOWNLOAD_LABEL, {58, 107, 71, 120}, {81, 107, 250, 120}},
        {IDC_STEP3, IDB_STEP_FINISH_LABEL, {58, 129, 71, 142}, {81, 129, 186, 142}},
    };
    // Each step's icon and label share one control id; the icons show IDB_STEP_PENDING until
    // MakeCurrent or MarkDone changes them.
    for (int i = 0; i < 3; ++i) {
        if (!m_picSteps[i].CreateFromBitmap(IDB_STEP_PENDING, kChild, steps[i].icon, m_hWnd, steps[i].id) ||
            !m_btnSteps[i].CreateFromBitmap(steps[i].label, kChild, steps[i].text, m_hWnd, steps[i].id))
            return false;
    }
    if (!text(m_txtFileName, {58, 163, 208, 175}, SS_LEFT, IDC_TEXT) ||
        !text(m_txtFileBytes, {306, 163, 406, 175}, SS_RIGHT, IDC_TEXT) ||
        !bar(m_progFile, IDB_FILE_BAR, {55, 185, 409, 195}, IDC_FILE_BAR))
        return false;

    // The caption lets the face show through and goes with its window: nothing here keeps it.
    auto* caption = new CColorStatic(true, true);
    // When creation fails, no window is left to own the object, so it is deleted here.
    if (!caption->Create(kChild | SS_LEFT, {58, 207, 258, 219}, m_hWnd, IDC_NO_ID)) {
        delete caption;
        return false;
    }
    SendMessageW(caption->m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()), FALSE);
    caption->SetTextColour(kTextColour);
    caption->SetText(LoadResourceString(IDS_LIVEUPDATE_OVERALL_PROGRESS));

    return text(m_txtFileCount, {306, 207, 406, 219}, SS_RIGHT, IDC_TEXT) &&
           bar(m_progOverall, IDB_OVERALL_BAR, {55, 229, 409, 239}, IDC_OVERALL_BAR);
}

void CMainFrame::MakeCurrent(int step)
{
    SetFocus(m_btnSteps[step].m_hWnd);
    m_picSteps[step].ChangeBitmap(IDB_STEP_RUNNING);
}

void CMainFrame::MarkDone(int step)
{
    m_btnSteps[step].Enable(true);
    m_picSteps[step].ChangeBitmap(IDB_STEP_DONE);
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCHITTEST answers HTCAPTION everywhere, so the borderless popup can be dragged by any
    // point; WM_ERASEBKGND returns 1 because OnPaint covers the whole client area.
    switch (message) {
    case WM_LIVEUPDATE_CHECK:
        OnCheck();
        return 0;
    case WM_LIVEUPDATE_PROGRESS:
        OnProgress(wParam, lParam);
        return 0;
    case WM_LIVEUPDATE_REPLACE:
        ReplaceFiles();
        return 0;
    case WM_NCHITTEST:
        return HTCAPTION;
    case WM_ERASEBKGND:
        return 1;
    default:
        return CFrameWindow::WindowProc(message, wParam, lParam);
    }
}

void CMainFrame::OnPaint(CPaintDC& dc)
{
    const RECT client = ClientRect();
    const SIZE size = GetBitmapSize(m_bmpBackground);
    // The client area is filled first, so any part the bitmap copy leaves undrawn shows the window
    // colour.
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    DrawBitmapPart(dc, {0, 0, size.cx, size.cy}, m_bmpBackground, {0, 0, size.cx, size.cy}, CopyMode::LeaveOutMagenta);
}

void CMainFrame::OnCheck()
{
    try {
        // A CException thrown from here on ends in ReportError and WM_CLOSE, with m_updateDone
        // still false.
        std::unique_ptr<CUpdateList> list = CreateUpdateList(m_folder, ConfiguredUpdateServers());
        m_files = std::move(list->files);
        // Only the files are kept; the list object with the rest of its data goes now.
        list.reset();
        MarkDone(0);
        // Read before any download: the engine's thread only reads it.
        m_signer = ReadInstallationSigner(OwnExecutablePath());
        // This runs even when no file needs fetching, because a leftover pending copy must go
        // either way.
        if (!RemoveStaleCopies()) {
            AppMessageBox(IDS_LIVEUPDATE_REPLACE_FAILED, MB_OK);
            PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
            return;
        }
        if (m_files.empty()) {
            // Nothing differs from the release, so the run counts as done and OnClose still asks
            // for the swapper.
            m_updateDone = true;
            PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
            return;
        }
        StartDownloads();
    } catch (const CException& e) {
        ReportError(e, MB_OK);
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
}

bool CMainFrame::RemoveStaleCopies() const
{
    // A pending copy left by an earlier run was never checked against this release: TovaloSwap
    // or TovaloHub's repair must not find it. One that cannot go fails the run instead.
    bool removed = RemovePendingCopy(OwnExecutablePath() + L"_");
    for (const CSetupFileInfo& file : m_files) {
        // RemovePendingCopy comes before && removed, so it runs for every file even after an
        // earlier failure; one copy that stays makes the result false.
        removed = RemovePendingCopy(file.downloadPath) && removed;
        DeleteFileW(file.partialPath.c_str());  // a killed run's; the download writes it anew
    }
    return removed;
}

void CMainFrame::DiscardDownloads()
{
    for (CSetupFileInfo& file : m_files) {
        file.checkedCopy.reset();
        DeleteFileW(file.partialPath.c_str());
        DeleteFileW(file.downloadPath.c_str());
    }
}

void CMainFrame::StartDownloads()
{
    MakeCurrent(1);
    ULARGE_INTEGER freeBytes = {};
    // Free space that cannot be read is treated like too little of it.
    if (!GetDiskFreeSpaceExW(m_folder.c_str(), &freeBytes, nullptr, nullptr) ||
        !DownloadsFit(m_files, freeBytes.QuadPart)) {
        // Stalled at step 2 like any failed download, without a byte written.
        AppMessageBox(IDS_LIVEUPDATE_DOWNLOAD_FAILED, MB_OK);
        return;
    }
    m_downloader = std::make_unique<CDataDownloadByHttp>(CDownloadSettings::TovaloRefresh());
    m_downloader->SetObserver(this);
    for (size_t i = 0; i < m_files.size(); ++i) {
        const CSetupFileInfo& file = m_files[i];
        // The job id is the file's index in m_files; the callbacks check packageIndex against
        // m_files before using it.
        m_downloader->AddJob(static_cast<int32_t>(i), file.fileName, file.url, file.partialPath, file.size);
    }
    m_doneCount = 0;
    m_fileCount = static_cast<int>(m_files.size());
    // The overall bar counts files: with 4 files its range is 0 to 4, and each PROGRESS_FINISHED
    // sets it to the number done.
    SetBar(m_progOverall, m_fileCount, 0);
    m_downloader->Start();
}

// lParam: the file's index for PROGRESS_STARTED and PROGRESS_RECEIVED, the number of files done
// for PROGRESS_FINISHED (each message carries its own, so the last file is seen exactly once).
void CMainFrame::OnProgress(WPARAM kind, LPARAM lParam)
{
    // Messages still queued after a failure reset the downloader are dropped.
    if (!m_downloader)
        return;
    const ULONGLONG received = m_received;
    const ULONGLONG total = m_total;
    // Percent of the current file: 307200 of 1228800 bytes gives 307200 / 1228800 * 100 = 25; a
    // size of 0 shows 0 instead of dividing by zero.
    m_progFile.SetPos(total == 0 ? 0 : static_cast<int>(static_cast<double>(received) / total * 100.0));
    // Whole kilobytes, truncated: 1536 bytes shows as 1.
    m_txtFileBytes.SetText(LoadFormattedString(IDS_LIVEUPDATE_FILE_KILOBYTES, static_cast<int>(received / 1024),
                                               static_cast<int>(total / 1024)));
    switch (kind) {
    case PROGRESS_STARTED:
        // An index outside m_files leaves the shown name as it was.
        if (lParam >= 0 && static_cast<size_t>(lParam) < m_files.size())
            m_txtFileName.SetText(m_files[lParam].fileName);
        break;
    case PROGRESS_FINISHED: {
        const int done = static_cast<int>(lParam);
        m_txtFileCount.SetText(LoadFormattedString(IDS_LIVEUPDATE_FILE_COUNT, done, m_fileCount));
        m_progOverall.SetPos(done);
        // Replacement is posted to the window's own queue after step 2 is marked done, so it runs
        // on the window's thread.
        if (done == m_fileCount) {
            MarkDone(1);
            MakeCurrent(2);
            PostMessageW(m_hWnd, WM_LIVEUPDATE_REPLACE, 0, 0);
        }
        break;
    }
    case PROGRESS_FAILED:
        // The engine goes before its copies are deleted; the window stays open at step 2 and shows
        // the text ReportDownloadFailure stored.
        m_downloader.reset();
        DiscardDownloads();
        AppMessageBox(m_failureText, MB_OK);
        break;
    default:
        break;
    }
}

void CMainFrame::ReplaceFiles()
{
    try {
        // After success the checked copies' handles are released. After a failure DiscardDownloads
        // releases them and deletes the copies.
        ReplaceProgramFiles(m_files);
        m_updateDone = true;
        for (CSetupFileInfo& file : m_files)
            file.checkedCopy.reset();
    } catch (const CException&) {
        DiscardDownloads();
        AppMessageBox(IDS_LIVEUPDATE_REPLACE_FAILED, MB_OK);
    }
    // Either way the run ends here; OnClose passes m_updateDone on.
    PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void CMainFrame::OnClose()
{
    // The swapper is asked for only after a complete update, or when nothing needed fetching.
    if (auto* app = dynamic_cast<CBrenmarkLiveUpdateApp*>(GetApplication()))
        app->m_startSwapper = m_updateDone;
    DestroyWindow();
}

void CMainFrame::OnDestroy()
{
    // The engine is stopped and dropped before DiscardDownloads below deletes the copies it
    // writes.
    if (m_downloader) {
        m_downloader->Stop();
        m_downloader.reset();
    }
    // Closed before the end (or after a failure): no copy of this run outlives it.
    if (!m_updateDone)
        DiscardDownloads();
}

void CMainFrame::OnDownloadStart(const CDownloadJob& job)
{
    m_received = 0;
    m_total = static_cast<ULONGLONG>(job.size);
    PostMessageW(m_hWnd, WM_LIVEUPDATE_PROGRESS, PROGRESS_STARTED, job.packageIndex);
}

void CMainFrame::OnDownloadProgress(const CDownloadJob& job, ULONGLONG received, LONGLONG, int)
{
    m_received = received;
    m_total = static_cast<ULONGLONG>(job.size);
    PostMessageW(m_hWnd, WM_LIVEUPDATE_PROGRESS, PROGRESS_RECEIVED, job.packageIndex);
}

void CMainFrame::OnDownloadComplete(const CDownloadJob& job, int, DWORD)
{
    // After the first failure, later completions are neither checked nor counted.
    if (m_downloadFailed)
        return;
    // Only the release's own bytes may be put in place, a program only if it starts, and code only
    // if the installation's maker signed it.
    const size_t index = static_cast<size_t>(job.packageIndex);
    // An index outside m_files counts as unfit instead of reading past the vector.
    const DownloadVerdict verdict =
        index < m_files.size() ? CheckArrivedCopy(m_files[index], job.receivedMd5, m_signer) : DownloadVerdict::Unfit;
    if (verdict != DownloadVerdict::Fit) {
        // A publisher mismatch gets its own text; every other refusal reads as a failed download.
        const UINT text = verdict == DownloadVerdict::NotThePublishers ? IDS_LIVEUPDATE_NOT_PUBLISHERS
                                                                       : IDS_LIVEUPDATE_DOWNLOAD_FAILED;
        SupportLog(L"Refused " + job.name + L": " + LoadResourceString(text));
        ReportDownloadFailure(LoadResourceString(text));
        return;
    }
    m_received = m_total = static_cast<ULONGLONG>(job.size);
    // The atomic pre-increment gives each completion its own number: with three files they post 1,
    // 2 and 3, whatever thread finishes first.
    const int done = ++m_doneCount;
    PostMessageW(m_hWnd, WM_LIVEUPDATE_PROGRESS, PROGRESS_FINISHED, done);
}

void CMainFrame::OnDownloadCancel(const CDownloadJob*, DWORD) {}

void CMainFrame::OnDownloadError(const CDownloadJob&, DWORD, const CException& error)
{
    // TovaloRefresh's only text for a failed download; the engine's other errors name TovaloHub's.
    std::wstring text = dynamic_cast<const CRuntimeException*>(&error) != nullptr ? error.ErrorMessage() : L"";
    ReportDownloadFailure(text.empty() ? LoadResourceString(IDS_LIVEUPDATE_DOWNLOAD_FAILED) : text);
}

void CMainFrame::ReportDownloadFailure(const std::wstring& text)
{
    // exchange returns the earlier value, so only the first failure, an error or a refused file,
    // stores its text and posts PROGRESS_FAILED.
    if (m_downloadFailed.exchange(true))
        return;
    // Read by the window's thread once it handles the message, which is posted after this write.
    m_failureText = text;
    PostMessageW(m_hWnd, WM_LIVEUPDATE_PROGRESS, PROGRESS_FAILED, 0);
}
