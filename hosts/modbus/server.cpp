#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "plantsim/number_text.h"
#include "request.h"

namespace plantsim::modbus {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeader = 7;         // MBAP: transaction, protocol, length, unit
constexpr unsigned kMaxLength = 254;       // length field: unit id + a PDU of at most 253 bytes
constexpr int kSpinMicroseconds = 50;      // a connection looks for its next request this long before it sleeps

std::string peer_name(const sockaddr_storage& a) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (a.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
  inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
  port = ntohs(in6->sin6_port);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

// Sends all of data, or gives up (the connection closes) on an error or
// when the peer reads nothing for the send timeout.
bool send_all(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    n -= std::size_t(sent);
  }
  return true;
}

}  // namespace

Server::Server(LivePlant& live, const ServerOptions& options) : live_(live), options_(options) {
  if (!live.config().lockstep && !(options.speed >= kMinSpeed && options.speed <= kMaxSpeed))
    throw std::invalid_argument("speed " + message_number(options.speed) + " is not allowed: " + kSpeedRange);
  // libmodbus reports a name that does not resolve with an unrelated errno:
  // resolve it first for the message.
  addrinfo hints{}, *found = nullptr;
  hints.ai_flags = AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  if (const int e = getaddrinfo(options.host.c_str(), options.port.c_str(), &hints, &found))
    throw std::runtime_error("cannot listen on " + options.host + ":" + options.port + ": " + gai_strerror(e));
  freeaddrinfo(found);
  modbus_t* ctx = modbus_new_tcp_pi(options.host.c_str(), options.port.c_str());
  if (!ctx) throw std::runtime_error("cannot listen on " + options.host + ":" + options.port + ": " + modbus_strerror(errno));
  listen_fd_ = modbus_tcp_pi_listen(ctx, 64);
  const int err = errno;
  modbus_free(ctx);  // the listening socket stays ours
  if (listen_fd_ < 0)
    throw std::runtime_error("cannot listen on " + options.host + ":" + options.port + ": " + std::strerror(err));
  fcntl(listen_fd_, F_SETFD, FD_CLOEXEC);
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = a.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port)
                                 : ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error(std::string("cannot make the server's wake-up pipe: ") + std::strerror(errno));
  }
  acceptor_ = std::thread([this] { accept_loop(); });
  if (!live_.config().lockstep) pacer_ = std::thread([this] { pace(); });
}

Server::~Server() { stop(); }

void Server::stop() {
  if (stopping_.exchange(true)) return;
  const char b = 0;
  (void)!::write(wake_[1], &b, 1);
  { std::lock_guard<std::mutex> lock(pace_mutex_); }  // the pacing thread waits or sees stopping_: no lost wake-up
  pace_wake_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  if (pacer_.joinable()) pacer_.join();
  std::unique_lock<std::mutex> lock(conn_mutex_);
  for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  conn_done_.wait(lock, [this] { return running_ == 0; });
  lock.unlock();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void Server::accept_loop() {
  pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (!stopping_) {
    if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
    if (stopping_ || p[1].revents) break;
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (fd < 0) {  // the peer gave up already, or out of descriptors for now: wait a little for them
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::lock_guard<std::mutex> lock(conn_mutex_);
    if (running_ >= options_.max_clients) {
      ++refused_;
      ::close(fd);
      continue;
    }
    fds_.insert(fd);
    ++running_;
    ++clients_;
    std::thread([this, fd, peer = peer_name(a)] { serve(fd, peer); }).detach();
  }
}

void Server::serve(int fd, std::string peer) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const auto idle = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.idle_timeout_s));
  // Blocking receives that give up now and then to look at the idle
  // deadline and at stop(): one system call per request, no poll.
  const double slice = std::min(options_.idle_timeout_s, 1.0);
  timeval tv{};
  tv.tv_sec = long(slice);
  tv.tv_usec = long((slice - double(tv.tv_sec)) * 1e6);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  tv.tv_sec = long(options_.idle_timeout_s);
  tv.tv_usec = long((options_.idle_timeout_s - double(tv.tv_sec)) * 1e6);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

  std::uint8_t buf[2 * (6 + kMaxLength)];
  std::size_t have = 0;
  std::vector<std::uint8_t> reply, frame;
  Clock::time_point deadline = Clock::now() + idle;
  bool just_answered = false;
  for (;;) {
    if (Clock::now() >= deadline || stopping_) break;
    // A client in lockstep sends its next request as soon as it has the
    // answer: look for it a few microseconds before going to sleep, which
    // saves the wake-up that dominates a loopback round trip.
    ssize_t got = -1;
    if (just_answered) {
      const Clock::time_point spin_end = Clock::now() + std::chrono::microseconds(kSpinMicroseconds);
      do got = ::recv(fd, buf + have, sizeof buf - have, MSG_DONTWAIT);
      while (got < 0 && errno == EAGAIN && Clock::now() < spin_end);
      just_answered = false;
    }
    if (got < 0) got = ::recv(fd, buf + have, sizeof buf - have, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) break;
    have += std::size_t(got);
    bool open = true;
    while (open && have >= kHeader) {
      const unsigned protocol = unsigned(buf[2] << 8 | buf[3]);
      const unsigned length = unsigned(buf[4] << 8 | buf[5]);
      if (protocol != 0 || length < 2 || length > kMaxLength) {
        open = false;
        break;
      }
      const std::size_t whole = 6 + length;
      if (have < whole) break;
      if (!answer_request(live_, peer, buf + kHeader, length - 1, reply)) {
        open = false;
        break;
      }
      frame.assign(buf, buf + kHeader);
      frame[4] = std::uint8_t((reply.size() + 1) >> 8);
      frame[5] = std::uint8_t(reply.size() + 1);
      frame.insert(frame.end(), reply.begin(), reply.end());
      open = send_all(fd, frame.data(), frame.size());
      std::memmove(buf, buf + whole, have - whole);
      have -= whole;
      deadline = Clock::now() + idle;
      just_answered = true;
    }
    if (!open) break;
  }
  std::lock_guard<std::mutex> lock(conn_mutex_);
  fds_.erase(fd);
  ::close(fd);
  --clients_;
  --running_;
  conn_done_.notify_all();
}

