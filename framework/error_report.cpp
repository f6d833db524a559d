#include "framework/error_report.h"

#include "common/errors.h"
#include "common/support_log.h"
#include "framework/message_box.h"

namespace {
// The whole message where the error holds one; the 512-character form of GetErrorMessage for the
// others.
std::wstring ShownMessage(const CException& error)
{
    if (const auto* app = dynamic_cast<const CAppException*>(&error))
        return app->m_strMessage;
    if (const auto* runtime = dynamic_cast<const CRuntimeException*>(&error))
        return runtime->m_strMessage;
    return error.ErrorMessage();
}
}  // namespace

int ReportError(const CException& error, UINT type)
{
    SupportLogError(error);
    return AppMessageBox(ShownMessage(error), type);
}
