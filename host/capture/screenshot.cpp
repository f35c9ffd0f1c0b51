#include "host/capture/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/capture/screenshot_file.h"
#include "host/capture/target_file.h"

namespace zor::host {
namespace {

// libpng reports errors by longjmp; the message is kept here first, and
// the file written to is reached through it.
struct PngErrors {
  char message[160] = "";
  TargetFile* file = nullptr;
};

// libpng's write: into the target file; a failed write is libpng's error,
// with the system's reason.
void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  bool written = false;
  {
    std::string reason;
    written = errors->file->Write(data, length, &reason);
    if (!written) std::snprintf(errors->message, sizeof errors->message, "%s", reason.c_str());
  }
  // Outside the block: the longjmp skips no destructor.
  if (!written) png_longjmp(png, 1);
}

void OnPngFlush(png_structp) {}

void OnPngError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  // Does not return: control resumes at the setjmp in WritePngRows, which frees the structs.
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Only plain C data lives in this frame, so the longjmp skips no destructor;
// `row` is kScreenshotWidth bytes of scratch.
bool WritePngRows(const Image& frame, PngErrors* errors, uint8_t* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, errors, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(errors->message, sizeof errors->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(errors->message, sizeof errors->message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, nullptr, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, kScreenshotWidth, kScreenshotHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {frame.palette[i].r, frame.palette[i].g, frame.palette[i].b};
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  constexpr int kAcross = 5;  // columns for each 2 of the frame
  constexpr int kDown = 3;    // rows for each 1 of the frame
  static_assert(kAcross * Frame::kWidth == 2 * kScreenshotWidth &&
                kDown * Frame::kHeight == kScreenshotHeight);
  for (int y = 0; y < Frame::kHeight; ++y) {
    const uint8_t* from = frame.pixels.data() + y * Frame::kWidth;
    for (int x = 0; x < kScreenshotWidth; ++x) row[x] = from[x * 2 / kAcross];
    for (int i = 0; i < kDown; ++i) png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const Image& frame, TargetFile* file, std::string* error) {
  PngErrors errors;
  errors.file = file;
  std::array<uint8_t, kScreenshotWidth> row;
  if (!WritePngRows(frame, &errors, row.data())) {
    *error = errors.message;
    return false;
  }
  return true;
}

std::string SaveScreenshot(const Image& frame, const std::string& directory, int* next_number,
                           std::string* error) {
  return SaveNumbered(
      directory, next_number, [&](TargetFile* file, std::string* why) { return WritePng(frame, file, why); },
      error);
}

namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XDG_PICTURES_DIR from user-dirs.dirs: a line XDG_PICTURES_DIR="$HOME/..."
// or "/...", as xdg-user-dirs writes it; empty when it names none.
std::string PicturesInUserDirs(const std::string& file, const std::string& home) {
  std::ifstream in(file);
  std::string line, found;
  const std::string key = "XDG_PICTURES_DIR=\"";
  while (std::getline(in, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    const std::size_t from = start + key.size(), to = line.find('"', from);
    if (to == std::string::npos) continue;
    std::string value = line.substr(from, to - from);
    // With home /home/a, $HOME/Pics becomes /home/a/Pics, while $HOMES/Pics fails the slash test
    // and is cleared below as not absolute.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
      value = home.empty() ? "" : home + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      value.clear();
    }
    // Set even when the value was cleared, so a later unusable line undoes an earlier good one.
    found = value;  // the last line that names it counts, as in a shell
  }
  return found;
}

}  // namespace

std::string ScreenshotFolder(const ScreenshotPlaces& places) {
  // Taken as given, without the folder test the later choices must pass.
  if (places.capture_dir) return *places.capture_dir;
  const std::string home = places.home.value_or("");
  const std::string config = places.config_home ? *places.config_home : home.empty() ? "" : home + "/.config";
  std::string pictures = config.empty() ? "" : PicturesInUserDirs(config + "/user-dirs.dirs", home);
  if (pictures.empty() && !home.empty()) pictures = home + "/Pictures";
  // A configured folder that does not exist falls back to home itself, not to Pictures under it.
  if (!pictures.empty() && IsFolder(pictures)) return pictures;
  if (!home.empty() && IsFolder(home)) return home;
  return "";
}

}  // namespace zor::host
