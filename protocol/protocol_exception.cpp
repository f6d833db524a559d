/*
 * Turns protocol failures into the CAppException the user sees, loading message and detail texts
 * from the string table.
 */
#include "protocol/protocol_exception.h"

#include "common/string_ids.h"
#include "common/strings.h"

namespace {
constexpr int kConnectionFailed = IDS_ERR_CONNECTION;
}  // namespace

CAppException ToAppException(const ProtocolError& error)
{
    // A server's own message replaces the string-table one and carries no detail.
    if (!error.message.empty())
        return CAppException(error.code, error.message.c_str());
    std::wstring detail =
        error.detailId != 0 ? LoadResourceString(static_cast<UINT>(error.detailId)) : error.detailText;
    return CAppException::WithDetail(error.code, detail);
}

CAppException ConnectionFailure(const std::wstring& url)
{
    return CAppException::WithDetail(kConnectionFailed, LoadFormattedString(IDS_CANNOT_CONNECT_TO, url.c_str()));
}
