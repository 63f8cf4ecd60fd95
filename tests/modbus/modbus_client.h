// A bare Modbus/TCP client over a loopback socket for the server's tests:
// it sends any bytes, well formed or not, and reads what comes back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace plantsim::modbus::testing {

using Bytes = std::vector<std::uint8_t>;

// An MBAP frame around a PDU: transaction 1, protocol 0, unit 1.
inline Bytes frame(const Bytes& pdu, std::uint16_t transaction = 1) {
  Bytes f(7 + pdu.size());
  f[0] = std::uint8_t(transaction >> 8);
  f[1] = std::uint8_t(transaction);
  f[4] = std::uint8_t((pdu.size() + 1) >> 8);
  f[5] = std::uint8_t(pdu.size() + 1);
  f[6] = 1;
  std::copy(pdu.begin(), pdu.end(), f.begin() + 7);
  return f;
}

// PDUs of the functions the server knows.
inline Bytes read_pdu(std::uint8_t fc, unsigned address, unsigned count) {
  return {fc, std::uint8_t(address >> 8), std::uint8_t(address), std::uint8_t(count >> 8), std::uint8_t(count)};
}
inline Bytes write_pdu(unsigned address, const std::vector<std::uint16_t>& regs) {
  Bytes p = {16, std::uint8_t(address >> 8), std::uint8_t(address), std::uint8_t(regs.size() >> 8),
             std::uint8_t(regs.size()), std::uint8_t(2 * regs.size())};
  for (std::uint16_t r : regs) {
    p.push_back(std::uint8_t(r >> 8));
    p.push_back(std::uint8_t(r));
  }
  return p;
}
inline Bytes coil_pdu(unsigned address, bool on) {
  return {5, std::uint8_t(address >> 8), std::uint8_t(address), std::uint8_t(on ? 0xFF : 0), 0};
}

class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void send(const Bytes& b) { (void)!::send(fd_, b.data(), b.size(), MSG_NOSIGNAL); }
  void end_writes() { ::shutdown(fd_, SHUT_WR); }

  // One whole response frame, its PDU returned; empty when the server
  // closed the connection; throws when nothing came within timeout_ms.
  Bytes receive(int timeout_ms = 5000) {
    Bytes got;
    while (got.size() < 6 || got.size() < 6u + unsigned(got[4] << 8 | got[5])) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) != 1) throw std::runtime_error("no answer within the timeout");
      std::uint8_t buf[512];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return {};
      got.insert(got.end(), buf, buf + n);
    }
    return Bytes(got.begin() + 7, got.end());
  }
  Bytes ask(const Bytes& pdu) {
    send(frame(pdu));
    return receive();
  }

 private:
  int fd_ = -1;
};

}  // namespace plantsim::modbus::testing
