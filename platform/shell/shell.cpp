#include "platform/shell/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fs/user_folders.h"

extern char** environ;

namespace platform::shell {

namespace {

constexpr const char* kOpener = "xdg-open";

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The executable that `program` names: itself when it holds a '/', else the first match on PATH.
std::optional<std::string> FindExecutable(const std::string& program) {
  if (program.empty() || program.find("://") != std::string::npos) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (IsExecutableFile(program)) return program;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry means the current folder.
    std::string candidate = end > pos ? dirs.substr(pos, end - pos) : std::string(".");
    candidate.append(1, '/').append(program);
    if (IsExecutableFile(candidate)) return candidate;
    pos = end + 1;
  }
  return std::nullopt;
}

// Spawns `file` (searched on PATH when it holds no '/') in a process group of its own, with the
// default signal handling and mask whatever this process uses, and standard input from /dev/null.
// `errorFd`, when given, becomes its standard error.
std::optional<Process> Spawn(const std::string& file, const std::vector<std::string>& argv, Show show,
                             int errorFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (show == Show::Hidden) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = file.find('/') == std::string::npos
               ? posix_spawnp(&pid, file.c_str(), &actions, &attr, args.data(), environ)
               : posix_spawn(&pid, file.c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0 || pid <= 0) return std::nullopt;
  return Process(pid);
}

// An unnamed temporary file, closed with the object. A file rather than a pipe: an opener that goes
// on running the application keeps writing to it after we stop reading, and must not meet a broken
// pipe for that.
class ScratchFile {
 public:
  ScratchFile() {
    std::string folder = TempFolder();
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      std::string name = folder + "zef-open-XXXXXX";
      fd_ = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd_ >= 0) ::unlink(name.c_str());
    }
  }
  ~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  int Fd() const { return fd_; }
  // Its first `limit` bytes.
  std::string Read(size_t limit) const {
    std::string text(limit, '\0');
    ssize_t n;
    do {
      n = fd_ >= 0 ? ::pread(fd_, text.data(), limit, 0) : -1;
    } while (n < 0 && errno == EINTR);
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
  }

 private:
  int fd_ = -1;
};

constexpr size_t kReasonLimit = 1000;

// The opener's message on one line: surrounding space trimmed, line breaks made spaces.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::optional<Process> Open(const std::string& target) {
  if (target.empty()) return std::nullopt;
  return Spawn(kOpener, {kOpener, target}, Show::Normal);
}

OpenOutcome OpenAndCheck(const std::string& target, uint32_t waitMs) {
  if (target.empty()) return {false, "nothing to open"};
  ScratchFile errors;
  std::optional<Process> opener = Spawn(kOpener, {kOpener, target}, Show::Normal, errors.Fd());
  if (!opener) return {false, std::string(kOpener) + " could not be started"};
  if (opener->Wait(waitMs) == ProcessWait::TimedOut) return {true, ""};
  const int status = opener->ExitStatus().value_or(-1);
  // A status that could not be collected says nothing against the opening.
  if (status <= 0) return {true, ""};
  std::string reason = std::string(kOpener) + (status > 128 ? " ended by signal " + std::to_string(status - 128)
                                                              : " exited with status " + std::to_string(status));
  std::string message = OneLine(errors.Read(kReasonLimit));
  if (!message.empty()) reason += ": " + message;
  return {false, reason};
}

std::optional<Process> Start(const std::string& program, const std::vector<std::string>& args, Show show) {
  std::optional<std::string> executable = FindExecutable(program);
  if (!executable) {
    if (program.empty()) return std::nullopt;
    return Spawn(kOpener, {kOpener, program}, show);
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(*executable, argv, show);
}

}  // namespace platform::shell
