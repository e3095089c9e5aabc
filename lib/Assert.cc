// Assert.cc - reporting of failed library checks (see Assert.h).
#include "Assert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char *program_invocation_short_name;

namespace Tessel {

void assert_fail(const char *expr, const char *path, unsigned line, const char *function) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name,
               path, line, function, expr);
  std::fflush(stderr);
  std::abort();
}

} // namespace Tessel
