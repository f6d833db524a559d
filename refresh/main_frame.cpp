#include "refresh/main_frame.h"

#include <commctrl.h>

#include <algorithm>

#include "common/errors.h"
#include "framework/application.h"
#include "framework/message_box.h"
#include "framework/strings.h"
#include "net/data_download_http.h"
#include "protocol/setup_list.h"
#include "refresh/brenmark_live_update_app.h"
#include "refresh/file_replacement.h"
#include "refresh/live_update_messages.h"
#include "refresh/resource.h"

namespace {
constexpr wchar_t kFrameClass[] = L"TovaloLiveUpdateFrame";
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kTextColor = RGB(98, 98, 98);
constexpr COLORREF kTextBackground = RGB(46, 44, 43);
constexpr COLORREF kBarFrame = RGB(54, 65, 94);
constexpr int kLabelFrames = 4;

HBITMAP LoadBitmapResource(UINT id)
{
    return static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

SIZE BitmapSize(HBITMAP bitmap)
{
    BITMAP info = {};
    GetObjectW(bitmap, sizeof info, &info);
    return {info.bmWidth, info.bmHeight};
}

HWND CreateChild(HWND parent, const wchar_t* className, DWORD style, const RECT& rect, UINT id)
{
    return CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// Copies the part (x, y, w, h) of bitmap stretched onto target.
void StretchPart(HDC dc, const RECT& target, HBITMAP bitmap, int x, int y, int w, int h)
{
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, target.left, target.top, target.right - target.left, target.bottom - target.top, source, x, y, w,
               h, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

std::wstring OwnExecutablePath()
{
    std::vector<wchar_t> buffer(32768);
    return std::wstring(buffer.data(), GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
}

void DrawFrame(HDC dc, int w, int h, COLORREF color)
{
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(dc, pen);
    POINT corners[] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}};
    Polyline(dc, corners, 5);
    SelectObject(dc, old);
    DeleteObject(pen);
}
}  // namespace

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame()
{
    DestroyWindow();
    m_downloader.reset();
    for (Step& step : m_steps) {
        DeleteObject(step.iconBitmap);
        DeleteObject(step.labelBitmap);
    }
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(m_background), static_cast<HGDIOBJ>(m_font),
                           static_cast<HGDIOBJ>(m_textBrush), static_cast<HGDIOBJ>(m_fileBar.bitmap),
                           static_cast<HGDIOBJ>(m_overallBar.bitmap)})
        if (object != nullptr)
            DeleteObject(object);
}

bool CMainFrame::Create(const std::wstring& folder)
{
    m_folder = folder;
    m_background = LoadBitmapResource(IDB_REFRESH_FACE);
    if (m_background == nullptr)
        return false;
    m_backgroundSize = BitmapSize(m_background);

    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    if (!RegisterWindowClass(kFrameClass, icon, CS_HREDRAW | CS_VREDRAW))
        return false;
    CWindowArgs args;
    args.className = kFrameClass;
    args.title = LoadResourceString(IDS_APP_TITLE);
    args.style = WS_POPUP;
    args.exStyle = WS_EX_CONTROLPARENT;
    args.width = m_backgroundSize.cx;
    args.height = m_backgroundSize.cy;
    args.x = (GetSystemMetrics(SM_CXSCREEN) - m_backgroundSize.cx) / 2;
    args.y = (GetSystemMetrics(SM_CYSCREEN) - m_backgroundSize.cy) / 2;
    if (!CWindow::Create(args))
        return false;

    MakeCurrent(m_steps[0]);
    EnableWindow(m_steps[1].label, FALSE);
    EnableWindow(m_steps[2].label, FALSE);
    SetBar(m_fileBar, 100, 0);
    SetBar(m_overallBar, 100, 0);
    m_received = m_total = 0;
    PostMessageW(m_hWnd, WM_LIVEUPDATE_CHECK, 0, 0);
    return true;
}

bool CMainFrame::OnCreate(const CREATESTRUCTW&)
{
    CreateControls();
    return true;
}

