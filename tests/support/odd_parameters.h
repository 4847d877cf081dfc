// odd_parameters.h — the parameter values a host formula can hand over besides ordinary
// numbers (NaNs of every kind, infinities, values beyond 2^31 and 2^63, denormals,
// fractions), a session that passes one of them as one parameter of every call, and the
// host's floating-point control states that make such values trap where a floating-point
// instruction meets them. The engine's test and the DLL's test share them.
//
//   for (const OddFloat& v : kOddFloats)
//     for (int which = 1; which <= 3; ++which)
//       for (const ParamCall& c : odd_parameter_session(v.bits, which, false)) ...
//
//   FpControlScope unmasked(kRunTimeTraps);    // x87 0x1332, MXCSR 0x1900 until the end of the scope
//   clear_fp_flags(); ...; EXPECT_EQ(fp_flags(), 0u);   // nothing signalled, not even masked
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/model/engine_model.h"

namespace varnel::testing {

struct OddFloat {
  const char* name;
  uint32_t bits;      // the float32 as the host stores it
  int32_t truncated;  // toward zero, low 32 bits of the 64-bit truncation, 0 for NaN and beyond 2^63
};

inline constexpr OddFloat kOddFloats[] = {
    {"quiet NaN", 0x7FC00000u, 0},
    {"negative quiet NaN", 0xFFC00000u, 0},
    {"quiet NaN with a payload", 0x7FC12345u, 0},
    {"signalling NaN", 0x7F800001u, 0},
    {"negative signalling NaN", 0xFF800001u, 0},
    {"signalling NaN with a payload", 0x7FA00000u, 0},
    {"infinity", 0x7F800000u, 0},
    {"negative infinity", 0xFF800000u, 0},
    {"1e30", 0x7149F2CAu, 0},
    {"-1e30", 0xF149F2CAu, 0},
    {"FLT_MAX", 0x7F7FFFFFu, 0},
    {"2^63", 0x5F000000u, 0},
    {"-2^63", 0xDF000000u, 0},
    {"just below 2^63", 0x5EFFFFFFu, 0},
    {"3e9", 0x4F32D05Eu, -1294967296},
    {"2^31", 0x4F000000u, INT32_MIN},
    {"-2^31 - 256", 0xCF000001u, 2147483392},
    {"4294967808", 0x4F800001u, 512},
    {"-4294967808", 0xCF800001u, -512},
    {"16777216", 0x4B800000u, 16777216},
    {"smallest denormal", 0x00000001u, 0},
    {"largest denormal", 0x007FFFFFu, 0},
    {"negative denormal", 0x80000001u, 0},
    {"-0", 0x80000000u, 0},
    {"2.9", 0x4039999Au, 2},
    {"-2.9", 0xC039999Au, -2},
    {"0.5", 0x3F000000u, 0},
    {"-0.5", 0xBF000000u, 0},
    {"1.5", 0x3FC00000u, 1},
};

// One call of a session: the security code, parameters 1 to 3 as float bits, and the tick
// counter during the call.
struct ParamCall {
  std::string code;
  uint32_t slot;
  uint32_t mode;
  uint32_t lifetime;
  int32_t now;
};

// The float bits of the session's ordinary parameters.
inline constexpr uint32_t kFloatOne = 0x3F800000u;   // 1.0f
inline constexpr uint32_t kFloatFive = 0x40A00000u;  // 5.0f

// The block files of the session: 993001 = {S100, S200}, 993002 = {S200}.
struct SessionBlock {
  const char* code;
  std::vector<std::string> members;
};
std::vector<SessionBlock> odd_parameter_blocks();

// The same block files as the literal model takes them.
model::BlockFiles odd_parameter_files();

// Gathering (a stock, then 993001, 993002, 993001 again), collecting three stocks (S300
// in no block), querying both blocks, a stock in query mode and a block in collect mode,
// then queries 2 s and 6 s after the filing (past a lifetime of 2 s, then of 5 s), and a
// stock filed and its block queried after that. Every call passes `odd` as parameter
// `which` (1: the slot, 2: the mode, 3: the lifetime); the others are slot 1, the call's
// mode (0 to collect, 1 otherwise) and lifetime 5.
std::vector<ParamCall> odd_parameter_session(uint32_t odd, int which);

// A call of the session as the literal model takes it, with `bars` bars; parameter 1 as a
// single value, or with `series` as a series from bar 0 holding 100.0 before its last bar.
model::ModelCall odd_parameter_model_call(const ParamCall& call, int32_t bars, bool series);

// The host's floating-point control: the x87 control word and MXCSR.
struct FpControl {
  const char* name;
  uint16_t x87;
  uint32_t mxcsr;
};
// Every exception masked (53-bit x87 precision, SSE rounding toward zero: not the
// defaults, so that a module resetting them is seen too).
inline constexpr FpControl kAllMasked = {"every exception masked", 0x027F, 0x7F80};
// Invalid operation, division by zero and overflow unmasked: some compilers' run-time
// defaults for a desktop program.
inline constexpr FpControl kRunTimeTraps = {"invalid, division by zero and overflow unmasked", 0x1332, 0x1900};
// Every exception unmasked, precision and denormal too.
inline constexpr FpControl kAllUnmasked = {"every exception unmasked", 0x1300, 0x0000};
inline constexpr FpControl kFpControls[] = {kAllMasked, kRunTimeTraps, kAllUnmasked};

FpControl fp_control();  // the current words (name "current")
// Sets both words, clearing every pending and raised exception flag first, so that setting
// an unmasked state does not trap on an old flag.
void set_fp_control(const FpControl& control);
// The exception flags raised since the last clear_fp_flags: the x87 status word's six
// (bits 0-5) and MXCSR's six (as bits 8-13). A flag is raised by every instruction that
// signals, masked or not.
uint32_t fp_flags();
void clear_fp_flags();

// Sets a control state for the life of the object; the state before comes back after.
class FpControlScope {
 public:
  explicit FpControlScope(const FpControl& control) : saved_(fp_control()) { set_fp_control(control); }
  ~FpControlScope() { set_fp_control(saved_); }
  FpControlScope(const FpControlScope&) = delete;
  FpControlScope& operator=(const FpControlScope&) = delete;

 private:
  FpControl saved_;
};

}  // namespace varnel::testing
