#pragma once
// Whether a high-contrast theme is on (SPI_GETHIGHCONTRAST): texts drawn over the skin then take
// the system's colours so that they stay legible. Any thread.
#include <optional>

bool HighContrastOn();
// Answers HighContrastOn with on from now on, or asks the system again for nullopt: the tests' way
// to see both looks, since Wine cannot switch the theme.
void OverrideHighContrast(std::optional<bool> on);
