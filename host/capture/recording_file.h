// What both recorders write to: the file's bytes gathered in memory and
// written through in large pieces, and the first failure, after which the
// partial file is gone and nothing more is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/capture/target_file.h"

namespace zor::host {

class RecordingFile {
 public:
  RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  // Prepares the file for `path` (see TargetFile::Open). On failure returns
  // false with the reason in `error`.
  bool Open(const std::string& path, std::string* error);
  // Prepares a file in `folder` (empty: the current one) that Commit names
  // zor-0001.png, zor-0002.png, ... (`prefix`, four digits, `suffix`): the
  // first name not taken then, as screenshots are named, never over a file.
  bool OpenNumbered(const std::string& folder, const std::string& prefix, const std::string& suffix,
                    std::string* error);
  // The file's path: the target's, or once a numbered one is committed, the
  // name it was given (empty until then).
  const std::string& Path() const { return path_; }
  // Where the next bytes go; written through by Flush.
  std::vector<uint8_t>& Bytes() { return bytes_; }
  // Writes the gathered bytes through, or drops them once the file is lost.
  void Flush();
  // Flush, once enough has gathered to be worth a write.
  void FlushWhenFull();
  // Writes over bytes written through before, `offset` from the start.
  void WriteAt(uint64_t offset, const std::vector<uint8_t>& bytes);
  // Reads back `count` bytes written through before; false once the file failed.
  bool ReadAt(uint64_t offset, uint8_t* bytes, std::size_t count);
  // How many bytes were written through.
  uint64_t Flushed() const { return flushed_; }
  // Flushes and puts the file in place of the target, unless it failed.
  void Commit();
  // Keeps the first failure and removes the partial file at once, leaving
  // a file that stood at the target's name as it was.
  void Fail(const std::string& reason);

  bool Failed() const { return !reason_.empty(); }
  // The first failure's reason, e.g. "File too large".
  const std::string& Reason() const { return reason_; }
  // The same, naming the file: "cannot write the recording PATH: REASON".
  const std::string& WriteError() const { return write_error_; }

 private:
  static constexpr std::size_t kFlushBytes = 1 << 18;
  std::string path_;
  // A numbered file: its folder and the name around the number.
  bool numbered_ = false;
  std::string folder_, prefix_, suffix_;
  TargetFile file_;
  std::vector<uint8_t> bytes_;
  uint64_t flushed_ = 0;
  std::string reason_, write_error_;
};

}  // namespace zor::host
