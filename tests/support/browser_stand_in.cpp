/*
 * Replaces the prefix's Internet Explorer executable for one test. The executable is renamed to a
 * ".tovalo-test-saved" sibling and, when asked, record_args.exe is copied into its place. Restore,
 * called from the destructor, renames the original back.
 */
#include "tests/support/browser_stand_in.h"

#include <windows.h>

#include "selfupdate/web_page.h"
#include "tests/support/test_support.h"

namespace testing_support {

BrowserStandIn::BrowserStandIn(bool recorder) : m_path(InternetExplorerPath()), m_saved(m_path + L".tovalo-test-saved")
{
    if (FileExists(m_saved))
        Restore();  // left over from an interrupted run
    MoveFileExW(m_path.c_str(), m_saved.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (recorder)
        CopyFileW(RecordArgsProgram().c_str(), m_path.c_str(), FALSE);
}

BrowserStandIn::~BrowserStandIn()
{
    Restore();
    DeleteFileW((m_path + L".log").c_str());
}

void BrowserStandIn::Restore()
{
    DeleteFileW(m_path.c_str());
    MoveFileExW(m_saved.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace testing_support
