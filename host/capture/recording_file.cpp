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
  bytes_.clear();
}

void RecordingFile::FlushWhenFull() {
  if (bytes_.size() >= kFlushBytes) Flush();
}

void RecordingFile::WriteAt(uint64_t offset, const std::vector<uint8_t>& bytes) {
  std::string reason;
  if (!Failed() && !file_.WriteAt(offset, bytes.data(), bytes.size(), &reason)) Fail(reason);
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
