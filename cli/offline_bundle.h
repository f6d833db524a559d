#pragma once
// Opening an offline bundle for "check --from" and "update --from": the folder's bundle.json, its
// version reply and model information file, and every package file, each checked before a run
// may take any of it. Nothing in the folder is written.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cli/bundle_manifest.h"
#include "protocol/model_information.h"

struct OfflineBundle {
    std::wstring folder;  // absolute, ending with "\"
    BundleManifest manifest;
    std::unique_ptr<CModelInformation> model;
    std::map<std::wstring, std::wstring> filesByUrl;  // each package's file in the folder, by its URL
};

// The bundle in folder for a Tovalo of model modelCode (modelName names it in the refusal of a
// bundle of another model). Throws CRuntimeException naming the file at fault: bundle.json
// missing, unreadable or malformed; another model; the version reply or the model information
// file changed or malformed; bundle.json disagreeing with the model information file; a package
// file missing, reached through a link out of the folder or under another name, or with another
// size or MD5. stopRequested is asked between files and while digests are read; a stop throws
// CAbortException.
OfflineBundle OpenBundle(const std::wstring& folder, const std::wstring& modelCode, const std::wstring& modelName,
                         const std::function<bool()>& stopRequested);
