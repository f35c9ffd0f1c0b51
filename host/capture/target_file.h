// The file a recording is written to: made beside its target, unseen until
// it is complete, then put in the target's place in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zor::host {

class TargetFile {
 public:
  TargetFile();
  // Removes the unfinished file if Commit did not run; SIGXFSZ back as it was.
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // Prepares a file for `path`, a regular file or a name not yet taken (a
  // link there is replaced, never followed). Anything else at the name (a
  // FIFO, a device, a directory) is refused without blocking, and so is a
  // target that could not be replaced at the end: a folder that takes no new
  // file, or a sticky folder whose file there belongs to someone else. The
  // file has no name where the file system allows that (O_TMPFILE), so a
  // killed run leaves nothing; elsewhere a hidden name beside the target,
  // removed on every end but SIGKILL (on Windows one marked for deletion
  // as it is made, which the system removes even then). On failure returns false with the
  // reason, e.g. "Permission denied" or "not a regular file", in `error`.
  // SIGXFSZ is ignored from then on while this lives, so that a file-size
  // limit is a failed write instead of the run's end.
  bool Open(const std::string& path, std::string* error);

  // Appends `count` bytes. On failure returns false with the reason.
  bool Write(const void* bytes, std::size_t count, std::string* error);
  // Writes `count` bytes at `offset` from the start, over bytes written before.
  bool WriteAt(uint64_t offset, const void* bytes, std::size_t count, std::string* error);
  // Reads `count` bytes at `offset` from the start of what was written.
  bool ReadAt(uint64_t offset, void* bytes, std::size_t count, std::string* error);
  // Flushes the file to the disk and puts it in the target's place at once
  // (an older file there stays whole until then). On failure returns false
  // with the reason and removes the file.
  bool Commit(std::string* error);
  // Closes and removes the unfinished file; the target stays as it was.
  void Discard();

  bool IsOpen() const { return fd_ >= 0; }
  // True when the file has no name until Commit (O_TMPFILE).
  bool Unnamed() const { return unnamed_; }

 private:
  std::string path_;
  std::string dir_;        // the target's folder, with its final slash; empty for the current one
  std::string base_;       // the target's name in it
  std::string temp_path_;  // the hidden name of a named file; empty when unnamed or gone
  int fd_ = -1;
  bool unnamed_ = false;
  bool ignoring_sigxfsz_ = false;
  // SIGXFSZ's handling found at the start, where the system has that signal.
  struct SavedSignal;
  std::unique_ptr<SavedSignal> saved_sigxfsz_;
};

}  // namespace zor::host
