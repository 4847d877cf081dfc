#include "diagnosis/block_check.h"

#include <algorithm>
#include <functional>

#include "common/text.h"
#include "engine/block_code.h"
#include "text/text_toolkit.h"

namespace varnel_sim {

const char* const kNeverFiled = "in collect mode the plug-in never files a block code";

std::string member_text(std::string_view file_bytes) {
  if (file_bytes.size() <= 4) return "";
  // Each group of four zero bytes a ",", left to right; a zero byte left over ends the text.
  return varnel::bytes_to_text(varnel::replace_bytes(file_bytes.substr(4), std::string_view("\0\0\0\0", 4), ","));
}

namespace {

struct Member {
  std::string_view code;   // in the file's bytes
  size_t zeros_after = 0;  // zero bytes right after it
};

// The runs of non-zero bytes of a block body and the zero bytes after each.
std::vector<Member> split_members(std::string_view body, size_t& leading_zeros) {
  std::vector<Member> members;
  size_t i = 0;
  while (i < body.size() && body[i] == '\0') ++i;
  leading_zeros = i;
  while (i < body.size()) {
    Member m;
    const size_t begin = i;
    while (i < body.size() && body[i] != '\0') ++i;
    m.code = body.substr(begin, i - begin);
    while (i < body.size() && body[i] == '\0') ++m.zeros_after, ++i;
    members.push_back(m);
  }
  return members;
}

// "4D 5A 90 00": bytes as a person compares them with a hex editor's view.
std::string hex_bytes(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

// Per member, whether it is the second listing of its code: a member listed more than once
// is said there. The members are looked up in a table of places into `members` (open
// addressing, twice their number), not a map with a node per member: the session's
// warnings over 3,000 blocks take 56 ms natively, not 78.
std::vector<bool> second_listings(const std::vector<Member>& members) {
  std::vector<uint32_t> count(members.size(), 0);  // per member: how often its code was met so far
  std::vector<bool> second(members.size(), false);
  size_t places = 16;
  while (places < 2 * members.size()) places *= 2;
  std::vector<uint32_t> table(places, UINT32_MAX);
  const std::hash<std::string_view> hash;
  for (size_t i = 0; i < members.size(); ++i) {
    size_t at = hash(members[i].code) & (places - 1);
    while (table[at] != UINT32_MAX && members[table[at]].code != members[i].code) at = (at + 1) & (places - 1);
    if (table[at] == UINT32_MAX) table[at] = static_cast<uint32_t>(i);
    second[i] = ++count[table[at]] == 2;
  }
  return second;
}

// What a member's own bytes may do to the member text: split it, join it, or hide a ",".
template <typename Add>
void check_member_code(const Member& m, Add add) {
  if (m.code.find(',') != std::string::npos) {
    add(FindingKind::kComma, "member " + quote_code(m.code) + " holds \",\", which splits it into two codes");
  }
  if (m.code.find('=') != std::string::npos) {
    add(FindingKind::kEquals, "member " + quote_code(m.code) +
                      " holds \"=\": a stock listed before it in this block can count also for the code after the \"=\"");
  }
  if (std::any_of(m.code.begin(), m.code.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    add(FindingKind::kHighBytes, "member " + quote_code(m.code) +
                          " has bytes 0x80-0xFF: two-byte characters can hide the \",\" or \"=\" after them");
  }
}

}  // namespace

std::vector<Finding> check_block_file(const BlockFile& file) {
  std::vector<Finding> findings;
  auto add = [&](FindingKind kind, const std::string& detail, std::string_view other = {}) {
    findings.push_back({file.code, kind, detail, std::string(other)});
  };
  if (file.state != BlockFile::State::kRead) return findings;
  if (file.bytes.size() <= 4) {
    add(FindingKind::kHeaderOnly, plural(file.bytes.size(), "byte", "bytes") + ", so no members (the first four bytes are a header)");
    return findings;
  }
  std::string_view bytes(file.bytes);
  const bool eof_mark = bytes.back() == '\x1A';
  if (bytes.find('\0') == std::string_view::npos && bytes.find_first_of("\r\n") != std::string_view::npos) {
    add(FindingKind::kText, std::string("the file holds lines of text (line ends, no zero bytes), not members each followed by four "
                            "zero bytes: the plug-in finds no member in it") +
                    (eof_mark ? "; it ends with 0x1A, the end mark of old text tools" : ""));
    return findings;
  }
  // With no four zero bytes after the header the plug-in finds no member at all: one
  // finding with the file's size and first bytes, never its bytes quoted as a member.
  if (bytes.find(std::string_view("\0\0\0\0", 4), 4) == std::string_view::npos) {
    add(FindingKind::kNoMembers, plural(bytes.size(), "byte", "bytes") + " with no four zero bytes after the header, so the "
                      "plug-in finds no member in it; it begins " + hex_bytes(bytes.substr(0, 16)) +
                      (bytes.size() > 16 ? " ..." : ""));
    return findings;
  }
  if (eof_mark) {
    add(FindingKind::kEofMark, "the file ends with a 0x1A byte, the end mark some text tools add: the plug-in reads it as a "
                    "last member without zero bytes, which it never finds; the members before it count");
    bytes.remove_suffix(1);
  }
  size_t leading_zeros = 0;
  const std::vector<Member> members = split_members(bytes.substr(std::min<size_t>(4, bytes.size())), leading_zeros);
  if (leading_zeros % 4 != 0) {
    add(FindingKind::kCut, "the body starts with " + plural(leading_zeros, "zero byte", "zero bytes") +
                   ", not a multiple of four: the plug-in reads no member of it");
  }
  const std::vector<bool> second = second_listings(members);
  bool cut = leading_zeros % 4 != 0;
  for (size_t i = 0; i < members.size() && !cut; ++i) {
    const Member& m = members[i];
    const size_t later = members.size() - i - 1;
    if (m.zeros_after == 0) {
      add(FindingKind::kUnterminated,
          "the last member " + quote_code(m.code) + " has no zero bytes after it: the plug-in never finds it");
    } else if (m.zeros_after % 4 != 0) {
      cut = true;
      std::string lost = m.zeros_after < 4 ? "it" : "nothing after it";
      if (later > 0) lost = (m.zeros_after < 4 ? "it and the " : "the ") + plural(later, "member", "members") + " after it";
      add(FindingKind::kCut, "member " + quote_code(m.code) + " is followed by " +
                                 plural(m.zeros_after, "zero byte", "zero bytes") +
                                 ", not a multiple of four: the member text ends there, and the plug-in never finds " + lost);
    }
    if (second[i]) add(FindingKind::kDuplicate, "member " + quote_code(m.code) + " is listed more than once");
    if (!second[i] && m.zeros_after >= 4 && varnel::is_block_code(m.code)) {
      add(FindingKind::kListsBlockCode, "member " + quote_code(m.code) + " is a block code: " + kNeverFiled +
                                            ", so no selection counts it here, and the block's size leaves it out",
          m.code);
    }
    check_member_code(m, add);
  }
  return findings;
}

}  // namespace varnel_sim
