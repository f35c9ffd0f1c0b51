#include "host/capture/recording_file.h"

namespace zor::host {

RecordingFile::RecordingFile() { bytes_.reserve(kFlushBytes + 65536); }

bool RecordingFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  return file_.Open(path, error);
}

void RecordingFile::Flush() {
  std::string reason;
  if (!Failed() && !bytes_.empty() && !file_.Write(bytes_.data(), bytes_.size(), &reason)) Fail(reason);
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
  if (!Failed() && !file_.Commit(&reason)) Fail(reason);
}

void RecordingFile::Fail(const std::string& reason) {
  if (!Failed()) {
    reason_ = reason;
    write_error_ = "cannot write the recording " + path_ + ": " + reason;
  }
  file_.Discard();
}

}  // namespace zor::host
