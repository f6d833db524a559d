/*
 * Writes a captured image as a PNG into the build folder's screenshots subfolder and returns its
 * path, or an empty string when saving fails.
 */
#include "tests/support/screenshot.h"

#include <windows.h>

#include "tests/support/test_support.h"

namespace testing_support {

std::wstring SaveScreenshot(const window_helpers::CapturedImage& image, const std::wstring& name)
{
    std::wstring folder = BuildDir() + L"\\screenshots";
    // Failure is ignored when the folder already exists. If the folder could not be made, SavePng
    // fails and the function returns "".
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring path = folder + L"\\" + name + L".png";
    return image.SavePng(path) ? path : std::wstring();
}

}  // namespace testing_support
