// A resource limit for the processes a test starts: set in the test's own
// process for the length of a scope, and inherited by every child started
// meanwhile.
#pragma once

#include <sys/resource.h>

namespace facetta::test {

class ProcessLimit {
 public:
  ProcessLimit(int resource, rlim_t bytes) : resource_(resource) {
    getrlimit(resource_, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(resource_, &limited);
  }
  ~ProcessLimit() { setrlimit(resource_, &saved_); }
  ProcessLimit(const ProcessLimit&) = delete;
  ProcessLimit& operator=(const ProcessLimit&) = delete;

 private:
  int resource_;
  rlimit saved_{};
};

}  // namespace facetta::test
