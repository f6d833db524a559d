#pragma once
// bundle.json, the list of an offline bundle: which model's release the bundle holds, where and
// when it was fetched, and each file's path (relative to the bundle folder), size and MD5. Also
// the rule that ties it to the bundle's model information file. Reads untrusted text: every fault
// is a CRuntimeException whose message begins with "bundle.json".
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/model_information.h"

inline constexpr wchar_t kBundleManifestName[] = L"bundle.json";
inline constexpr wchar_t kBundleVersionReplyName[] = L"version.txt";
// bundle.json above this size is refused unread: a release at the model file's cap fits well.
inline constexpr uint64_t kMaxBundleManifestBytes = 64ULL << 20;

struct BundleFile {
    std::wstring path;  // relative to the bundle folder, "/" between components
    uint64_t size = 0;
    std::wstring md5;  // 32 lower-case hexadecimal digits
    std::wstring url;  // where it was fetched from
};

struct BundleManifest {
    std::wstring model;  // the model code, as the version query's tkind
    std::wstring mainVersion;
    std::wstring subVersion;
    std::wstring firmwareVersion;
    std::wstring databaseVersion;
    std::wstring fetchedAt;  // UTC, ISO 8601
    // The version reply, the model information file, then one file per package in the model
    // information file's order.
    std::vector<BundleFile> files;
};

// The model information file's path in a bundle of model: "KX505T_INFO.txt".
std::wstring BundleModelFilePath(const std::wstring& model);
// A package's path in a bundle: "files/" and its device path ("files/GOLF/A.DB").
std::wstring BundlePackagePath(const CPackageInfo& package);

std::string ManifestText(const BundleManifest& manifest);
BundleManifest ParseManifest(const std::string& text);

// The first way in which manifest disagrees with model, the bundle's parsed model information
// file, as a message naming bundle.json; "" when they agree: the model, versions, and one entry per
// package at its bundle path with the package's size (and MD5 where the release promises one),
// besides the version reply and the model file, and nothing else.
std::wstring ManifestDisagreement(const BundleManifest& manifest, const CModelInformation& model);
