// Assert.h - the library's assertion convention.
//
// Provides:
//   tessel_assert(expr)
//       Checks an internal invariant. On failure writes
//       "<program>: <path>:<line>: <function>: Assertion `<expr>' failed."
//       to standard error (the real source path and line) and aborts.
//   tessel_assert_at(expr, path, line)
//       The same, with the path and line given explicitly. Used where a check
//       reports a fixed source path and line that callers and tests rely on,
//       whatever file and line the check sits at.
//   tessel_assert_text_at(expr, text, path, line)
//       The same again, with the reported expression text given explicitly,
//       for checks whose reported text is fixed and differs from the
//       expression as the formatted code spells it (.clang-format spaces
//       binary operators).
//   Tessel::assert_fail(expr, path, line, function)
//       The reporting routine behind the macros; never returns.
//
// The checks stay active in every build type: they are part of the library's
// behaviour, not debugging aids. None of them sits inside a per-site loop.
#pragma once

namespace Tessel {
[[noreturn]] void assert_fail(const char *expr, const char *path, unsigned line,
                              const char *function);
}

#define tessel_assert(expr)                                                                        \
  ((expr) ? (void)0 : ::Tessel::assert_fail(#expr, __FILE__, __LINE__, __PRETTY_FUNCTION__))

#define tessel_assert_at(expr, path, line)                                                         \
  ((expr) ? (void)0 : ::Tessel::assert_fail(#expr, path, line, __PRETTY_FUNCTION__))

#define tessel_assert_text_at(expr, text, path, line)                                              \
  ((expr) ? (void)0 : ::Tessel::assert_fail(text, path, line, __PRETTY_FUNCTION__))
