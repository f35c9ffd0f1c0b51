// A PNG picture's rows as its compressed data holds them: each row behind
// the byte of the filter that predicts it from the row above and the pixel
// to its left, and back again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zor::host {

// `pixels` (height rows of width pixels, `bytes_per_pixel` bytes each) with
// a filter chosen for each row: "up" for a row that repeats the one above
// (every row of a recording's frames is drawn twice), otherwise none or
// Paeth, whichever output is smaller as signed bytes, the usual measure of
// what deflate packs best. `out` is resized to fit.
void FilterRows(const uint8_t* pixels, int width, int height, int bytes_per_pixel, std::vector<uint8_t>& out);

// Undoes any of the five filters; false for a filter byte that is none of them.
bool UnfilterRows(const uint8_t* rows, int width, int height, int bytes_per_pixel, std::vector<uint8_t>& out);

}  // namespace zor::host