void Server::pace() {
  const double speed = options_.speed;
  std::uint64_t starts = 0;
  std::uint64_t stalled_at = 0;  // starts() when a step failed with an exception; 0 none
  Clock::time_point t0;
  long done = 0;
  double late_sum = 0;
  auto due = [&](long step) {
    return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(step) / speed));
  };
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    const long owed = long(std::floor(std::chrono::duration<double>(now - t0).count() * speed)) - done;
    if (starts != 0 && owed <= 0) {
      std::unique_lock<std::mutex> lock(pace_mutex_);
      pace_wake_.wait_until(lock, due(done + 1), [this] { return stopping_.load(); });
      continue;
    }
    double plant_s;
    long n = 0;
    std::uint64_t waiting = 0;  // turns asked for up to the end of this hold
    {
      std::lock_guard<TurnLock> lock(live_.mutex());
      if (starts != live_.starts()) {  // first pass, or a client reset the plant: the clock starts again
        starts = live_.starts();
        t0 = Clock::now();
        done = 0;
        late_sum = 0;
        std::lock_guard<std::mutex> stats(pacing_mutex_);
        pacing_ = {};
        continue;
      }
      n = std::min(owed, kStepsPerLock);
      // None after a trip or a failure: the clock runs on, the plant stands.
      if (stalled_at != live_.starts()) try {
          live_.take_steps(n);
        } catch (const std::exception& e) {
          // This thread must not end the process: say so, and step no more
          // until a reset (or the stop).
          live_.report_error(std::string("the plant was not stepped: ") + e.what() +
                             "; it stands until a client resets it");
          stalled_at = live_.starts();
        }
      plant_s = double(live_.session().steps());
      waiting = live_.mutex().asked();
    }
    live_.mutex().let_in(waiting);  // the requests that waited for this hold go before the next
    const double late = std::chrono::duration<double>(now - due(done + 1)).count();
    done += n;
    late_sum += late;
    std::lock_guard<std::mutex> stats(pacing_mutex_);
    ++pacing_.batches;
    pacing_.max_late_s = std::max(pacing_.max_late_s, late);
    pacing_.mean_late_s = late_sum / double(pacing_.batches);
    pacing_.elapsed_s = std::chrono::duration<double>(Clock::now() - t0).count();
    pacing_.plant_s = plant_s;
  }
}

PacingStats Server::pacing() const {
  std::lock_guard<std::mutex> lock(pacing_mutex_);
  return pacing_;
}

}  // namespace plantsim::modbus