void CMainFrame::CreateControls()
{
    m_font = CreateFontW(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"굴림");
    m_textBrush = CreateSolidBrush(kTextBackground);

    struct StepPlace {
        UINT id;
        UINT label;
        RECT icon;
        RECT text;
    } const places[] = {
        {IDC_STEP1, IDB_STEP_CHECK_LABEL, {58, 85, 71, 98}, {81, 85, 210, 98}},
        {IDC_STEP2, IDB_STEP_DOWNLOAD_LABEL, {58, 107, 71, 120}, {81, 107, 250, 120}},
        {IDC_STEP3, IDB_STEP_FINISH_LABEL, {58, 129, 71, 142}, {81, 129, 186, 142}},
    };
    for (int i = 0; i < 3; ++i) {
        Step& step = m_steps[i];
        step.icon = CreateChild(m_hWnd, WC_STATICW, SS_BITMAP, places[i].icon, places[i].id);
        ChangeBitmap(step, IDB_STEP_PENDING);
        step.label = CreateChild(m_hWnd, WC_BUTTONW, BS_OWNERDRAW, places[i].text, places[i].id);
        step.labelBitmap = LoadBitmapResource(places[i].label);
    }
    m_fileName = CreateChild(m_hWnd, WC_STATICW, SS_LEFT, {58, 163, 208, 175}, IDC_TEXT);
    m_fileBytes = CreateChild(m_hWnd, WC_STATICW, SS_RIGHT, {306, 163, 406, 175}, IDC_TEXT);
    m_fileBar.window = CreateChild(m_hWnd, WC_STATICW, SS_OWNERDRAW, {55, 185, 409, 195}, IDC_FILE_BAR);
    m_fileBar.bitmap = LoadBitmapResource(IDB_FILE_BAR);
    m_caption = CreateChild(m_hWnd, WC_STATICW, SS_LEFT, {58, 207, 258, 219}, IDC_NO_ID);
    SetWindowTextW(m_caption, L"全体進行状況");
    m_fileCountText = CreateChild(m_hWnd, WC_STATICW, SS_RIGHT, {306, 207, 406, 219}, IDC_TEXT);
    m_overallBar.window = CreateChild(m_hWnd, WC_STATICW, SS_OWNERDRAW, {55, 229, 409, 239}, IDC_OVERALL_BAR);
    m_overallBar.bitmap = LoadBitmapResource(IDB_OVERALL_BAR);
    for (HWND text : {m_fileName, m_fileBytes, m_caption, m_fileCountText})
        SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
}

void CMainFrame::ChangeBitmap(Step& step, UINT bitmapId)
{
    HBITMAP bitmap = LoadBitmapResource(bitmapId);
    SendMessageW(step.icon, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    if (step.iconBitmap != nullptr)
        DeleteObject(step.iconBitmap);
    step.iconBitmap = bitmap;
    InvalidateRect(step.icon, nullptr, TRUE);
}

void CMainFrame::MakeCurrent(Step& step)
{
    SetFocus(step.label);
    ChangeBitmap(step, IDB_STEP_RUNNING);
}

void CMainFrame::MarkDone(Step& step)
{
    EnableWindow(step.label, TRUE);
    ChangeBitmap(step, IDB_STEP_DONE);
}

void CMainFrame::SetBar(Bar& bar, int upper, int position)
{
    bar.upper = upper;
    bar.position = position;
    InvalidateRect(bar.window, nullptr, FALSE);
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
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
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.CtlType == ODT_BUTTON)
            DrawLabel(item);
        else
            DrawBar(item);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC:
        if (HBRUSH brush = ColorFor(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)))
            return reinterpret_cast<LRESULT>(brush);
        return Default();
    default:
        return CWindow::WindowProc(message, wParam, lParam);
    }
}

void CMainFrame::OnPaint(CPaintDC& dc)
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, m_background);
    TransparentBlt(dc, 0, 0, m_backgroundSize.cx, m_backgroundSize.cy, source, 0, 0, m_backgroundSize.cx,
                   m_backgroundSize.cy, kMagenta);
    SelectObject(source, old);
    DeleteDC(source);
}

void CMainFrame::DrawLabel(const DRAWITEMSTRUCT& item)
{
    for (const Step& step : m_steps) {
        if (step.label != item.hwndItem)
            continue;
        const SIZE size = BitmapSize(step.labelBitmap);
        const int frameHeight = size.cy / kLabelFrames;
        int frame = (item.itemState & ODS_SELECTED) ? 2 : (item.itemState & ODS_DISABLED) ? 3 : (item.itemState & ODS_FOCUS) ? 1 : 0;
        StretchPart(item.hDC, item.rcItem, step.labelBitmap, 0, frame * frameHeight, size.cx, frameHeight);
    }
}

