/*
 * Tests two engine states for equality and, when they differ, says where in printable text.
 * describe_difference takes the parts in a fixed order, catalogues first and stamps last, and each
 * helper adds a line just for a part that differs, so equal states give an empty string.
 */
#include "engine/engine_state.h"

#include <algorithm>
#include <cstdio>

namespace varnel {

bool EngineState::operator==(const EngineState& other) const {
  return catalogue == other.catalogue && pending_catalogue == other.pending_catalogue &&
         slot_texts == other.slot_texts && slot_stamps == other.slot_stamps;
}

// Backslash and quote are escaped too, so the quoted output reads back one way only: the bytes A,
// CR, " become A\x0D\x22.
std::string escape_bytes(TextView t) {
  std::string out;
  for (char ch : t) {
    // Where char is signed, byte 0xB0 would otherwise reach %X as a negative int and print as
    // FFFFFFB0.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out.push_back(ch);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

namespace {

// Up to 24 bytes either side of `at`, with "..." where cut.
std::string around(TextView t, size_t at) {
  // Tested before subtracting, since size_t would wrap: at 30 shows bytes 6 to 53, at 10 starts
  // from 0.
  const size_t begin = at > 24 ? at - 24 : 0;
  const size_t end = std::min(t.size(), at + 24);
  return (begin > 0 ? "..." : "") + std::string("\"") + escape_bytes(t.substr(begin, end - begin)) + "\"" +
         (end < t.size() ? "..." : "");
}

void compare_text(const std::string& part, TextView a, TextView b, const char* a_name, const char* b_name,
                  std::string& out) {
  if (a == b) return;
  // When one text is a prefix of the other, this stops at the shorter length: "S1," against
  // "S1,S2," differs at byte 3.
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  out += part + " differs at byte " + std::to_string(at) + " (lengths " + std::to_string(a.size()) + " and " +
         std::to_string(b.size()) + "): " + a_name + " " + around(a, at) + " " + b_name + " " + around(b, at) + "\n";
}

}  // namespace

std::string describe_difference(const EngineState& a, const EngineState& b, const char* a_name, const char* b_name) {
  std::string out;
  compare_text("catalogue", a.catalogue, b.catalogue, a_name, b_name, out);
  compare_text("pending catalogue", a.pending_catalogue, b.pending_catalogue, a_name, b_name, out);
  if (a.slot_texts.size() != b.slot_texts.size() || a.slot_stamps.size() != b.slot_stamps.size()) {
    out += "slot counts: " + std::string(a_name) + " " + std::to_string(a.slot_texts.size()) + "/" +
           std::to_string(a.slot_stamps.size()) + ", " + b_name + " " + std::to_string(b.slot_texts.size()) + "/" +
           std::to_string(b.slot_stamps.size()) + "\n";
  }
  // After a count mismatch the slots both states have are still compared; the surplus shows only
  // in the counts.
  const size_t texts = std::min(a.slot_texts.size(), b.slot_texts.size());
  for (size_t i = 0; i < texts; ++i) {
    compare_text("slot " + std::to_string(i + 1), a.slot_texts[i], b.slot_texts[i], a_name, b_name, out);
  }
  const size_t stamps = std::min(a.slot_stamps.size(), b.slot_stamps.size());
  for (size_t i = 0; i < stamps; ++i) {
    if (a.slot_stamps[i] != b.slot_stamps[i]) {
      out += "stamp of slot " + std::to_string(i + 1) + ": " + a_name + " " + std::to_string(a.slot_stamps[i]) + ", " +
             b_name + " " + std::to_string(b.slot_stamps[i]) + "\n";
    }
  }
  return out;
}

}  // namespace varnel
