#pragma once
// The number of the dialog template of the skinned dialogs (framework/skinned_dialog.rc): an empty
// popup with a system menu, no caption and no border. Shared by C++ and resource scripts.
#define IDD_SKINNED_DIALOG 326
