/*
 * Builds a Tovalo's owner name: model name, then " (drive)" and " #tag" each only when not empty,
 * as "KX505 Turbo (T:)" without a tag.
 */
#include "cli/device_name.h"

#include "device/update_target.h"
#include "engine/unit_tag.h"

std::wstring OwnerDeviceName(const std::wstring& modelName, const std::wstring& drive, const std::wstring& tag)
{
    std::wstring name = modelName;
    if (!drive.empty())
        name += L" (" + drive + L")";
    if (!tag.empty())
        name += L" #" + tag;
    return name;
}

std::wstring OwnerDeviceName(const CTovaloDisk& device)
{
    return OwnerDeviceName(device.GetModelName(), DriveOf(device.GetRootPath()), UnitTag(device));
}
