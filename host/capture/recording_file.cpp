/*
 * Gathers a recording's bytes in memory and passes them to a TargetFile in large pieces, with
 * reads and overwrites at offsets already written through. Open or OpenNumbered comes first and
 * Commit last; a failure on the way is kept in reason_, after which the file is no longer touched.
 */
#include "host/capture/recording_file.h"

#include <cstdio>

namespace zor::host {

// Leaves room for bytes that run past the flush threshold before FlushWhenFull is called: 262144 +
// 65536 = 327680.
RecordingFile::RecordingFile() { bytes_.reserve(kFlushBytes + 65536); }

bool RecordingFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  return file_.Open(path, error);
}

bool RecordingFile::OpenNumbered(const std::string& folder, const std::string& prefix,
                                 const std::string& suffix, std::string* error) {
  numbered_ = true;
  folder_ = folder;
  prefix_ = prefix;
  suffix_ = suffix;
  // NNNN stands in until Commit finds the number, so that a failure before then still has a path
  // to name.
  path_ = folder.empty() ? prefix + "NNNN" + suffix : folder + "/" + prefix + "NNNN" + suffix;
  return file_.OpenInFolder(folder, error);
}

void RecordingFile::Flush() {
  std::string reason;
  if (!Failed() && !bytes_.empty() && !file_.Write(bytes_.data(), bytes_.size(), &reason)) Fail(reason);
  // Counted even when the bytes were dropped, so Flushed goes on growing after a failure.
  flushed_ += bytes_.size();
  bytes_.clear();
}

void RecordingFile::FlushWhenFull() {
  if (bytes_.size() >= kFlushBytes) Flush();
}

void RecordingFile::WriteAt(uint64_t offset, const std::vector<uint8_t>& bytes) {
  std::string reason;
  if (!Failed() && !file_.WriteAt(offset, bytes.data(), bytes.size(), &reason)) Fail(reason);
}

bool RecordingFile::ReadAt(uint64_t offset, uint8_t* bytes, std::size_t count) {
  std::string reason;
  if (!Failed() && !file_.ReadAt(offset, bytes, count, &reason)) Fail(reason);
  return !Failed();
}

void RecordingFile::Commit() {
  Flush();
  std::string reason;
  if (Failed()) return;
  if (!numbered_) {
    if (!file_.Commit(&reason)) Fail(reason);
    return;
  }
  constexpr int kMostNumbers = 9999;
  for (int number = 1; number <= kMostNumbers; ++number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", number);
    const std::string name = prefix_ + digits + suffix_;
    bool taken = false;
    if (file_.CommitAs(name, &taken, &reason)) {
      path_ = folder_.empty() ? name : folder_ + "/" + name;
      return;
    }
    // A taken name leads to the next number; another failure ends the search.
    if (!taken) return Fail(reason);
  }
  Fail("every name from " + prefix_ + "0001" + suffix_ + " to " + prefix_ + "9999" + suffix_ + " is taken");
}

void RecordingFile::Fail(const std::string& reason) {
  // The reason must not be empty, since Failed goes by reason_ alone.
  if (!Failed()) {
    reason_ = reason;
    write_error_ = "cannot write the recording " + path_ + ": " + reason;
  }
  file_.Discard();
}

}  // namespace zor::host
