#include "swap/swapcore_app.h"

#include "common/errors.h"
#include "selfupdate/pending_swap.h"
#include "selfupdate/process.h"
#include "selfupdate/program_names.h"
#include "settings/user_data_folder.h"

bool CSwapcoreApp::InitInstance()
{
    OpenUserSupportLog(L"TovaloSwap");
    const std::wstring& folder = GetModuleFolder();
    // A failed swap is finished later by TovaloHub's hand-off; TovaloHub starts either way.
    CompletePendingSwapWithRetries(folder, kRefreshExe);
    try {
        StartProcess(folder + kHubExe, kLiveUpdateDoneMarker, ArgumentForm::Bare);
    } catch (const CSystemException&) {
    }
    return false;
}
