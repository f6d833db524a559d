#pragma once
// A Tovalo named as its owner knows it, the same in every command: model name, drive and unit tag,
// "KX505 Turbo (T:) #3fa2" (engine/unit_tag.h). JSON output keeps the full identity besides.
#include <string>

class CTovaloDisk;

// drive: "T:", or "" to leave the drive out; tag: "" to leave it out.
std::wstring OwnerDeviceName(const std::wstring& modelName, const std::wstring& drive, const std::wstring& tag);
std::wstring OwnerDeviceName(const CTovaloDisk& device);
