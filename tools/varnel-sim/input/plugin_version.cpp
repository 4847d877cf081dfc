#include "input/plugin_version.h"

#include <cstdint>

#include "common/files.h"
#include "common/text.h"

namespace varnel_sim {

namespace {

constexpr uint32_t kResourceDirectory = 2;  // index of the resource table's data directory
constexpr uint32_t kVersionType = 16;       // RT_VERSION
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

class Image {
 public:
  explicit Image(std::string_view bytes) : bytes_(bytes) {}

  // Finds the section table; false for anything but a PE image.
  bool open() {
    uint32_t pe = 0, signature = 0, sections = 0, optional_size = 0, magic = 0;
    if (bytes_.substr(0, 2) != "MZ" || !read_le(bytes_, 0x3C, 4, pe) || !read_le(bytes_, pe, 4, signature) ||
        signature != 0x4550 || !read_le(bytes_, pe + 6, 2, sections) || !read_le(bytes_, pe + 20, 2, optional_size) ||
        !read_le(bytes_, pe + 24, 2, magic)) {
      return false;
    }
    const uint64_t optional = uint64_t{pe} + 24;
    // The data directories follow 96 bytes of a PE32 optional header, 112 of a PE32+ one.
    const uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
    uint32_t count = 0;
    if (!read_le(bytes_, directories - 4, 4, count) || count <= kResourceDirectory) return false;
    if (!read_le(bytes_, directories + 8 * kResourceDirectory, 4, resource_rva_)) return false;
    sections_ = optional + optional_size;
    section_count_ = sections;
    return resource_rva_ != 0;
  }

  // The file offset of the relative virtual address `rva`, through the section holding it.
  bool offset_of(uint32_t rva, uint64_t& offset) const {
    for (uint32_t i = 0; i < section_count_; ++i) {
      const uint64_t at = sections_ + 40 * uint64_t{i};
      uint32_t virtual_size = 0, address = 0, raw_size = 0, raw = 0;
      if (!read_le(bytes_, at + 8, 4, virtual_size) || !read_le(bytes_, at + 12, 4, address) ||
          !read_le(bytes_, at + 16, 4, raw_size) || !read_le(bytes_, at + 20, 4, raw)) {
        return false;
      }
      const uint32_t size = virtual_size != 0 ? virtual_size : raw_size;
      if (rva >= address && rva - address < size && rva - address < raw_size) {
        offset = uint64_t{raw} + (rva - address);
        return true;
      }
    }
    return false;
  }

  // The entry of the resource directory at `directory` (an offset into the resource
  // table) with the id `id`, or its first entry when `id` is 0; its offset word.
  bool entry(uint64_t directory, uint32_t id, uint32_t& target) const {
    uint32_t named = 0, ids = 0;
    if (!read_le(bytes_, directory + 12, 2, named) || !read_le(bytes_, directory + 14, 2, ids)) return false;
    for (uint32_t i = 0; i < named + ids; ++i) {
      uint32_t name = 0;
      const uint64_t at = directory + 16 + 8 * uint64_t{i};
      if (!read_le(bytes_, at, 4, name) || !read_le(bytes_, at + 4, 4, target)) return false;
      if (id == 0 || name == id) return true;
    }
    return false;
  }

  // The version resource: type RT_VERSION, its first name, its first language.
  bool version_resource(uint64_t& offset, uint32_t& size) const {
    uint64_t table = 0;
    if (!offset_of(resource_rva_, table)) return false;
    // Three levels: the type, then the first name and the first language under it, which
    // leads to the data entry. The two upper levels must lead to directories, the last not.
    uint64_t directory = table;
    uint32_t target = 0;
    const uint32_t ids[] = {kVersionType, 0, 0};
    for (int level = 0; level < 3; ++level) {
      if (!entry(directory, ids[level], target)) return false;
      const bool subdirectory = (target & 0x80000000u) != 0;
      if (subdirectory != (level < 2)) return false;
      directory = table + (target & 0x7FFFFFFFu);
    }
    uint32_t data_rva = 0;
    return read_le(bytes_, directory, 4, data_rva) && read_le(bytes_, directory + 4, 4, size) &&
           offset_of(data_rva, offset);
  }

 private:
  std::string_view bytes_;
  uint32_t resource_rva_ = 0;
  uint64_t sections_ = 0;
  uint32_t section_count_ = 0;
};

}  // namespace

std::string file_version_of(std::string_view image) {
  Image pe(image);
  uint64_t at = 0;
  uint32_t size = 0;
  if (!pe.open() || !pe.version_resource(at, size)) return "";
  // VS_VERSIONINFO: three 16-bit words, the key "VS_VERSION_INFO" in UTF-16 with its
  // terminator (32 bytes), padding to 4 bytes, then VS_FIXEDFILEINFO when the value's
  // length (the second word) says one is there.
  const std::string_view key("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0", 32);
  uint32_t value_length = 0, signature = 0, high = 0, low = 0;
  const uint64_t fixed = at + 40;
  if (size < 40 + 16 || !read_le(image, at + 2, 2, value_length) || value_length < 16 ||
      at + 6 + 32 > image.size() || image.substr(at + 6, 32) != key || !read_le(image, fixed, 4, signature) ||
      signature != kFixedInfoSignature || !read_le(image, fixed + 8, 4, high) || !read_le(image, fixed + 12, 4, low)) {
    return "";
  }
  return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
         std::to_string(low & 0xFFFF);
}

std::string plugin_file_version(const std::string& path) {
  std::string bytes, reason;
  if (read_file(path, bytes, reason) != FileState::kRead) return "";
  return file_version_of(bytes);
}

std::string plugin_version_text(Host& host, const std::string& path) {
  std::string bytes, reason;
  const FileState state = host.read(path, bytes, reason);
  if (state == FileState::kMissing) return "Varnel1.dll: none at " + path + "\n";
  if (state == FileState::kUnreadable) return "Varnel1.dll: cannot read " + path + ": " + reason + "\n";
  const std::string version = file_version_of(bytes);
  if (version.empty()) return "Varnel1.dll: no version resource in " + path + "\n";
  return "Varnel1.dll " + version + " (" + path + ")\n";
}

std::string plugin_version_line(const std::string& version) {
  return "Plug-in: Varnel1.dll " + (version.empty() ? std::string("(no version resource)") : version) + "\n";
}

}  // namespace varnel_sim
