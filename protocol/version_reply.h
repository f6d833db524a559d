#pragma once
// The version query: its URL and the reading of the server's key=value reply.
// Portable: no Windows API.
#include <map>
#include <optional>
#include <string>

#include "protocol/model_information.h"
#include "protocol/protocol_error.h"

using VersionReplyMap = std::map<std::wstring, std::wstring>;

// versionServerBase + "/golf/golf.do?method=golfversion&id=%s&tkind=%s", id and tkind
// percent-encoded.
std::wstring VersionQueryUrl(const std::wstring& versionServerBase, const std::wstring& id, const std::wstring& tkind);

// The key=value pairs of a reply: tokens cut at single spaces and trimmed; reading stops at the
// first token that trims to nothing; tokens without "=" are skipped; a later key replaces an
// earlier one. Key and value are trimmed again unless trimPairs is false (TovaloRefresh's form).
VersionReplyMap ParseVersionReply(const std::wstring& reply, bool trimPairs = true);

// TovaloRefresh's reading of a reply: the main_ver value, "" when there is none or it is empty.
std::wstring ReadSetupVersionReply(const std::wstring& reply);

// TovaloHub's reading of a reply to queryUrl: fills mainVersion and subVersion, or says why the
// server refused (code 12000).
std::optional<ProtocolError> ReadVersionReply(const std::wstring& queryUrl, const std::wstring& reply,
                                              CModelInformation& info);