void CMainFrame::DrawBar(const DRAWITEMSTRUCT& item)
{
    const Bar& bar = item.hwndItem == m_fileBar.window ? m_fileBar : m_overallBar;
    const int w = item.rcItem.right - item.rcItem.left;
    const int h = item.rcItem.bottom - item.rcItem.top;
    const SIZE size = BitmapSize(bar.bitmap);
    const double fraction = bar.upper == 0 ? 0.0 : static_cast<double>(bar.position) / bar.upper;

    HDC empty = CreateCompatibleDC(item.hDC);
    HDC filled = CreateCompatibleDC(item.hDC);
    HBITMAP emptyImage = CreateCompatibleBitmap(item.hDC, w, h);
    HBITMAP filledImage = CreateCompatibleBitmap(item.hDC, w, h);
    HGDIOBJ oldEmpty = SelectObject(empty, emptyImage);
    HGDIOBJ oldFilled = SelectObject(filled, filledImage);
    const RECT whole = {0, 0, w, h};
    StretchPart(empty, whole, bar.bitmap, 0, size.cy / 2, size.cx, size.cy / 2);
    StretchPart(filled, whole, bar.bitmap, 0, 0, size.cx, size.cy / 2);
    DrawFrame(empty, w, h, kBarFrame);
    DrawFrame(filled, w, h, kBarFrame);
    BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, w, h, empty, 0, 0, SRCCOPY);
    BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, static_cast<int>(fraction * w + 0.5), h, filled, 0, 0, SRCCOPY);
    SelectObject(empty, oldEmpty);
    SelectObject(filled, oldFilled);
    DeleteObject(emptyImage);
    DeleteObject(filledImage);
    DeleteDC(empty);
    DeleteDC(filled);
}

