// The file a recording or a screenshot is written to: made in its target's
// folder, unseen until it is complete, then given its name in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zor::host {

class TargetFile {
 public:
  TargetFile();
  // Removes the unfinished file if no commit ran.
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // Prepares a file for `path`, a regular file or a name not yet taken (a
  // link there is replaced, never followed), that Commit puts in its place.
  // Everything the end needs is judged now, so that a target refused is
  // refused before the run: anything at the name but a file or a link (a
  // FIFO, a device, a directory) is refused without blocking, and so is a
  // target that could not be replaced at the end: a folder that takes no
  // new file or where a file cannot be renamed or removed (append-only,
  // immutable), a file that cannot be replaced (immutable, append-only), a
  // sticky folder whose file there belongs to someone else, a name longer
  // than the folder takes. The folder is held from now on: renamed
  // meanwhile, the file is completed in it all the same.
  //
  // The file has no name where the file system allows that (O_TMPFILE), so
  // a killed run leaves nothing; elsewhere a hidden name beside the target,
  // removed on every end but SIGKILL, fatal signals included (on Windows
  // one marked for deletion as it is made, which the system removes even
  // then). It gets the mode a new file gets (the umask), and no more than
  // an older file at the name had. SIGXFSZ is ignored from the first open
  // on, so that a file-size limit is a failed write, not the run's end.
  // On failure returns false with the reason, e.g. "Permission denied" or
  // "not a regular file", in `error`.
  bool Open(const std::string& path, std::string* error);
  // Prepares a file in `folder` (empty: the current one) whose name is
  // chosen once it is complete (CommitAs), never over another file. On
  // failure returns false with the reason.
  bool OpenInFolder(const std::string& folder, std::string* error);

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
  // Flushes the file opened with OpenInFolder and gives it `name` in its
  // folder. A name already taken is left alone: false with `*taken` set,
  // and the file stays open for another name. On any other failure returns
  // false with the reason and removes the file.
  bool CommitAs(const std::string& name, bool* taken, std::string* error);
  // Closes and removes the unfinished file; the target stays as it was.
  void Discard();

  bool IsOpen() const { return fd_ >= 0; }
  // True when the file has no name until it is committed (O_TMPFILE).
  bool Unnamed() const { return unnamed_; }

 private:
  bool OpenFile(std::string* error);

  std::string path_;
  std::string dir_;        // the target's folder, with its final slash; empty for the current one
  std::string base_;       // the target's name in it
  std::string temp_path_;  // the hidden name of a named file (in the folder); empty when unnamed or gone
  int fd_ = -1;
  int dir_fd_ = -1;              // the folder, held while the file is open (POSIX)
  int cleanup_entry_ = -1;       // the hidden name in the fatal-signal list (POSIX)
  unsigned create_mode_ = 0666;  // the mode asked for as the file is made (POSIX)
  bool unnamed_ = false;
  bool synced_ = false;
};

}  // namespace zor::host
