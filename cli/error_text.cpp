/*
 * Turns an error into the text written to standard error and, for whatever exception ends a
 * command, into an exit status with that text.
 */
#include "cli/error_text.h"

#include <exception>

#include "cli/commands.h"
#include "common/encoding.h"
#include "common/errors.h"

std::wstring ErrorText(const CException& error)
{
    std::wstring text = error.ErrorMessage();
    if (text.empty())
        text = L"The command failed.";
    text += L"\n";
    const auto* app = dynamic_cast<const CAppException*>(&error);
    // Detail is added only for a CAppException whose detail is not empty and differs from its
    // message.
    if (app == nullptr || app->m_strDetail.empty() || app->m_strDetail == app->ErrorMessage())
        return text;
    size_t start = 0;
    // Each detail line goes under the message indented by two spaces: "a\nb" adds "  a\n  b\n",
    // and a final line break adds no empty line.
    while (start < app->m_strDetail.size()) {
        size_t end = app->m_strDetail.find(L'\n', start);
        if (end == std::wstring::npos)
            end = app->m_strDetail.size();
        text += L"  " + app->m_strDetail.substr(start, end - start) + L"\n";
        start = end + 1;
    }
    return text;
}

CommandFailure CurrentExceptionFailure()
{
    try {
        // Rethrows the exception in flight, so this must run inside a catch block.
        throw;
    } catch (const CAbortException&) {
        return {EXIT_STOPPED, L"Stopped.\n"};
    } catch (const CException& e) {
        return {EXIT_FAILED, ErrorText(e)};
    } catch (const std::exception& e) {
        const char* what = e.what();
        return {EXIT_FAILED, L"Unexpected error: " + DecodeAnsi(what, std::char_traits<char>::length(what)) + L"\n"};
    } catch (...) {
        return {EXIT_FAILED, L"Unexpected error of an unknown kind.\n"};
    }
}