HBRUSH CMainFrame::ColorFor(HWND control, HDC dc)
{
    SetTextColor(dc, kTextColor);
    if (control == m_caption) {
        SetBkMode(dc, TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    if (control == m_fileName || control == m_fileBytes || control == m_fileCountText) {
        SetBkColor(dc, kTextBackground);
        return m_textBrush;
    }
    return nullptr;
}

void CMainFrame::OnCheck()
{
    try {
        std::unique_ptr<CUpdateList> list = CreateUpdateList(m_folder, ConfiguredRefreshServers());
        m_files = std::move(list->files);
        list.reset();
        // A pending copy of this executable that this run does not fetch again is stale (a run
        // killed halfway, say): TovaloSwap must not put it in place.
        const std::wstring ownPath = OwnExecutablePath();
        if (std::none_of(m_files.begin(), m_files.end(),
                         [&](const CSetupFileInfo& file) { return IsSamePath(file.targetPath, ownPath); }))
            DeleteFileW((ownPath + L"_").c_str());
        MarkDone(m_steps[0]);
        if (m_files.empty()) {
            m_updateDone = true;
            PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
            return;
        }
        StartDownloads();
    } catch (const CException& e) {
        e.ReportError(MB_OK);
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
}

void CMainFrame::StartDownloads()
{
    MakeCurrent(m_steps[1]);
    m_downloader = std::make_unique<CDataDownloadByHttp>(CDownloadSettings::TovaloRefresh());
    m_downloader->SetObserver(this);
    for (size_t i = 0; i < m_files.size(); ++i) {
        const CSetupFileInfo& file = m_files[i];
        m_downloader->AddJob(static_cast<int32_t>(i), file.fileName, file.url, file.downloadPath, file.size);
    }
    m_doneCount = 0;
    m_fileCount = static_cast<int>(m_files.size());
    SetBar(m_overallBar, m_fileCount, 0);
    m_downloader->Start();
}

// lParam: the file's index for PROGRESS_STARTED and PROGRESS_RECEIVED, the number of files done
// for PROGRESS_FINISHED (each message carries its own, so the last file is seen exactly once).
void CMainFrame::OnProgress(WPARAM kind, LPARAM lParam)
{
    if (!m_downloader)
        return;
    const ULONGLONG received = m_received;
    const ULONGLONG total = m_total;
    SetBar(m_fileBar, 100, total == 0 ? 0 : static_cast<int>(static_cast<double>(received) / total * 100.0));
    SetWindowTextW(m_fileBytes, FormatText(L"%dKB / %dKB", static_cast<int>(received / 1024),
                                           static_cast<int>(total / 1024)).c_str());
    switch (kind) {
    case PROGRESS_STARTED:
        if (lParam >= 0 && static_cast<size_t>(lParam) < m_files.size())
            SetWindowTextW(m_fileName, m_files[lParam].fileName.c_str());
        break;
    case PROGRESS_FINISHED: {
        const int done = static_cast<int>(lParam);
        SetWindowTextW(m_fileCountText, FormatText(L"%d / %d", done, m_fileCount).c_str());
        SetBar(m_overallBar, m_fileCount, done);
        if (done == m_fileCount) {
            MarkDone(m_steps[1]);
            MakeCurrent(m_steps[2]);
            PostMessageW(m_hWnd, WM_LIVEUPDATE_REPLACE, 0, 0);
        }
        break;
    }
    case PROGRESS_FAILED:
        m_downloader.reset();
        // Copies that will never be put in place must not be taken for pending swaps later.
        for (const CSetupFileInfo& file : m_files)
            DeleteFileW(file.downloadPath.c_str());
        break;
    default:
        break;
    }
}

void CMainFrame::ReplaceFiles()
{
    const std::wstring ownPath = OwnExecutablePath();
    size_t current = m_files.size();
    try {
        for (size_t i = 0; i < m_files.size(); ++i) {
            if (IsSamePath(m_files[i].targetPath, ownPath))
                continue;  // TovaloSwap puts this one in place once TovaloRefresh has ended
            current = i;
            ReplaceDownloadedFile(m_files[i]);
        }
        current = m_files.size();
        m_updateDone = true;
    } catch (const CSystemException&) {
        AppMessageBox(IDS_LIVEUPDATE_REPLACE_FAILED, MB_OK);
    } catch (...) {
        AppMessageBox(IDS_LIVEUPDATE_REPLACE_FAILED, MB_OK);
        if (current < m_files.size())
            RestoreBackup(m_files[current]);
    }
    if (!m_updateDone)
        for (const CSetupFileInfo& file : m_files)
            DeleteFileW(file.downloadPath.c_str());
    PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void CMainFrame::OnClose()
{
    if (auto* app = dynamic_cast<CBrenmarkLiveUpdateApp*>(GetApplication()))
        app->m_startSwapper = m_updateDone;
    DestroyWindow();
}

void CMainFrame::OnDestroy()
{
    if (m_downloader) {
        m_downloader->Stop();
        m_downloader.reset();
    }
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
    if (m_downloadFailed)
        return;
    // Only the release's own bytes may be put in place: the list's digest is the release's.
    const size_t index = static_cast<size_t>(job.packageIndex);
    if (index >= m_files.size() || !SameDigest(job.receivedMd5, m_files[index].md5)) {
        m_downloadFailed = true;
        DeleteFileW(job.localPath.c_str());
        AppMessageBox(IDS_LIVEUPDATE_DOWNLOAD_FAILED, MB_OK);
        PostMessageW(m_hWnd, WM_LIVEUPDATE_PROGRESS, PROGRESS_FAILED, 0);
        return;
    }
    m_received = m_total = static_cast<ULONGLONG>(job.size);
    const int done = ++m_doneCount;
    PostMessageW(m_hWnd, WM_LIVEUPDATE_PROGRESS, PROGRESS_FINISHED, done);
}

void CMainFrame::OnDownloadCancel(const CDownloadJob*, DWORD) {}

void CMainFrame::OnDownloadError(const CDownloadJob& job, DWORD, const CException& error)
{
    if (m_downloadFailed.exchange(true))
        return;
    // TovaloRefresh's only text for a failed download; the engine's other errors name TovaloHub's.
    if (dynamic_cast<const CRuntimeException*>(&error) != nullptr && !error.ErrorMessage().empty())
        error.ReportError(MB_OK);
    else
        AppMessageBox(IDS_LIVEUPDATE_DOWNLOAD_FAILED, MB_OK);
    PostMessageW(m_hWnd, WM_LIVEUPDATE_PROGRESS, PROGRESS_FAILED, 0);
}
