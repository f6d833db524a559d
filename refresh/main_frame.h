#pragma once
// TovaloRefresh's main window: three steps (checking the version, downloading the update files,
// finishing the update) over the download engine, which it owns and observes. The observer
// operations run on the engine's thread and only store numbers, check each arrived file
// (refresh/download_check.h) and post messages; everything else, every message box included,
// runs on the window's thread.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "controls/color_static.h"
#include "controls/image_button.h"
#include "controls/image_static.h"
#include "controls/progress_ctrl_ex.h"
#include "framework/frame_window.h"
#include "framework/gdi.h"
#include "net/data_download.h"
#include "refresh/update_list.h"
#include "selfupdate/program_signature.h"

class CDataDownloadByHttp;

class CMainFrame : public CFrameWindow, public CDataDownloadObserver {
public:
    // Control identifiers; several controls share one.
    enum : UINT {
        IDC_STEP1 = 1002,
        IDC_STEP2 = 1004,
        IDC_STEP3 = 1006,
        IDC_TEXT = 1007,
        IDC_FILE_BAR = 1009,
        IDC_OVERALL_BAR = 1010,
        IDC_NO_ID = 65535,
    };

    CMainFrame();
    ~CMainFrame() override;

    // Creates the window of bitmap 310's size, centred on the screen, and posts the check.
    // folder: the installation (TovaloRefresh's own folder, with a trailing backslash).
    bool Create(const std::wstring& folder);

    // CDataDownloadObserver, on the engine's thread.
    void OnDownloadStart(const CDownloadJob& job) override;
    void OnDownloadProgress(const CDownloadJob& job, ULONGLONG received, LONGLONG total, int speedKBps) override;
    void OnDownloadComplete(const CDownloadJob& job, int fetched, DWORD elapsedMs) override;
    void OnDownloadCancel(const CDownloadJob* job, DWORD elapsedMs) override;
    void OnDownloadError(const CDownloadJob& job, DWORD elapsedMs, const CException& error) override;

    std::vector<CSetupFileInfo> m_files;
    std::unique_ptr<CDataDownloadByHttp> m_downloader;
    bool m_updateDone = false;
    std::atomic<ULONGLONG> m_received{0};
    std::atomic<ULONGLONG> m_total{0};
    std::atomic<int> m_doneCount{0};
    int m_fileCount = 0;

    // The steps' icons and labels, first to third.
    CImageStatic m_picSteps[3];
    CImageButton m_btnSteps[3];
    CColorStatic m_txtFileName;
    CColorStatic m_txtFileBytes;
    CProgressCtrlEx m_progFile;
    CColorStatic m_txtFileCount;
    CProgressCtrlEx m_progOverall;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCreate(const CREATESTRUCTW& create) override;
    void OnPaint(CPaintDC& dc) override;
    void OnClose() override;
    void OnDestroy() override;

private:
    void OnCheck();
    void StartDownloads();
    void OnProgress(WPARAM kind, LPARAM lParam);
    void ReplaceFiles();
    // Deletes every pending copy this run may make and every partial download left by an earlier
    // run; false when a pending copy stays.
    bool RemoveStaleCopies() const;
    // Deletes this run's downloaded copies, arrived or pending.
    void DiscardDownloads();
    // The engine's thread: the first failure stops the files that follow, and the window's
    // thread shows text (a message box belongs to the window's thread).
    void ReportDownloadFailure(const std::wstring& text);

    bool CreateControls();
    // The step's label gets the focus and its icon shows the running mark.
    void MakeCurrent(int step);
    // The step's label is enabled and its icon shows the check mark.
    void MarkDone(int step);

    std::wstring m_folder;
    CBitmap m_bmpBackground;
    CFont m_font;
    // Set by the engine's thread once a download failed or was refused: later files are dropped.
    std::atomic<bool> m_downloadFailed{false};
    std::wstring m_failureText;  // written once by the engine's thread before PROGRESS_FAILED
    // Who signed this installation's TovaloRefresh.exe: what every downloaded program must match.
    InstallationSigner m_signer;
};
