#include "host/capture/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace zor::host {
namespace {

// libpng reports errors by longjmp; the message is kept here first.
struct PngErrors {
  char message[160] = "";
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Only plain C data lives in this frame, so the longjmp skips no destructor.
bool WritePngRows(const Frame& frame, std::FILE* file, PngErrors* errors) {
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
  png_init_io(png, file);
  png_set_IHDR(png, info, Frame::kWidth, Frame::kHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {frame.palette[i].r, frame.palette[i].g, frame.palette[i].b};
  png_set_PLTE(png, info, palette, 256);
  png_set_pHYs(png, info, kPngPixelsPerUnitX, kPngPixelsPerUnitY, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int y = 0; y < Frame::kHeight; ++y) png_write_row(png, frame.pixels.data() + y * Frame::kWidth);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const Frame& frame, std::FILE* file, std::string* error) {
  PngErrors errors;
  if (!WritePngRows(frame, file, &errors)) {
    *error = errors.message;
    return false;
  }
  if (std::fflush(file) != 0 || std::ferror(file)) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

std::string SaveScreenshot(const Frame& frame, const std::string& directory, int* next_number,
                           std::string* error) {
  for (;; ++*next_number) {
    char name[32];
    std::snprintf(name, sizeof name, "zor-%04d.png", *next_number);
    std::string path = directory.empty() ? name : directory + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      *error = path + ": " + std::strerror(errno);
      return "";
    }
    ++*next_number;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
      *error = path + ": " + std::strerror(errno);
      close(fd);
      unlink(path.c_str());
      return "";
    }
    std::string reason;
    bool written = WritePng(frame, file, &reason);
    if (std::fclose(file) != 0 && written) {
      written = false;
      reason = std::strerror(errno);
    }
    if (!written) {
      *error = path + ": " + reason;
      unlink(path.c_str());
      return "";
    }
    return path;
  }
}

}  // namespace zor::host
