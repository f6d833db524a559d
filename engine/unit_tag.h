#pragma once
// The short tag that names one Tovalo unit beside its model name and drive, the same in every
// command that lists devices or runs: four hexadecimal digits drawn from the unit's key
// (engine/unfinished_run.h: its USB identity without the software version code, and its volume's
// serial number). Two units of one model, which may share a USB identity, get different tags; a
// unit keeps its tag across software updates, and gets a new one when a format gives its volume a
// new serial. Any thread; nothing throws but std::bad_alloc.
#include <string>

class CTovaloDisk;

// The tag of a unit key. Portable.
std::wstring UnitTagOf(const std::wstring& unitKey);
std::wstring UnitTag(const CTovaloDisk& device);
