// StandardStreams.cc - standard descriptors and the watch on standard output
// (see StandardStreams.h).
#include "StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace Tessel {

namespace {

bool DescriptorClosed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Opens /dev/null on descriptor fd. When a lower descriptor is closed too
// (1, which stays closed), open gives that one: moved up to fd, it is closed
// again.
void OpenNullOn(int fd, int mode) {
  const int opened = open("/dev/null", mode);
  if (opened < 0 || opened == fd) return;
  dup2(opened, fd);
  close(opened);
}

// Forwards everything to the buffer it stands in front of and keeps the
// errno of the first forwarding that fails; errno is kept as it was when
// nothing fails.
class FailureWatch : public std::streambuf {
public:
  explicit FailureWatch(std::streambuf *inner) : inner_(inner) {}
  int error() const { return error_; }

protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    const int saved = Begin();
    const int_type r = inner_->sputc(traits_type::to_char_type(c));
    End(traits_type::eq_int_type(r, traits_type::eof()), saved);
    return r;
  }
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    const int saved = Begin();
    const std::streamsize r = inner_->sputn(s, n);
    End(r < n, saved);
    return r;
  }
  int sync() override {
    const int saved = Begin();
    const int r = inner_->pubsync();
    End(r != 0, saved);
    return r;
  }

private:
  static int Begin() {
    const int saved = errno;
    errno = 0;
    return saved;
  }
  void End(bool failed, int saved) {
    if (!failed) {
      errno = saved;
      return;
    }
    if (error_ == 0) error_ = errno;
  }

  std::streambuf *inner_;
  int error_ = 0;
};

FailureWatch *watch = nullptr;

} // namespace

void TesselOpenStandardDescriptors() {
  if (DescriptorClosed(STDIN_FILENO)) OpenNullOn(STDIN_FILENO, O_RDONLY);
  if (DescriptorClosed(STDERR_FILENO)) OpenNullOn(STDERR_FILENO, O_WRONLY);
}

void TesselWatchStandardOutput() {
  if (watch) return;
  // Never destroyed: std::cout may be written during static destruction.
  watch = new FailureWatch(std::cout.rdbuf());
  std::cout.rdbuf(watch);
}

bool TesselStandardOutputOpen() { return !DescriptorClosed(STDOUT_FILENO); }

bool TesselStandardOutputFailed(std::string &reason) {
  if (!TesselStandardOutputOpen()) {
    reason = std::strerror(EBADF);
    return true;
  }
  errno = 0;
  std::cout.flush();
  int error = errno;
  if (std::fflush(stdout) != 0) error = errno;
  if (std::cout && !std::ferror(stdout)) return false;
  if (watch && watch->error()) error = watch->error();
  reason = error ? std::strerror(error) : "an earlier write failed";
  return true;
}

void TesselStandardErrorLine(const std::string &text) { std::cerr << text + "\n" << std::flush; }

std::string TesselQuotedText(const std::string &text) {
  static const char hex[] = "0123456789abcdef";
  const size_t kShownBytes = 64;
  std::string quoted = "\"";
  const size_t shown = std::min(text.size(), kShownBytes);
  for (size_t i = 0; i < shown; i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      quoted += char(c);
    } else {
      quoted += "\\x";
      quoted += hex[c >> 4];
      quoted += hex[c & 15];
    }
  }
  if (shown < text.size()) return quoted + "...\" (" + std::to_string(text.size()) + " bytes)";
  return quoted + "\"";
}

} // namespace Tessel
