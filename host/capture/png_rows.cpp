/*
 * Converts between plain pixel rows and PNG's filtered rows, each one byte longer for its filter
 * number. Filtering tries its candidates on each row and keeps the one with the smallest sum of
 * signed magnitudes. Unfiltering rebuilds rows from top to bottom, because each prediction reads
 * bytes already restored. Both directions share the Paeth predictor, so they agree on every guess.
 */
#include "host/capture/png_rows.h"

#include <cstdlib>
#include <cstring>

namespace zor::host {
namespace {

// These values are the filter bytes stored in the file, and UnfilterRows relies on kPaeth being
// the highest.
enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Picks whichever of left (a), above (b) and above left (c) is nearest to a + b - c; ties go to a,
// then b. For a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and the
// result is 20.
uint8_t PaethPredictor(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// The row filtered with `filter` into `to`; returns the sum of its bytes
// taken as signed (what the choice between filters goes by). One loop for
// each filter, so that the compiler can vectorise the simple ones.
unsigned Apply(Filter filter, const uint8_t* row, const uint8_t* up, std::size_t bytes, std::size_t bpp,
               uint8_t* to) {
  // The first pixel has no left neighbour, so its missing bytes count as 0: sub copies, average
  // halves the byte above, and Paeth comes down to the byte above. `up` must not be null for up,
  // average or Paeth.
  const std::size_t lead = bpp < bytes ? bpp : bytes;
  switch (filter) {
    case kNone:
      std::memcpy(to, row, bytes);
      break;
    case kSub:
      std::memcpy(to, row, lead);
      for (std::size_t i = lead; i < bytes; ++i) to[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
      break;
    case kUp:
      for (std::size_t i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(row[i] - up[i]);
      break;
    case kAverage:
      for (std::size_t i = 0; i < lead; ++i) to[i] = static_cast<uint8_t>(row[i] - up[i] / 2);
      for (std::size_t i = lead; i < bytes; ++i)
        to[i] = static_cast<uint8_t>(row[i] - (row[i - bpp] + up[i]) / 2);
      break;
    case kPaeth:
      for (std::size_t i = 0; i < lead; ++i) to[i] = static_cast<uint8_t>(row[i] - up[i]);
      for (std::size_t i = lead; i < bytes; ++i)
        to[i] = static_cast<uint8_t>(row[i] - PaethPredictor(row[i - bpp], up[i], up[i - bpp]));
      break;
  }
  unsigned cost = 0;
  // Read as signed, a byte of 255 costs 1 and one of 128 costs 128, so small differences either
  // way are cheap.
  for (std::size_t i = 0; i < bytes; ++i) cost += static_cast<unsigned>(std::abs(static_cast<int8_t>(to[i])));
  return cost;
}

}  // namespace

void FilterRows(const uint8_t* pixels, int width, int height, int bytes_per_pixel,
                std::vector<uint8_t>& out) {
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes_per_pixel);
  const auto bpp = static_cast<std::size_t>(bytes_per_pixel);
  out.resize((bytes + 1) * static_cast<std::size_t>(height));
  std::vector<uint8_t> trial(bytes);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<std::size_t>(y) * bytes;
    const uint8_t* up = y > 0 ? row - bytes : nullptr;
    uint8_t* to = &out[static_cast<std::size_t>(y) * (bytes + 1)];
    // A repeated row filtered with "up" is all zeros, so it is written directly without trying any
    // filter.
    if (up && std::memcmp(row, up, bytes) == 0) {
      to[0] = kUp;
      std::memset(to + 1, 0, bytes);
      continue;
    }
    Filter best = kNone;
    // The unfiltered row goes straight into the output and stays there unless a trial beats it.
    // This call is fine with a null `up`, which kNone does not read.
    unsigned best_cost = Apply(kNone, row, up, bytes, bpp, to + 1);
    // Paeth alone beside none: on the fire's rows sub, up and average
    // together save less than 0.1 % more, at twice the time.
    for (Filter f : {kPaeth}) {
      if (!up) continue;  // the first row has no row above to predict from
      const unsigned cost = Apply(f, row, up, bytes, bpp, trial.data());
      // A tie keeps the unfiltered row.
      if (cost < best_cost) {
        best_cost = cost;
        best = f;
        std::memcpy(to + 1, trial.data(), bytes);
      }
    }
    to[0] = best;
  }
}

bool UnfilterRows(const uint8_t* rows, int width, int height, int bytes_per_pixel,
                  std::vector<uint8_t>& out) {
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes_per_pixel);
  const auto bpp = static_cast<std::size_t>(bytes_per_pixel);
  out.resize(bytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = rows + static_cast<std::size_t>(y) * (bytes + 1);
    uint8_t* row = &out[static_cast<std::size_t>(y) * bytes];
    const uint8_t* up = y > 0 ? row - bytes : nullptr;
    // On failure `out` already has its full size and holds the rows restored before this one.
    if (from[0] > kPaeth) return false;
    for (std::size_t i = 0; i < bytes; ++i) {
      // Neighbours outside the picture count as 0, matching what the filtering side assumes. `row`
      // and `up` point into the output, so these are restored bytes, not filtered ones.
      const int a = i >= bpp ? row[i - bpp] : 0, b = up ? up[i] : 0, c = (up && i >= bpp) ? up[i - bpp] : 0;
      int predicted = 0;
      switch (from[0]) {
        case kSub:
          predicted = a;
          break;
        case kUp:
          predicted = b;
          break;
        case kAverage:
          predicted = (a + b) / 2;
          break;
        case kPaeth:
          predicted = PaethPredictor(a, b, c);
          break;
        default:
          break;
      }
      // The cast wraps modulo 256, undoing the wrap of the subtraction: 5 predicted from 250 is
      // stored as 11, and 250 + 11 = 261 comes back as 5.
      row[i] = static_cast<uint8_t>(from[1 + i] + predicted);
    }
  }
  return true;
}

}  // namespace zor::host
