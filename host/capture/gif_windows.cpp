// The Windows build has no giflib: a .gif target is refused at the start,
// with the format it does write named.
#include "host/capture/recorder.h"

namespace zor::host {

std::unique_ptr<GifRecorder> GifRecorder::Open(const std::string&, std::string* error) {
  *error = "this Windows build writes no GIF (it has no giflib); record to a .png (an animated PNG)";
  return nullptr;
}

}  // namespace zor::host
