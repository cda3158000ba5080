// An HTTP server that a slow client cannot freeze. The library's own read
// timeout is per read, so a client that sends a byte a second keeps a
// request thread forever; here each request's headers, and then its body,
// must arrive within a time of their own, or the connection is closed. And
// one peer address holds at most so many connections at once, so that the
// request threads it cannot take stay free for everyone else: the ones past
// that get 503 and are closed.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace facetta::preview {

struct SlowClientLimits {
  // From a request's first byte to the blank line after its headers.
  std::chrono::milliseconds headers;
  // From the headers to the body's last byte.
  std::chrono::milliseconds body;
  int connectionsPerPeer = 0;
};

class SlowClientGuardedServer : public httplib::Server {
 public:
  explicit SlowClientGuardedServer(const SlowClientLimits& limits) : limits_(limits) {}

 private:
  // In place of the library's, which reads with no deadline: the same
  // keep-alive loop over a stream that keeps one.
  bool process_and_close_socket(socket_t socket) override;
  bool Admit(const std::string& peer);
  void Release(const std::string& peer);

  const SlowClientLimits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, int> connections_;
};

}  // namespace facetta::preview
