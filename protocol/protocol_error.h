#pragma once
// A failure of the server protocols as the portable parsers report it; the Windows side turns it
// into a CAppException (protocol/protocol_exception.h). Portable: no Windows API.
#include <string>

struct ProtocolError {
    int code = 0;             // 11000, 12000 or 13000: its string-table text is the message
    int detailId = 0;         // string-table number of the detail text, or 0
    std::wstring detailText;  // the detail when detailId is 0
    std::wstring message;     // replaces the string-table message when not empty (a server's refusal)
};
