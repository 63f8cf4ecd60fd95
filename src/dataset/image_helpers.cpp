#include "image_helpers.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace plantsim {

namespace {

// A request: this header, then tmp_bytes of the temporary file's name and
// values doubles of rows. The helper is a copy of the runner: the result
// goes as its bytes.
static_assert(std::is_trivially_copyable_v<RunResult>, "a run's result is sent to a helper as its bytes");
struct Request {
  size_t index;       // the run's index in the grid's runs
  RunResult result;   // its result
  size_t tmp_bytes;   // length of its temporary file's name
  size_t values;      // doubles of its rows
};

// An answer: this header, then error_bytes of the error ("" when done).
struct Answer {
  size_t error_bytes;
};

// Sends or receives all of the bytes; false when the other end is gone.
bool send_all(int s, const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::send(s, p, bytes, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= size_t(n);
  }
  return true;
}

bool receive_all(int s, void* data, size_t bytes) {
  char* p = static_cast<char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::recv(s, p, bytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= size_t(n);
  }
  return true;
}

// A helper's life: requests until the runner closes its end. It never
// returns into the runner's code (a copy of the caller's process, perhaps
// a Python interpreter, whose exit handlers are the caller's own).
[[noreturn]] void serve(int s, const std::function<Layout(size_t)>& layout, const ImageHelpers::Write& write) {
  for (;;) {
    Request r{};
    if (!receive_all(s, &r, sizeof r)) ::_exit(0);
    std::string tmp(r.tmp_bytes, '\0');
    HeldRun h;
    h.rows.resize(r.values);
    if (!receive_all(s, tmp.data(), tmp.size()) ||
        !receive_all(s, h.rows.data(), h.rows.size() * sizeof(double)))
      ::_exit(0);
    h.result = r.result;
    std::string error;
    try {
      h.layout = layout(r.index);
      write(r.index, h, tmp);
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "failed";
    } catch (...) {
      error = "failed";
    }
    const Answer a{error.size()};
    if (!send_all(s, &a, sizeof a) || !send_all(s, error.data(), error.size())) ::_exit(0);
  }
}

}  // namespace

ImageHelpers::ImageHelpers(unsigned count, std::function<Layout(size_t)> layout, Write write) {
  try {
    for (unsigned i = 0; i < count; ++i) start(layout, write);
  } catch (...) {
    stop();
    throw;
  }
}

void ImageHelpers::start(const std::function<Layout(size_t)>& layout, const Write& write) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    throw std::runtime_error(std::string("cannot start a file writing process: ") + std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(pair[0]);
    ::close(pair[1]);
    throw std::runtime_error(std::string("cannot start a file writing process: ") + std::strerror(e));
  }
  if (pid == 0) {
    // Nothing of the runner's but its own socket: the folder's lock, the
    // other helpers' sockets and the caller's files stay the runner's. An
    // interrupt is the runner's to handle: the helper finishes the file
    // under way and ends when the runner closes its socket.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    if (pair[1] != 3 && ::dup2(pair[1], 3) < 0) ::_exit(1);
    ::close_range(4, ~0u, 0);
    serve(3, layout, write);
  }
  ::close(pair[1]);
  helpers_.push_back({pid, pair[0]});
  idle_.push_back(helpers_.size() - 1);
  ++alive_;
}

ImageHelpers::~ImageHelpers() { stop(); }

void ImageHelpers::stop() {
  for (const Helper& h : helpers_) ::close(h.socket);
  for (const Helper& h : helpers_) {
    int status = 0;
    while (::waitpid(h.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  helpers_.clear();
}

void ImageHelpers::write(size_t index, const HeldRun& held, const std::string& tmp) {
  size_t mine = 0;
  {
    std::unique_lock<std::mutex> hold(lock_);
    freed_.wait(hold, [&] { return !idle_.empty() || alive_ == 0; });
    if (idle_.empty()) throw std::runtime_error("every process writing the files has ended; the same command resumes");
    mine = idle_.back();
    idle_.pop_back();
  }
  const int s = helpers_[mine].socket;
  const Request r{index, held.result, tmp.size(), held.rows.size()};
  Answer a{};
  bool answered = send_all(s, &r, sizeof r) && send_all(s, tmp.data(), tmp.size()) &&
                  send_all(s, held.rows.data(), held.rows.size() * sizeof(double)) && receive_all(s, &a, sizeof a);
  std::string error(answered ? a.error_bytes : 0, '\0');
  answered = answered && receive_all(s, error.data(), error.size());
  {
    // A helper that ended is not given work again.
    std::lock_guard<std::mutex> hold(lock_);
    if (answered) idle_.push_back(mine);
    else --alive_;
  }
  freed_.notify_all();
  if (!answered)
    throw std::runtime_error("the process writing " + tmp + " (pid " + std::to_string(helpers_[mine].pid) +
                             ") ended before it finished the file");
  if (!error.empty()) throw std::runtime_error(error);
}

}  // namespace plantsim
