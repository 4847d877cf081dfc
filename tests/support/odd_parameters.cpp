/*
 * Turns a fixed script of calls into parameter sets with one odd value planted in each, converts
 * such a call for the literal model, and reads or sets the x87 and SSE control state. Parameters
 * travel as raw 32-bit patterns and become floats only when the model call is built. The
 * floating-point helpers handle both units together, since each keeps its own masks and flags.
 */
#include "tests/support/odd_parameters.h"

#include <cstring>

#include "tests/support/block_file.h"

namespace varnel::testing {

namespace {
float float_of(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
}  // namespace

std::vector<SessionBlock> odd_parameter_blocks() { return {{"993001", {"S100", "S200"}}, {"993002", {"S200"}}}; }

model::BlockFiles odd_parameter_files() {
  model::BlockFiles files;
  for (const SessionBlock& b : odd_parameter_blocks()) files[b.code] = block_file_bytes(b.members);
  return files;
}

model::ModelCall odd_parameter_model_call(const ParamCall& call, int32_t bars, bool series) {
  model::ModelCall m;
  m.code = call.code;
  m.bar_count = bars;
  m.param1_present = true;
  m.param1_start = series ? 0 : -1;
  m.param1_value = series ? 100.0f : float_of(call.slot);
  const uint32_t slot = call.slot;
  // Captures by value, because the callback outlives this function's arguments. With 3 bars,
  // elements 0 and 1 are 100.0 and element 2 is the slot.
  m.param1_element = [slot, bars](int64_t i) { return i == bars - 1 ? float_of(slot) : 100.0f; };
  m.param2 = float_of(call.mode);
  m.param3 = float_of(call.lifetime);
  m.now = call.now;
  return m;
}

std::vector<ParamCall> odd_parameter_session(uint32_t odd, int which) {
  struct Step {
    const char* code;
    bool collect;
    int32_t now;
  };
  // Filing happens at 2000, so 4001 is 2001 ms later and 8001 is 6001 ms later.
  static const Step kSteps[] = {
      {"S100", false, 1000},   {"993001", false, 1000}, {"993002", false, 1000}, {"993001", false, 1000},
      {"S100", true, 2000},    {"S200", true, 2000},    {"S300", true, 2000},    {"993001", false, 2500},
      {"993002", false, 2500}, {"S100", false, 2500},   {"993001", true, 2500},  {"993001", false, 4001},
      {"993002", false, 8001}, {"S200", true, 8001},    {"993002", false, 8001}, {"993001", false, 8001},
  };
  std::vector<ParamCall> calls;
  for (const Step& s : kSteps) {
    ParamCall c{s.code, kFloatOne, s.collect ? 0u : kFloatOne, kFloatFive, s.now};
    uint32_t* odd_one[] = {&c.slot, &c.mode, &c.lifetime};
    *odd_one[which - 1] = odd;
    calls.push_back(c);
  }
  return calls;
}

FpControl fp_control() {
  FpControl c{"current", 0, 0};
  __asm__ volatile("fnstcw %0" : "=m"(c.x87));
  __asm__ volatile("stmxcsr %0" : "=m"(c.mxcsr));
  return c;
}

void set_fp_control(const FpControl& control) {
  uint32_t mxcsr = control.mxcsr & ~0x3Fu;  // the raised flags cleared
  // Must precede fldcw: a pending x87 flag that becomes unmasked would trap at the next waiting
  // instruction.
  __asm__ volatile("fnclex");
  __asm__ volatile("fldcw %0" : : "m"(control.x87));
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

uint32_t fp_flags() {
  uint16_t status;
  uint32_t mxcsr;
  __asm__ volatile("fnstsw %0" : "=m"(status));
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  // An invalid operation gives 0x1 from x87 and 0x100 from SSE.
  return (status & 0x3Fu) | ((mxcsr & 0x3Fu) << 8);
}

void clear_fp_flags() {
  uint32_t mxcsr;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  // Only the six flag bits go; masks and rounding mode are written back unchanged.
  mxcsr &= ~0x3Fu;
  __asm__ volatile("fnclex");
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

}  // namespace varnel::testing
