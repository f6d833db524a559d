#pragma once
// The record of an update run that began writing to a device and has not ended well, kept per
// device unit in the user's registry (HKEY_CURRENT_USER\Software\Brenmark\TovaloQuickport\UnfinishedRuns,
// one value per unit) so that it outlives a crash or a killed process. A unit with
// a record is not to be trusted: its next run installs every package again.
// A unit's key is its USB storage identity without the software version code (so the record
// survives the device's restart with new software) and its volume's serial number: Windows gives
// USB disks without a serial number of their own the same identity on one port, so two units of
// one model can share an identity but not a volume serial. A format makes a new serial; the run
// that formats records the new key as well.
// A record under the identity alone (as earlier builds wrote every record) holds for every unit of
// that identity, and a good run on any of them clears it.
// None of these throws; a registry or volume that cannot be read counts as no record (a volume
// without a readable serial is keyed by its identity alone). Any thread.
#include <string>

class CTovaloDisk;

std::wstring UnfinishedRunKey(const CTovaloDisk& device);
bool HasUnfinishedRun(const CTovaloDisk& device);
bool HasUnfinishedRun(const std::wstring& key);
void RecordUnfinishedRun(const std::wstring& key);
void ClearUnfinishedRun(const std::wstring& key);
