#pragma once
// TovaloHub's offer, after a run that formatted a Tovalo and ended well, to put the user's saved
// files back at once: asked once through the view (default No). Yes restores by the rules of
// "tovalo restore" (every complete backup of the unit, newest copy of each path) and says what was
// restored and what was kept; No names the folder the files stay in. UI thread; throws nothing.
#include <string>
#include <vector>

class CTovaloDisk;
class IUpdateFlowView;

// backupFolder: the backup the run took; releasePaths: the release's package paths, for backups
// whose manifest does not record them.
void OfferRestore(IUpdateFlowView& view, const std::wstring& backupFolder, const CTovaloDisk& device,
                  const std::vector<std::wstring>& releasePaths);
