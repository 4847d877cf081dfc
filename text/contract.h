// contract.h — assertions for the preconditions and invariants the code relies on.
//
// VARNEL_ASSERT(condition) is checked in the debug, sanitizer and fuzz builds (no NDEBUG,
// or VARNEL_CHECKED defined) and compiled out elsewhere, the shipped DLL included: there a
// failed check would take the host's process down with it. A failed check prints where it
// failed and aborts, so that a test or the fuzzer stops at the broken promise rather than
// at a wrong answer far later.
#pragma once

#if !defined(NDEBUG) || defined(VARNEL_CHECKED)
#define VARNEL_CHECKS 1
#include <cstdio>
#include <cstdlib>
namespace varnel {
[[noreturn]] inline void contract_failed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: contract broken: %s\n", file, line, condition);
  std::abort();
}
}  // namespace varnel
#define VARNEL_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::varnel::contract_failed(#condition, __FILE__, __LINE__))
#else
#define VARNEL_CHECKS 0
#define VARNEL_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
