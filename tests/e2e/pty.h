// A program on a pseudo-terminal of its own, as started from a terminal
// window: what it writes is collected by a reader of the test's (which can
// stop taking output, as a terminal that falls behind does), and what the
// test writes to it is what the terminal sends. Also a program started as
// a desktop menu starts one, with no terminal at all.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zor::testing {

struct PtyOptions {
  std::vector<std::string> argv;  // the program and its arguments; empty: none is started
  std::filesystem::path cwd = ".";
  // "NAME=value" added to (or replacing) the test's own environment;
  // "NAME=" removes NAME, "PREFIX*=" every variable whose name starts so.
  std::vector<std::string> env;
  // The terminal's size in cells of cell_width x cell_height pixels; 0: the
  // size a new pseudo-terminal has.
  int columns = 0, rows = 0, cell_width = 8, cell_height = 16;
  std::string stdin_file;  // read as standard input in place of the terminal, when set
  // Started as a shell's job is: in a process group of its own, the
  // terminal's foreground, below a parent in the same session (Pid() is the
  // program's, the parent's exit status is the program's).
  bool as_job = false;
  // As a desktop menu starts programs: a session of its own and no
  // terminal, its output and errors going to the reader through a pipe.
  bool detached = false;
};

// The environment `env` makes of this process's own (see PtyOptions::env).
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& env) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.push_back(*e);
  // In order: a later entry for a name wins over an earlier one.
  for (const std::string& mine : env) {
    const std::string name = mine.substr(0, mine.find('='));
    const bool prefix = !name.empty() && name.back() == '*';
    const std::string start = prefix ? name.substr(0, name.size() - 1) : name + "=";
    std::erase_if(environment, [&](const std::string& entry) { return entry.rfind(start, 0) == 0; });
    if (mine.back() != '=') environment.push_back(mine);
  }
  return environment;
}

