#include "input/list_file.h"

namespace varnel_sim {

namespace {

const char* const kGiveText = "give a text file with one code a line";

struct Signature {
  std::string_view head;  // the first bytes
  const char* what;
};

// The kinds a list is mistaken for most, by the first bytes their programs write.
const Signature kSignatures[] = {
    {"%PDF-", "a PDF document"},
    {"\x89PNG\r\n\x1A\n", "an image (PNG)"},
    {"\xFF\xD8\xFF", "an image (JPEG)"},
    {"GIF87a", "an image (GIF)"},
    {"GIF89a", "an image (GIF)"},
    {std::string_view("II*\0", 4), "an image (TIFF)"},
    {std::string_view("MM\0*", 4), "an image (TIFF)"},
    {"\x7F" "ELF", "a program file"},
    {"\x1F\x8B", "a compressed file (gzip)"},
    {"7z\xBC\xAF\x27\x1C", "a compressed archive (7z)"},
    {"Rar!\x1A\x07", "a compressed archive (RAR)"},
};

bool starts(std::string_view bytes, std::string_view head) { return bytes.substr(0, head.size()) == head; }

// A workbook: .xlsx, .xlsm and .ods are zip archives, .xls a compound file.
bool is_workbook(std::string_view bytes) {
  return starts(bytes, "PK\x03\x04") || starts(bytes, "PK\x05\x06") || starts(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

// What a file of bytes that no text holds is, by its first bytes ("" when nothing names it).
const char* binary_kind(std::string_view bytes) {
  for (const Signature& s : kSignatures) {
    if (starts(bytes, s.head)) return s.what;
  }
  // A Windows program or DLL ("MZ"), a bitmap ("BM"): two letters a list may begin with,
  // so only with the zero bytes every such file has in its head.
  const bool zeros = bytes.substr(0, 64).find('\0') != std::string_view::npos;
  if (starts(bytes, "MZ") && zeros) return "a program or library file";
  if (starts(bytes, "BM") && bytes.size() >= 10 && bytes.substr(6, 4) == std::string_view("\0\0\0\0", 4)) return "an image (BMP)";
  if (starts(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return "an image (WebP)";
  return "";
}

// Bytes no text list holds: control characters other than tab, line ends, form feed and
// the end mark 0x1A, and zero bytes unless they stand as UTF-16's do.
bool holds_binary(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 4096);
  size_t zeros[2] = {0, 0}, control = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(head[i]);
    if (c == 0) {
      ++zeros[i % 2];
    } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) {
      ++control;
    }
  }
  const bool utf16 = (zeros[0] == 0) != (zeros[1] == 0);  // zero bytes at one parity only
  const size_t strange = control + (utf16 ? 0 : zeros[0] + zeros[1]);
  return strange >= 2 && strange * 100 > head.size();
}

}  // namespace

std::string not_a_text_list(std::string_view bytes) {
  // A byte-order mark says text, whatever follows.
  if (starts(bytes, "\xEF\xBB\xBF") || starts(bytes, "\xFF\xFE") || starts(bytes, "\xFE\xFF")) return "";
  if (is_workbook(bytes)) {
    return "it is a spreadsheet workbook (or another office document), not a text list: save it from the spreadsheet "
           "as CSV or as text, one code a line, and give that file";
  }
  const std::string kind = binary_kind(bytes);
  if (!kind.empty()) return "it is " + kind + ", not a text list: " + kGiveText;
  if (holds_binary(bytes)) return std::string("it holds bytes that no text file holds, so it is not a text list: ") + kGiveText;
  return "";
}

}  // namespace varnel_sim
