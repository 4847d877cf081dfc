#include "input/pe_image.h"

#include <cstdint>

#include "common/text.h"

namespace varnel_sim {

namespace {

// The little-endian value at `at`, which the caller has checked lies inside `head`.
uint32_t le_at(std::string_view head, size_t at, unsigned width) {
  uint32_t value = 0;
  read_le(head, at, width, value);
  return value;
}

}  // namespace

std::string describe_module_file(std::string_view head) {
  const char* const not_pe = "it is not a Windows program file";
  if (head.size() < 0x40 || head.substr(0, 2) != "MZ") return not_pe;
  const uint32_t pe = le_at(head, 0x3C, 4);
  // Signature, then the file header: machine (2 bytes) ... characteristics at +22.
  if (pe > head.size() || head.size() - pe < 24 + 2 || head.substr(pe, 4) != std::string_view("PE\0\0", 4)) return not_pe;
  const uint32_t machine = le_at(head, pe + 4, 2);
  const uint32_t characteristics = le_at(head, pe + 22, 2);
  const uint32_t magic = le_at(head, pe + 24, 2);  // optional header: 0x10B PE32, 0x20B PE32+
  const bool dll = (characteristics & 0x2000) != 0;
  const std::string kind = dll ? "DLL" : "program (EXE)";
  const char* const digits = "0123456789ABCDEF";
  std::string processor = machine == 0x8664 ? "x86-64" : machine == 0xAA64 ? "ARM64" : "machine 0x";
  if (processor == "machine 0x") {
    for (int shift = 12; shift >= 0; shift -= 4) processor += digits[(machine >> shift) & 15];
  }
  if (magic == 0x20B) return "it is a 64-bit " + kind + " (" + processor + ")";
  if (machine != 0x14C) return "it is a " + kind + " for another processor (" + processor + ")";
  if (!dll) return "it is a program (EXE), not a DLL";
  return "";
}

}  // namespace varnel_sim