// The state letter of process `pid` ('S' asleep, 'R' running, 'T'
// stopped), or 0 once it is gone.
inline char ProcessState(pid_t pid) {
  std::stringstream text;
  text << std::ifstream("/proc/" + std::to_string(pid) + "/stat").rdbuf();
  const std::string stat = text.str();
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

class PtyProgram {
 public:
  explicit PtyProgram(PtyOptions options) { Start(std::move(options)); }
  PtyProgram() = default;
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;
  ~PtyProgram() {
    if (leader_ > 0 && !status_) {
      if (program_ > 0 && program_ != leader_) kill(program_, SIGKILL);
      kill(leader_, SIGKILL);
      waitpid(leader_, nullptr, 0);
    }
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
  }

  // Starts the program (once); false when it could not be.
  bool Start(PtyOptions options) {
    if (leader_ > 0 || options.argv.empty()) return false;
    std::vector<std::string> environment = EnvironmentWith(options.env);
    std::vector<char*> envp, argv;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (std::string& a : options.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    int output[2] = {-1, -1}, job[2] = {-1, -1};
    if ((options.detached && pipe2(output, O_CLOEXEC) != 0) || (options.as_job && pipe2(job, O_CLOEXEC) != 0))
      return false;
    if (options.detached) {
      leader_ = fork();
      master_ = output[0];
    } else {
      winsize size{};
      size.ws_col = static_cast<unsigned short>(options.columns);
      size.ws_row = static_cast<unsigned short>(options.rows);
      size.ws_xpixel = static_cast<unsigned short>(options.columns * options.cell_width);
      size.ws_ypixel = static_cast<unsigned short>(options.rows * options.cell_height);
      leader_ = forkpty(&master_, nullptr, nullptr, options.columns > 0 ? &size : nullptr);
    }
    if (leader_ == 0) {
      // The signals a started program ends by, as a shell's foreground job
      // has them, whatever the test runner's are.
      for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (options.detached && (setsid() < 0 || dup2(output[1], 1) < 0 || dup2(output[1], 2) < 0)) _exit(126);
      if (chdir(options.cwd.c_str()) != 0) _exit(126);
      if (!options.stdin_file.empty()) {
        const int fd = open(options.stdin_file.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
        close(fd);
      }
      if (options.as_job) {
        const pid_t child = fork();
        if (child == 0) {
          setpgid(0, 0);
          while (tcgetpgrp(0) != getpgrp()) usleep(1000);
          execve(argv[0], argv.data(), envp.data());
          _exit(127);
        }
        setpgid(child, child);
        tcsetpgrp(0, child);
        if (write(job[1], &child, sizeof child) != sizeof child) _exit(126);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (options.detached) close(output[1]);
    if (leader_ < 0) return false;
    program_ = leader_;
    if (options.as_job) {
      close(job[1]);
      if (read(job[0], &program_, sizeof program_) != static_cast<long>(sizeof program_)) program_ = -1;
      close(job[0]);
    }
    fcntl(master_, F_SETFL, O_NONBLOCK);
    reader_ = std::thread([this] { ReadAll(); });
    return program_ > 0;
  }

  bool Started() const { return program_ > 0; }
  // The program's pid (with as_job, the job's, not its parent's).
  pid_t Pid() const { return program_; }

  // Everything the program has written so far.
  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }
  std::size_t OutputSize() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.size();
  }
  // Waits up to `limit` for what the program has written to hold `done`.
  bool WaitOutput(const std::function<bool(const std::string&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (done(Output())) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool WaitText(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return WaitOutput([&](const std::string& out) { return out.find(text) != std::string::npos; }, limit);
  }

  // The terminal stops taking what the program writes (what was already
  // read stays in Output()), or takes it again.
  void StopReading() {
    reading_ = false;
    std::lock_guard<std::mutex> lock(read_mutex_);  // a read under way is over
  }
  void ResumeReading() { reading_ = true; }
  // The bytes the program has written that the terminal has not taken.
  int Unread() const {
    int count = 0;
    return ioctl(master_, FIONREAD, &count) == 0 ? count : -1;
  }

  // The terminal holds all it can of what the program wrote (a
  // pseudo-terminal takes in 4095 bytes, then holds the rest for its
  // reader): the program's writes wait from here on.
  bool Full() const { return Unread() >= 4095; }

  // What the terminal sends: keys, answers.
  bool Send(const std::string& bytes) {
    return write(master_, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
  }
  // The terminal's settings as the program has them now.
  termios Settings() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  // The terminal takes a new size, and tells the program so.
  void Resize(int columns, int rows, int cell_width = 8, int cell_height = 16) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns),
                 static_cast<unsigned short>(columns * cell_width),
                 static_cast<unsigned short>(rows * cell_height)};
    ioctl(master_, TIOCSWINSZ, &size);
  }

  // Whether it still runs; once it has ended, its wait status is kept.
  bool Running() {
    if (status_) return false;
    int status = 0;
    if (leader_ <= 0 || waitpid(leader_, &status, WNOHANG) != leader_) return leader_ > 0;
    status_ = status;
    return false;
  }
  // Waits up to `limit` for the program to end: its wait status (then all
  // it wrote is in Output()), or nothing while it goes on.
  std::optional<int> WaitStatus(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Running()) {
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The terminal read to its end: EIO once its last holder is gone.
    ResumeReading();
    if (reader_.joinable()) reader_.join();
    return status_;
  }
  // Its exit code, 128 + the signal that ended it, or nothing while it runs.
  std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const std::optional<int> status = WaitStatus(limit);
    if (!status) return std::nullopt;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  }
  // The signal that ended it, 0 if none did (or it runs).
  int EndSignal() const { return status_ && WIFSIGNALED(*status_) ? WTERMSIG(*status_) : 0; }
  // Ends it at once (SIGKILL) if it still runs; its wait status.
  std::optional<int> Kill() {
    if (Running()) {
      if (program_ != leader_) kill(program_, SIGKILL);
      kill(leader_, SIGKILL);
    }
    return WaitStatus();
  }

  // The files the program has mapped, from /proc.
  std::string Maps() const { return ProcFile("maps"); }
  // The names of the program's threads, to tell what it is doing.
  std::string Threads() const {
    std::string names;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(program_) + "/task", ec)) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      names += name + " ";
    }
    return names;
  }
  // The program's state letter, as ProcessState gives it.
  char State() const { return ProcessState(program_); }

 private:
  std::string ProcFile(const char* name) const {
    std::stringstream text;
    text << std::ifstream("/proc/" + std::to_string(program_) + "/" + name).rdbuf();
    return text.str();
  }

  void ReadAll() {
    char buffer[65536];
    while (!stop_) {
      if (!reading_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      std::lock_guard<std::mutex> reading(read_mutex_);
      if (!reading_) continue;
      const long n = read(master_, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;  // EIO once the program and its terminal are gone
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  pid_t leader_ = -1, program_ = -1;
  int master_ = -1;
  std::optional<int> status_;
  std::atomic<bool> reading_{true}, stop_{false};
  std::thread reader_;
  std::mutex mutex_, read_mutex_;
  std::string output_;
};

// How many times `needle` occurs in `text` from `from` on.
inline std::size_t Occurrences(const std::string& text, const std::string& needle, std::size_t from = 0) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle, from); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// A pseudo-terminal's master side with no program on it (-1 on failure),
// for what tells a terminal from other files.
inline int OpenPseudoTerminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    close(master);
    return -1;
  }
  return master;
}

}  // namespace zor::testing
