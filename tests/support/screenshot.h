#pragma once
// The window tests' screenshots, saved where reviewers look for them. Any thread; throws nothing.
#include <string>

#include "tools/window_helpers/window_capture.h"

namespace testing_support {

// Saves image as <build folder>\screenshots\<name>.png and returns the path ("" when it failed).
std::wstring SaveScreenshot(const window_helpers::CapturedImage& image, const std::wstring& name);

}  // namespace testing_support
