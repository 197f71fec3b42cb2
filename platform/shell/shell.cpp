#include "platform/shell/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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
std::optional<Process> Spawn(const std::string& file, const std::vector<std::string>& argv, Show show) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (show == Show::Hidden) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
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

}  // namespace

std::optional<Process> Open(const std::string& target) {
  if (target.empty()) return std::nullopt;
  return Spawn(kOpener, {kOpener, target}, Show::Normal);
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
