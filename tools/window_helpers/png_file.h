#pragma once
// Writing 24-bit RGB pixels as a PNG file (uncompressed deflate blocks: large, but exact and
// readable by every viewer), for screenshots that reviewers look at.
#include <cstdint>
#include <string>
#include <vector>

namespace window_helpers {

// rgb: width * height pixels, rows top to bottom, 3 bytes (red, green, blue) each.
// false when the file cannot be written or the sizes do not match.
bool WritePng(const std::wstring& path, int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace window_helpers
