/* null_plugin.c — the floor under Varnel1.dll's calls: a DLL with the same export that does
 * only what every call must and nothing of the plug-in's work. It walks the security code
 * to its terminating zero and checks for the "993" start, reads the bar count and
 * parameters 1 to 3 as the record lays them out (parameter 1 as its element at the last
 * bar when the record says it is a series) and truncates them to integers, writes 0.0 at
 * the last bar and returns the bar count - 1. It calls no library function: what a call of
 * it costs is the host's call itself. The refresh benchmark times it by turns with the
 * real DLL on the same calls (bench/run_dll_bench.sh), so that the plug-in's cost reads as
 * a multiple of the calls' own. Never shipped.
 */
#include <stdint.h>

/* The record's fields (host/call_record_layout.h): 4-byte little-endian words. */
enum { kSecurityCode = 12, kBarCount = 20, kParam1Start = 32, kParams = 36, kResultBuffer = 52 };

static int32_t word(uint32_t record, uint32_t offset) { return *(const volatile int32_t*)(uintptr_t)(record + offset); }

/* Parameter n (1..3) truncated toward zero; 0 when its address is 0, and parameter 1 as a
 * series with no element at the last bar. */
static int32_t parameter(uint32_t record, int n, int32_t bars) {
  const uint32_t a = (uint32_t)word(record, kParams + 4u * (uint32_t)(n - 1));
  if (a == 0) return 0;
  uint32_t at = a;
  if (n == 1) {
    const int32_t start = word(record, kParam1Start);
    if (start >= 0) {
      if ((int64_t)bars - start < 1) return 0;
      at = a + 4u * ((uint32_t)bars - 1u); /* element start + (bars - start) - 1 */
    }
  }
  return (int32_t)*(const volatile float*)(uintptr_t)at;
}

static volatile int32_t g_sink;

__attribute__((force_align_arg_pointer)) int32_t __attribute__((stdcall)) Varnel(uint32_t record) {
  if (record == 0) return -1;
  const volatile char* code = (const volatile char*)(uintptr_t)(uint32_t)word(record, kSecurityCode);
  uint32_t length = 0;
  if (code != 0) {
    while (code[length] != 0) ++length;
  }
  const int32_t block = length >= 3 && code[0] == '9' && code[1] == '9' && code[2] == '3';
  const int32_t bars = word(record, kBarCount);
  const int32_t slot = parameter(record, 1, bars), mode = parameter(record, 2, bars), lifetime = parameter(record, 3, bars);
  const uint32_t buffer = (uint32_t)word(record, kResultBuffer);
  if (bars >= 1 && buffer != 0) *(volatile float*)(uintptr_t)(buffer + 4u * ((uint32_t)bars - 1u)) = 0.0f;
  g_sink = block + slot + mode + lifetime; /* what a plug-in would go on with */
  return bars - 1;
}

/* No C run-time: the loader calls this directly. */
int __attribute__((stdcall)) DllMainCRTStartup(void* instance, uint32_t reason, void* reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return 1;
}
