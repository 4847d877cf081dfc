/*
 * Predicts what the plug-in makes of the block files: which members it reads from each, where its
 * gathering of blocks into one catalogue stops, and which stocks the catalogue lacks. member_text
 * and contains_at_character_start imitate its reading and searching, and the other steps build on
 * them. check_block_file goes back to the raw bytes, because the zero counts it judges are gone
 * from the text. gathering_findings needs the result of simulate_gathering for the same blocks.
 */
#include "market.h"

#include <algorithm>
#include <map>

#include "code_list.h"

namespace varnel_sim {

// After the four header bytes, each group of four zero bytes becomes one comma: "AB", four zeros,
// "CD", four zeros gives "AB,CD,", and eight zeros after "AB" would give two commas.
std::string member_text(std::string_view file_bytes) {
  if (file_bytes.size() <= 4) return "";
  const std::string_view body = file_bytes.substr(4);
  std::string text;
  for (size_t i = 0; i < body.size();) {
    if (body[i] != '\0') {
      text += body[i++];
    } else if (body.substr(i, 4) == std::string_view("\0\0\0\0", 4)) {
      text += ',';
      i += 4;
    } else {
      break;  // a zero byte left over ends the text
    }
  }
  return text;
}

// A byte from 0x80 up counts as the first of a two-byte character, so the search steps over both
// and cannot match at the second. An empty needle is found in any text but an empty one.
bool contains_at_character_start(std::string_view text, std::string_view needle) {
  if (needle.empty()) return !text.empty();
  for (size_t p = 0; p + needle.size() <= text.size();) {
    if (text.compare(p, needle.size(), needle) == 0) return true;
    p += static_cast<unsigned char>(text[p]) >= 0x80 ? 2 : 1;
  }
  return false;
}

namespace {

struct Member {
  std::string code;
  size_t zeros_after = 0;  // zero bytes right after it
};

// The runs of non-zero bytes of a block body and the zero bytes after each.
std::vector<Member> split_members(std::string_view body, size_t& leading_zeros) {
  std::vector<Member> members;
  size_t i = 0;
  while (i < body.size() && body[i] == '\0') ++i;
  leading_zeros = i;
  // Each round starts on a non-zero byte, so no member has an empty code, and only the last one
  // can have no zeros after it.
  while (i < body.size()) {
    Member m;
    while (i < body.size() && body[i] != '\0') m.code += body[i++];
    while (i < body.size() && body[i] == '\0') ++m.zeros_after, ++i;
    members.push_back(std::move(m));
  }
  return members;
}

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::vector<Finding> check_block_file(const BlockFile& file) {
  std::vector<Finding> findings;
  auto add = [&](const char* kind, const std::string& detail) { findings.push_back({file.code, kind, detail}); };
  if (file.state != BlockFile::State::kRead) return findings;
  if (file.bytes.size() <= 4) {
    add("header-only", plural(file.bytes.size(), "byte", "bytes") + ", so no members (the first four bytes are a header)");
    return findings;
  }
  size_t leading_zeros = 0;
  const std::vector<Member> members = split_members(std::string_view(file.bytes).substr(4), leading_zeros);
  if (leading_zeros % 4 != 0) {
    add("cut", "the body starts with " + plural(leading_zeros, "zero byte", "zero bytes") +
                   ", not a multiple of four: the plug-in reads no member of it");
  }
  std::map<std::string, int> seen;
  bool cut = leading_zeros % 4 != 0;
  for (size_t i = 0; i < members.size() && !cut; ++i) {
    const Member& m = members[i];
    const size_t later = members.size() - i - 1;
    if (m.zeros_after == 0) {
      add("unterminated", "the last member " + quote_code(m.code) +
                              " has no zero bytes after it: the plug-in never finds it");
    } else if (m.zeros_after % 4 != 0) {
      // Six zeros give one comma with two left over: this member is still found, those after it
      // are not. Fewer than four give no comma, so the member itself is lost too. Its remaining
      // checks still run before the loop ends.
      cut = true;
      std::string lost = m.zeros_after < 4 ? "it" : "nothing after it";
      if (later > 0) lost = (m.zeros_after < 4 ? "it and the " : "the ") + plural(later, "member", "members") + " after it";
      add("cut", "member " + quote_code(m.code) + " is followed by " + plural(m.zeros_after, "zero byte", "zero bytes") +
                     ", not a multiple of four: the member text ends there, and the plug-in never finds " + lost);
    }
    // Comparing with exactly 2 reports a code once, however often it is repeated.
    if (++seen[m.code] == 2) add("duplicate", "member " + quote_code(m.code) + " is listed more than once");
    if (m.code.find(',') != std::string::npos) {
      add("comma", "member " + quote_code(m.code) + " holds \",\", which splits it into two codes");
    }
    if (m.code.find('=') != std::string::npos) {
      add("equals", "member " + quote_code(m.code) +
                        " holds \"=\": a stock listed before it in this block can count also for the code after the \"=\"");
    }
    if (std::any_of(m.code.begin(), m.code.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      add("high-bytes", "member " + quote_code(m.code) +
                            " has bytes 0x80-0xFF: two-byte characters can hide the \",\" or \"=\" after them");
    }
  }
  return findings;
}

Gathering simulate_gathering(const std::vector<BlockFile>& blocks) {
  Gathering g;
  std::vector<size_t> line_starts;
  for (const BlockFile& block : blocks) {
    // Asked before the block is read: a code already present in the catalogue ends the gathering.
    // The first block meets an empty catalogue, so it gets through.
    if (contains_at_character_start(g.catalogue, block.code)) {
      if (g.gathered < blocks.size()) {
        g.ended_by = block.code;
        // Which line holds it, and in which of its parts.
        const size_t at = g.catalogue.find(block.code);
        size_t line = std::upper_bound(line_starts.begin(), line_starts.end(), at) - line_starts.begin() - 1;
        const BlockFile& holder = blocks[line];
        // The block's own code stands just before the line's two end bytes. For members "AB," and
        // code "B1" the line is 8 bytes long, so the code starts at 8 - 2 - 2 = 4, and an earlier
        // match lies in the member text.
        const size_t code_at = (line + 1 < line_starts.size() ? line_starts[line + 1] : g.catalogue.size()) - 2 -
                               holder.code.size();
        g.found_in = at >= code_at ? "the code " + quote_code(holder.code)
                                   : "the member text of " + quote_code(holder.code);
      }
      return g;
    }
    line_starts.push_back(g.catalogue.size());
    // A block that was not read still adds its "=" and code, only without members.
    g.catalogue += block.state == BlockFile::State::kRead ? member_text(block.bytes) : std::string();
    g.catalogue += "=" + block.code + "\r\n";
    ++g.gathered;
  }
  return g;  // the first block, called again, completes it
}

std::vector<Finding> gathering_findings(const Gathering& g, const std::vector<BlockFile>& blocks) {
  if (g.ended_by.empty()) return {};
  // Includes the block that ended the gathering: 5 blocks with 3 gathered lose 2.
  const size_t lost = blocks.size() - g.gathered;
  return {{g.ended_by, "ends-gathering",
           "the block code is contained in " + g.found_in + ", so it ends the gathering: " +
               plural(lost, "block is", "blocks are") + " never read and tally 0"}};
}

namespace {

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

}  // namespace

UnlistedStocks find_unlisted_stocks(const std::string& catalogue, const std::vector<std::string>& stocks) {
  UnlistedStocks out;
  const std::string folded = ascii_lower(catalogue);
  for (const std::string& stock : stocks) {
    // The comma ties the match to the end of a member but not to its start, so stock "12" counts
    // as listed by "X12,".
    if (contains_at_character_start(catalogue, stock + ",")) continue;
    out.codes.push_back(stock);
    if (contains_at_character_start(folded, ascii_lower(stock) + ",")) ++out.case_only;
  }
  return out;
}

std::vector<std::string> matching_members(const BlockFile& block, const std::string& stock) {
  std::vector<std::string> out;
  const std::string text = member_text(block.bytes);
  size_t start = 0;
  for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
    const std::string member = text.substr(start, comma - start);
    // Only the ends are compared, and each member is kept once: "X12,12,12," and stock "12" give
    // "X12" and "12".
    if (member.size() >= stock.size() && member.compare(member.size() - stock.size(), stock.size(), stock) == 0 &&
        std::find(out.begin(), out.end(), member) == out.end()) {
      out.push_back(member);
    }
    start = comma + 1;
  }
  return out;
}

}  // namespace varnel_sim
