// The version resource read from a module's bytes: a small PE32 image with one .rsrc
// section is built here field by field, as the linker lays one out.
#include "input/plugin_version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace varnel_sim {
namespace {

void put(std::string& bytes, size_t at, uint32_t value, int width) {
  if (bytes.size() < at + width) bytes.resize(at + width, '\0');
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

constexpr size_t kOptional = 0x98;  // the optional header, after "PE\0\0" at 0x80 and the file header
constexpr size_t kRaw = 0x200;      // the .rsrc section's bytes in the file, at RVA 0x1000

// A DLL whose version resource gives file version a.b.c.d.
std::string image_with_version(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  std::string image(kRaw, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  put(image, 0x3C, 0x80, 4);
  put(image, 0x80, 0x4550, 4);          // "PE\0\0"
  put(image, 0x84, 0x14C, 2);           // i386
  put(image, 0x86, 1, 2);               // one section
  put(image, 0x94, 0xE0, 2);            // optional header size
  put(image, 0x96, 0x2102, 2);          // a DLL
  put(image, kOptional, 0x10B, 2);      // PE32
  put(image, kOptional + 92, 16, 4);    // data directories
  put(image, kOptional + 96 + 16, 0x1000, 4);  // the resource table's RVA
  put(image, kOptional + 96 + 20, 0x100, 4);
  const size_t section = kOptional + 0xE0;
  image.replace(section, 5, ".rsrc");
  put(image, section + 8, 0x100, 4);    // virtual size
  put(image, section + 12, 0x1000, 4);  // virtual address
  put(image, section + 16, 0x100, 4);   // size in the file
  put(image, section + 20, kRaw, 4);    // where in the file
  // Type 16 (version) -> name 1 -> language 0x409 -> the data entry at 0x48.
  put(image, kRaw + 14, 1, 2);
  put(image, kRaw + 16, 16, 4);
  put(image, kRaw + 20, 0x80000018u, 4);
  put(image, kRaw + 0x18 + 14, 1, 2);
  put(image, kRaw + 0x18 + 16, 1, 4);
  put(image, kRaw + 0x18 + 20, 0x80000030u, 4);
  put(image, kRaw + 0x30 + 14, 1, 2);
  put(image, kRaw + 0x30 + 16, 0x409, 4);
  put(image, kRaw + 0x30 + 20, 0x48, 4);
  put(image, kRaw + 0x48, 0x1058, 4);   // the data's RVA
  put(image, kRaw + 0x48 + 4, 92, 4);   // and size
  const size_t info = kRaw + 0x58;
  put(image, info, 92, 2);
  put(image, info + 2, 52, 2);          // the fixed file information's length
  const std::string key = "VS_VERSION_INFO";
  for (size_t i = 0; i < key.size(); ++i) put(image, info + 6 + 2 * i, static_cast<unsigned char>(key[i]), 2);
  put(image, info + 40, 0xFEEF04BDu, 4);
  put(image, info + 48, uint32_t{a} << 16 | b, 4);
  put(image, info + 52, uint32_t{c} << 16 | d, 4);
  image.resize(kRaw + 0x100, '\0');
  return image;
}

TEST(PluginVersion, ReadsTheFixedFileVersion) {
  EXPECT_EQ(file_version_of(image_with_version(1, 0, 0, 0)), "1.0.0.0");
  EXPECT_EQ(file_version_of(image_with_version(12, 3, 65535, 7)), "12.3.65535.7");
  EXPECT_EQ(plugin_version_line("1.0.0.0"), "Plug-in: Varnel1.dll 1.0.0.0\n");
  EXPECT_EQ(plugin_version_line(""), "Plug-in: Varnel1.dll (no version resource)\n");
}

// Whatever is wrong or cut off gives "" and reads nothing outside the bytes (the sanitizer
// build would catch a read past a prefix's end).
TEST(PluginVersion, AnythingElseGivesNoVersion) {
  const std::string good = image_with_version(1, 2, 3, 4);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int width;
  } cases[] = {
      {"no MZ", 0, 'X', 1},
      {"no PE signature", 0x80, 0x4551, 4},
      {"PE header past the end", 0x3C, 0xFFFFFFF0u, 4},
      {"no resource table", kOptional + 96 + 16, 0, 4},
      {"too few data directories", kOptional + 92, 2, 4},
      {"resource table in no section", kOptional + 96 + 16, 0x5000, 4},
      {"no version type", kRaw + 16, 3, 4},
      {"version type not a directory", kRaw + 20, 0x18, 4},
      {"language level is a directory", kRaw + 0x30 + 20, 0x80000048u, 4},
      {"data outside the section", kRaw + 0x48, 0x9000, 4},
      {"wrong key", kRaw + 0x58 + 6, 'W', 2},
      {"no fixed information", kRaw + 0x58 + 2, 0, 2},
      {"wrong signature", kRaw + 0x58 + 40, 0xFEEF04BEu, 4},
  };
  for (const Case& c : cases) {
    std::string image = good;
    put(image, c.at, c.value, c.width);
    EXPECT_EQ(file_version_of(image), "") << c.what;
  }
  // The last field read is the version's low word, which ends 56 bytes into the resource.
  const size_t needed = kRaw + 0x58 + 56;
  for (size_t n = 0; n < needed; ++n) EXPECT_EQ(file_version_of(good.substr(0, n)), "") << n << " bytes";
  EXPECT_EQ(file_version_of(good.substr(0, needed)), "1.2.3.4");
  EXPECT_EQ(file_version_of(""), "");
}

}  // namespace
}  // namespace varnel_sim
