// Telling a 32-bit DLL from the files a user might put in its place.
#include "input/pe_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace varnel_sim {
namespace {

// The first bytes of a module: DOS header pointing at 0x40, "PE\0\0", machine,
// characteristics and the optional header's magic.
std::string module_head(uint16_t machine, uint16_t characteristics, uint16_t magic) {
  std::string head(0x40 + 26, '\0');
  head[0] = 'M', head[1] = 'Z', head[0x3C] = 0x40;
  head.replace(0x40, 4, std::string("PE\0\0", 4));
  auto put16 = [&](size_t at, uint16_t v) { head[at] = static_cast<char>(v & 0xFF), head[at + 1] = static_cast<char>(v >> 8); };
  put16(0x40 + 4, machine);
  put16(0x40 + 22, characteristics);
  put16(0x40 + 24, magic);
  return head;
}

TEST(PeImage, NamesWhatIsWrongWithAWouldBePlugin) {
  const uint16_t kDll = 0x2102, kExe = 0x0102;
  EXPECT_EQ(describe_module_file(module_head(0x14C, kDll, 0x10B)), "");
  EXPECT_EQ(describe_module_file(module_head(0x8664, kDll, 0x20B)), "it is a 64-bit DLL (x86-64)");
  EXPECT_EQ(describe_module_file(module_head(0x14C, kExe, 0x10B)), "it is a program (EXE), not a DLL");
  EXPECT_EQ(describe_module_file(module_head(0xAA64, kDll, 0x20B)), "it is a 64-bit DLL (ARM64)");
  EXPECT_EQ(describe_module_file(module_head(0x1C4, kDll, 0x10B)), "it is a DLL for another processor (machine 0x01C4)");
  EXPECT_EQ(describe_module_file("This is a text file.\r\n"), "it is not a Windows program file");
  std::string cut = module_head(0x14C, kDll, 0x10B);
  cut[0x3C] = 0x7F;  // the PE header would lie past the end
  EXPECT_EQ(describe_module_file(cut), "it is not a Windows program file");
}

}  // namespace
}  // namespace varnel_sim
