// Stands between the effect and a reference host: every service the effect
// calls is written to a log in call order and then handed on to the host,
// unless the test told the spy to fail it. The service slots are plain C
// functions without a closure, so one spy at a time is active per process.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "refhost/effect_host.h"

namespace facetta::test {

class HostSpy {
 public:
  // Puts itself into every service slot of `host`; the destructor puts the
  // host's own services back.
  explicit HostSpy(refhost::EffectHost& host);
  ~HostSpy();
  HostSpy(const HostSpy&) = delete;
  HostSpy& operator=(const HostSpy&) = delete;

  // Names a pointer (or a string-table reference) in the log. Unnamed ones
  // read #1, #2, ... in the order they first appear. Known from the start:
  // null, in, token, message (out.messageText) and zhdr.
  void Name(const void* pointer, const std::string& name);
  std::string Word(uint64_t word);

  // The `call`-th call (counted from 1; 0 means every call) of `service`
  // returns `code` without reaching the host. newHandle and getString fail by
  // returning null.
  void Fail(const std::string& service, int32_t code, int call = 0);
  // What a failed openStringTable leaves in the reference; by default the
  // reference stays as the effect gave it.
  void FailedOpenLeaves(StringTableRef value);

  // One line per call, e.g. "fillWorld(token, null, {0,0,4,4}, output) = 0".
  const std::vector<std::string>& log() const { return log_; }
  void ClearLog() { log_.clear(); }

  // Each definition's 176 bytes as addParam received them.
  const std::vector<std::vector<unsigned char>>& definitions() const { return definitions_; }
  // The radians handed to sine and cosine, in call order.
  const std::vector<double>& trigArguments() const { return trigArguments_; }

 private:
  struct Services;
  friend struct Services;

  bool ShouldFail(const std::string& service, int32_t* code);
  std::string Pointer(const void* pointer) {
    return pointer ? Word(reinterpret_cast<uint64_t>(pointer)) : "null";
  }
  void Log(std::string line) { log_.push_back(std::move(line)); }

  refhost::EffectHost& host_;
  HostInRecord originalIn_;
  HostUtilityTable originalUtilities_;
  std::map<uint64_t, std::string> names_;
  int unnamed_ = 0;
  struct Failure {
    std::string service;
    int32_t code;
    int call;
  };
  std::vector<Failure> failures_;
  std::map<std::string, int> calls_;
  bool failedOpenLeavesValue_ = false;
  StringTableRef failedOpenLeaves_ = 0;
  std::vector<std::string> log_;
  std::vector<std::vector<unsigned char>> definitions_;
  std::vector<double> trigArguments_;
};

}  // namespace facetta::test
