/*
 * Serves each connection through a stream with a deadline and counts the open connections of each
 * peer. process_and_close_socket admits or refuses the peer, then runs the keep-alive loop, moving
 * the stream's deadline on for the headers and again for the body. The connection counts are
 * shared between request threads and guarded by mutex_. Waits also watch the listening socket,
 * whose turning invalid means the server has stopped.
 */
#include "tool/preview/slow_client_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace facetta::preview {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the server was stopped, so that Ctrl-C is
// not kept waiting by a connection that sends nothing.
constexpr std::chrono::milliseconds kStopCheck(100);
constexpr std::size_t kReadAhead = 4096;

// Joins the library's split timeouts, dropping what is below a millisecond: 5 s and 300000 us make
// 5300 ms.
std::chrono::milliseconds Duration(time_t seconds, time_t microseconds) {
  return std::chrono::seconds(seconds) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::microseconds(microseconds));
}

// Waits for `events` on `socket` until `until`, in slices, giving up once
// the server stops; true when they came.
bool WaitFor(int socket, short events, Clock::time_point until,
             const std::atomic<socket_t>& listening) {
  for (;;) {
    if (listening == INVALID_SOCKET) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() < 0) return false;
    pollfd entry{socket, events, 0};
    // `left` is cut to whole milliseconds, so 0.4 ms counts as 0; the added one keeps poll from
    // returning at once and the loop from spinning.
    const int ready = poll(&entry, 1, static_cast<int>(std::min(left, kStopCheck).count()) + 1);
    // poll also reports hang-ups and errors unasked, so true means only that the next recv or send
    // will not wait, not that it will succeed.
    if (ready > 0) return true;
    // A signal only starts another round; `until` is fixed, so interruptions do not lengthen the
    // wait.
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool PeerAddress(int socket, sockaddr_storage& address) {
  socklen_t length = sizeof address;
  return getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

// For any other address family `ip` becomes empty and `port` keeps its value.
void AddressText(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// The connection's socket with a deadline on reading: past it, or once the
// server stops, reads and writes fail and the library gives the request up.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int socket, std::chrono::milliseconds readTimeout,
                 std::chrono::milliseconds writeTimeout, const std::atomic<socket_t>& listening)
      : socket_(socket),
        readTimeout_(readTimeout),
        writeTimeout_(writeTimeout),
        listening_(listening) {}

  // Sets a new deadline but does not clear expired_: once a read has run out of time, the stream
  // stays unusable.
  void ReadBy(Clock::time_point deadline) { deadline_ = deadline; }
  bool expired() const { return expired_; }
  bool buffered() const { return next_ < filled_; }

  bool is_readable() const override {
    // Bytes already in buffer_ have left the kernel, so poll would not report them; they have to
    // be checked first.
    return buffered() || (!expired_ && WaitFor(socket_, POLLIN, ReadUntil(), listening_));
  }
  bool is_writable() const override {
    // Each write gets the full timeout afresh; the request's deadline limits reading only.
    return !expired_ && WaitFor(socket_, POLLOUT, Clock::now() + writeTimeout_, listening_);
  }

  // Serves from buffer_ and calls recv only when that is empty, so small reads do not each cost a
  // system call. The deadline is checked only when more must be fetched.
  ssize_t read(char* bytes, size_t size) override {
    if (!buffered()) {
      if (expired_ || !WaitFor(socket_, POLLIN, ReadUntil(), listening_)) {
        // The wait may also have failed through the shorter per-read timeout or a server stop, so
        // expiry is noted only if the deadline itself has passed.
        expired_ = expired_ || Clock::now() >= deadline_;
        return -1;
      }
      const ssize_t got = recv(socket_, buffer_, sizeof buffer_, 0);
      // 0 is the peer's end of stream and negative an error; both go to the caller with the buffer
      // still empty.
      if (got <= 0) return got;
      next_ = 0;
      filled_ = static_cast<std::size_t>(got);
    }
    // May be less than asked for; with 10 bytes buffered and 4 wanted, 6 stay for the next call.
    const std::size_t taken = std::min(size, filled_ - next_);
    std::copy_n(buffer_ + next_, taken, bytes);
    next_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* bytes, size_t size) override {
    if (!is_writable()) return -1;
    // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
    // default ends the process.
    return send(socket_, bytes, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    if (PeerAddress(socket_, address)) AddressText(address, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      AddressText(address, ip, port);
    }
  }
  socket_t socket() const override { return socket_; }

 private:
  // The earlier limit wins: with 3 s left to the deadline and a read timeout of 5 s, the wait ends
  // after 3 s.
  Clock::time_point ReadUntil() const { return std::min(deadline_, Clock::now() + readTimeout_); }

  const int socket_;
  const std::chrono::milliseconds readTimeout_;
  const std::chrono::milliseconds writeTimeout_;
  const std::atomic<socket_t>& listening_;
  // Until ReadBy is called only the per-read timeout applies.
  Clock::time_point deadline_ = Clock::time_point::max();
  bool expired_ = false;
  char buffer_[kReadAhead];
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

// One line, as every refusal of the preview is, and the connection closed:
// the client may not have sent its request yet, and is not waited for.
void RefuseBusy(int socket, const std::string& peer, int limit) {
  const std::string body = "too many connections from " + peer + " (at most " +
                           std::to_string(limit) + " at once); try again\n";
  const std::string answer =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "X-Content-Type-Options: nosniff\r\nRetry-After: 1\r\nConnection: close\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)send(socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(socket, SHUT_WR);
  // What the client has already sent, read so that closing does not reset
  // the connection before the answer is read.
  char discard[kReadAhead];
  // MSG_DONTWAIT takes only what has arrived, so a silent client cannot hold the thread here.
  while (recv(socket, discard, sizeof discard, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

// Each true must be matched by one Release, or the peer loses a place for good.
bool SlowClientGuardedServer::Admit(const std::string& peer) {
  const std::lock_guard lock(mutex_);
  // A peer not seen before gets an entry of 0 here.
  int& open = connections_[peer];
  if (open >= limits_.connectionsPerPeer) return false;
  ++open;
  return true;
}

void SlowClientGuardedServer::Release(const std::string& peer) {
  const std::lock_guard lock(mutex_);
  const auto found = connections_.find(peer);
  // Relies on an earlier Admit, as the entry is used without a check. Erasing at 0 keeps the map
  // from growing with every peer that ever connected.
  if (--found->second == 0) connections_.erase(found);
}

bool SlowClientGuardedServer::process_and_close_socket(socket_t socket) {
  std::string peer;
  int peerPort = 0;
  sockaddr_storage address{};
  if (PeerAddress(socket, address)) AddressText(address, peer, peerPort);
  bool served = false;
  if (!Admit(peer)) {
    RefuseBusy(socket, peer, limits_.connectionsPerPeer);
  } else {
    DeadlineStream stream(socket, Duration(read_timeout_sec_, read_timeout_usec_),
                          Duration(write_timeout_sec_, write_timeout_usec_), svr_sock_);
    const auto idle = std::chrono::seconds(keep_alive_timeout_sec_);
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
      // The next request may already be in the stream's buffer, read along with the last one,
      // where polling the socket would miss it.
      const bool more =
          stream.buffered() || WaitFor(socket, POLLIN, Clock::now() + idle, svr_sock_);
      if (!more) break;
      // Set only once bytes are there, so idle time between requests does not count against the
      // headers.
      stream.ReadBy(Clock::now() + limits_.headers);
      bool closed = false;
      // The last permitted request is passed as one to close after. The library calls the lambda
      // when the headers are parsed and before it reads the body, which starts the body's own
      // time.
      served = process_request(stream, left == 1, closed, [&](httplib::Request&) {
        stream.ReadBy(Clock::now() + limits_.body);
      });
      if (!served || closed || stream.expired()) break;
    }
    Release(peer);
  }
  // Admitted or refused, the socket is closed here, after the stream that uses it is gone.
  shutdown(socket, SHUT_RDWR);
  close(socket);
  return served;
}

}  // namespace facetta::preview
