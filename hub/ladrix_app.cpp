#include "hub/ladrix_app.h"
#include "history/program_start.h"

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <clocale>

#include "common/errors.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "engine/run_texts.h"
#include "framework/message_box.h"
#include "hub/main_frame.h"
#include "hub/resource.h"
#include "selfupdate/pending_swap.h"
#include "selfupdate/process.h"
#include "selfupdate/program_names.h"
#include "selfupdate/web_page.h"
#include "settings/server_settings.h"

namespace {
// Held for the life of the process; nothing waits on them, they only mark that one of the PC
// programs runs.
constexpr const wchar_t* kInstanceNames[] = {kHubMutexName, kRefreshMutexName, kSwapMutexName};
}  // namespace

CLadrixApp::CLadrixApp() = default;
CLadrixApp::~CLadrixApp() = default;

bool CLadrixApp::InitInstance()
{
    if (!ClaimInstanceNames())
        return false;
    if (!RunLiveUpdate())
        return false;
    const std::vector<RunRecord> unfinished = StartRunHistory(L"TovaloHub");

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    if (!InitializeComAndOle()) {
        AppMessageBox(IDS_OLE_INIT_FAILED, MB_OK);
        return false;
    }
    // The embedded browser of the main window is hosted by the window itself through OLE's
    // in-place interfaces, which need nothing beyond the OLE initialisation above.

    setlocale(LC_ALL, "Korean");

    m_mainFrame = std::make_unique<CMainFrame>();
    if (!m_mainFrame->Create())
        return false;
    SetMainWindow(m_mainFrame.get());
    m_mainFrame->ShowWindow(SW_SHOWNORMAL);
    m_mainFrame->UpdateWindow();
    // A run that was killed after its backup: where the user's files went, and whether its format
    // had erased the device.
    for (const RunRecord& run : unfinished)
        if (run.backup && !run.backup->folder.empty())
            AppMessageBox(SavedFilesText(FromUtf8(run.backup->folder), run.backup->deviceFormatted),
                          MB_OK | MB_ICONINFORMATION);
    return true;
}

int CLadrixApp::ExitInstance()
{
    m_instanceNames.clear();
    if (m_oleInitialized)
        OleUninitialize();
    if (m_comInitialized)
        CoUninitialize();
    m_oleInitialized = m_comInitialized = false;
    return CApplication::ExitInstance();
}

bool CLadrixApp::ClaimInstanceNames()
{
    for (const wchar_t* name : kInstanceNames) {
        CHandle mutex(CreateMutexW(nullptr, TRUE, name));
        DWORD error = GetLastError();
        // A name taken by an object of another kind cannot be claimed either.
        if (!mutex.IsValid() || error == ERROR_ALREADY_EXISTS)
            return false;
        m_instanceNames.push_back({name, std::move(mutex)});
    }
    return true;
}

void CLadrixApp::ReleaseInstanceName(const std::wstring& name)
{
    std::erase_if(m_instanceNames, [&](const CInstanceName& held) { return held.name == name; });
}

bool CLadrixApp::RunLiveUpdate()
{
    if (_wcsicmp(m_commandLine.c_str(), kLiveUpdateDoneMarker) == 0)
        return true;

    // TovaloRefresh's own single-instance check takes this name; TovaloHub keeps the other two
    // until it ends, so a second TovaloHub still ends at its check meanwhile.
    ReleaseInstanceName(kRefreshMutexName);

    const std::wstring refreshPath = GetModuleFolder() + kRefreshExe;
    if (TryStartRefresh(refreshPath))
        return false;
    CompletePendingSwapWithRetries(GetModuleFolder(), kRefreshExe);
    if (TryStartRefresh(refreshPath))
        return false;

    AppMessageBox(IDS_LIVE_UPDATE_FAILED, MB_OK);
    try {
        OpenWebPage(L"http://" + WebHost() + LoadResourceString(IDS_UPDATE_GUIDE_PATH));
    } catch (const CException&) {
        // Nothing more can be offered; TovaloHub ends quietly.
    }
    return false;
}

bool CLadrixApp::TryStartRefresh(const std::wstring& path)
{
    try {
        StartProcess(path, L"", ArgumentForm::Quoted);
        return true;
    } catch (const CException&) {
        return false;
    }
}

bool CLadrixApp::InitializeComAndOle()
{
    m_comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    m_oleInitialized = SUCCEEDED(OleInitialize(nullptr));
    return m_oleInitialized;
}
