#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zeftest {

class PipedProgram;

// A virtual X server on a display number nobody uses; DISPLAY points at it while it lives.
class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();
  bool Started() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }

 private:
  std::unique_ptr<PipedProgram> server_;
  std::string display_;
  std::string oldDisplay_;
  bool hadDisplay_ = false;
};

// The viewable top-level windows of process `pid` on the current display whose title contains
// `title`, as xdotool's window ids (empty when xdotool finds none).
std::vector<std::string> WindowsOf(int pid, const std::string& title = "Quorvel");

}  // namespace zeftest
