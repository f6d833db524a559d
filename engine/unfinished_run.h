#pragma once
// The record of an update run that began writing to a device and has not ended well, kept per
// device in the user's registry (HKEY_CURRENT_USER\Software\Brenmark\TovaloQuickport\UnfinishedRuns,
// one value per device) so that it outlives a crash or a killed process. A device with a record is
// to be treated as after a failed run: its next run installs every package again.
// deviceId is the device's USB storage identity (CTovaloDisk::GetDeviceId); its software version
// code is left out, so the record survives the device's restart with new software.
// None of these throws; a registry that cannot be read or written counts as no record.
#include <string>

bool HasUnfinishedRun(const std::wstring& deviceId);
void RecordUnfinishedRun(const std::wstring& deviceId);
void ClearUnfinishedRun(const std::wstring& deviceId);
