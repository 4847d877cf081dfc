// The engine under every floating-point control state a host may run with, given every odd
// value a host formula can pass (NaNs, infinities, values beyond 2^31 and 2^63, denormals,
// fractions) as its slot, mode or lifetime, in gathering, collecting, querying and across
// an expiry. No call may trap, nor even raise an exception flag with the exception masked
// (so an instruction that would trap in some host is seen in every host), and every answer
// and the state afterwards are the literal model's, computed with every exception masked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/tally_engine.h"
#include "tests/model/engine_model.h"
#include "tests/support/host_folder.h"
#include "tests/support/odd_parameters.h"
#include "tests/support/test_support.h"

namespace varnel {
namespace {

using model::BlockFiles;
using model::EngineModel;
using model::ModelOutcome;
using testing::FpControl;
using testing::FpControlScope;

float float_of(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(EngineFpState, TruncationTableHoldsForTheFloatBits) {
  for (const testing::OddFloat& v : testing::kOddFloats) {
    EXPECT_EQ(truncate_float_bits(v.bits), v.truncated) << v.name;
    EXPECT_EQ(truncate_to_int(static_cast<double>(float_of(v.bits))), v.truncated) << v.name;
  }
}

// One session with `odd` as parameter `which` of every call; parameter 1 as a single
// value, or as a series whose element at the last bar carries it.
void run_session(const FpControl& control, const testing::OddFloat& odd, int which, bool series) {
  const std::string what = std::string(control.name) + ", " + odd.name + " as parameter " + std::to_string(which) +
                           (series ? " (a series)" : "");
  testing::HostFolder dir;
  for (const testing::SessionBlock& b : testing::odd_parameter_blocks()) dir.write_members(b.code, b.members);
  const BlockFiles files = testing::odd_parameter_files();
  TallyEngine engine;
  engine.set_run_directory(dir.path());
  engine.set_tick_source(&testing::fake_tick);
  EngineModel oracle;

  constexpr int32_t kBars = 4;
  for (const testing::ParamCall& c : testing::odd_parameter_session(odd.bits, which)) {
    testing::HostRecord record(kBars);
    record.set_code(c.code);
    if (series) {
      record.set_param1_series(0, {float_of(0x42C80000u), float_of(0x42C80000u), float_of(0x42C80000u), float_of(c.slot)});
    } else {
      record.set_param(1, float_of(c.slot));
    }
    record.set_param(2, float_of(c.mode));
    record.set_param(3, float_of(c.lifetime));
    testing::fake_now = c.now;

    int32_t returned;
    uint32_t flags;
    {
      FpControlScope host(control);
      testing::clear_fp_flags();
      returned = engine.evaluate(record.address());
      flags = testing::fp_flags();
    }

    const ModelOutcome want = oracle.evaluate(testing::odd_parameter_model_call(c, kBars, series), files);

    const std::string call = what + ": " + c.code + " at " + std::to_string(c.now);
    EXPECT_EQ(flags, 0u) << call << ": exception flags raised (x87 bits 0-5, MXCSR bits 8-13)";
    EXPECT_EQ(returned, want.returned) << call;
    EXPECT_EQ(bits_of(record.result(kBars - 1)), bits_of(want.value)) << call;
  }
  EXPECT_EQ(testing::describe_difference(engine.state(), oracle.state()), "") << what;
}

TEST(EngineFpState, OddParametersUnderEveryControlState) {
  for (const FpControl& control : testing::kFpControls) {
    for (const testing::OddFloat& odd : testing::kOddFloats) {
      for (int which = 1; which <= 3; ++which) run_session(control, odd, which, false);
      run_session(control, odd, 1, true);
    }
  }
}

// A tally above 2^24 is not exact as a float; the engine writes the nearest one, as the
// processor's conversion would, without the conversion's precision exception.
TEST(EngineFpState, NearestFloatOfACount) {
  const struct {
    uint32_t n;
    uint32_t want;
  } cases[] = {
      {0, 0x00000000u},         {1, 0x3F800000u},         {3, 0x40400000u},         {16777215, 0x4B7FFFFFu},
      {16777216, 0x4B800000u},  {16777217, 0x4B800000u},  {16777218, 0x4B800001u},  {16777219, 0x4B800002u},
      {33554431, 0x4C000000u},  {2147483647, 0x4F000000u}, {4294967295u, 0x4F800000u},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_float_bits(c.n), c.want) << c.n;
}

}  // namespace
}  // namespace varnel
