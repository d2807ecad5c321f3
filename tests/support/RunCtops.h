// Runs the real ctops executable for the scenario tests that check its flags, messages and
// exit codes. Needs CTOPS_BINARY (set for the scenario test binary by tests/CMakeLists.txt).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace ct::testing {

struct CtopsResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;  // standard output and standard error together
};

// `args` are already quoted; `whole`: `args` is the whole command line (environment
// settings, the binary and its arguments).
inline CtopsResult RunCtops(const std::string& args, bool whole = false) {
  std::string cmd = (whole ? args : std::string(CTOPS_BINARY) + " " + args) + " 2>&1";
  CtopsResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace ct::testing
