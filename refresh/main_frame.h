#pragma once
// TovaloRefresh's main window: three steps (checking the version, downloading the update files,
// finishing the update) over the download engine, which it owns and observes. The observer
// operations run on the engine's thread and only store numbers and post messages; everything
// else runs on the window's thread.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "framework/frame_window.h"
#include "net/data_download.h"
#include "refresh/update_list.h"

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

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCreate(const CREATESTRUCTW& create) override;
    void OnPaint(CPaintDC& dc) override;
    void OnClose() override;
    void OnDestroy() override;

private:
    struct Step {
        HWND icon = nullptr;
        HWND label = nullptr;
        HBITMAP iconBitmap = nullptr;
        HBITMAP labelBitmap = nullptr;
    };
    struct Bar {
        HWND window = nullptr;
        HBITMAP bitmap = nullptr;
        int upper = 100;
        int position = 0;
    };

    void OnCheck();
    void StartDownloads();
    void OnProgress(WPARAM kind, LPARAM lParam);
    void ReplaceFiles();

    void CreateControls();
    void ChangeBitmap(Step& step, UINT bitmapId);
    void MakeCurrent(Step& step);
    void MarkDone(Step& step);
    void SetBar(Bar& bar, int upper, int position);
    void DrawLabel(const DRAWITEMSTRUCT& item);
    void DrawBar(const DRAWITEMSTRUCT& item);
    HBRUSH ColorFor(HWND control, HDC dc);
    // Removes a downloaded copy that will not be put in place.
    void DiscardDownload(const CDownloadJob& job);

    std::wstring m_folder;
    HBITMAP m_background = nullptr;
    SIZE m_backgroundSize{};
    HFONT m_font = nullptr;
    HBRUSH m_textBrush = nullptr;
    Step m_steps[3];
    HWND m_fileName = nullptr;
    HWND m_fileBytes = nullptr;
    HWND m_caption = nullptr;
    HWND m_fileCountText = nullptr;
    Bar m_fileBar;
    Bar m_overallBar;
    // Set by the engine's thread once a download failed or was refused: later files are dropped.
    std::atomic<bool> m_downloadFailed{false};
};
