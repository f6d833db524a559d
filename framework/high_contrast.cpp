/*
 * Reads the system's high-contrast flag on every call unless a test override, kept atomic so any
 * thread can use it, forces the answer.
 */
#include "framework/high_contrast.h"

#include <windows.h>

#include <atomic>

namespace {
// 0: ask the system; 1: off; 2: on.
std::atomic<int> g_override{0};
}  // namespace

bool HighContrastOn()
{
    const int forced = g_override.load();
    if (forced != 0)
        return forced == 2;
    // A failed query counts as off.
    HIGHCONTRASTW contrast = {sizeof contrast};
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

void OverrideHighContrast(std::optional<bool> on) { g_override = on ? (*on ? 2 : 1) : 0; }
