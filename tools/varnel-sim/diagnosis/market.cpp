#include "diagnosis/market.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/block_code.h"
#include "input/code_list.h"
#include "text/text_toolkit.h"

namespace varnel_sim {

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

}  // namespace

std::vector<Finding> check_block_file(const BlockFile& file) {
  std::vector<Finding> findings;
  auto add = [&](const char* kind, const std::string& detail) { findings.push_back({file.code, kind, detail}); };
  if (file.state != BlockFile::State::kRead) return findings;
  if (file.bytes.size() <= 4) {
    add("header-only", plural(file.bytes.size(), "byte", "bytes") + ", so no members (the first four bytes are a header)");
    return findings;
  }
  std::string_view bytes(file.bytes);
  const bool eof_mark = bytes.back() == '\x1A';
  if (bytes.find('\0') == std::string_view::npos && bytes.find_first_of("\r\n") != std::string_view::npos) {
    add("text", std::string("the file holds lines of text (line ends, no zero bytes), not members each followed by four "
                            "zero bytes: the plug-in finds no member in it") +
                    (eof_mark ? "; it ends with 0x1A, the end mark of old text tools" : ""));
    return findings;
  }
  // With no four zero bytes after the header the plug-in finds no member at all: one
  // finding with the file's size and first bytes, never its bytes quoted as a member.
  if (bytes.find(std::string_view("\0\0\0\0", 4), 4) == std::string_view::npos) {
    add("no-members", plural(bytes.size(), "byte", "bytes") + " with no four zero bytes after the header, so the "
                      "plug-in finds no member in it; it begins " + hex_bytes(bytes.substr(0, 16)) +
                      (bytes.size() > 16 ? " ..." : ""));
    return findings;
  }
  if (eof_mark) {
    add("eof-mark", "the file ends with a 0x1A byte, the end mark some text tools add: the plug-in reads it as a "
                    "last member without zero bytes, which it never finds; the members before it count");
    bytes.remove_suffix(1);
  }
  size_t leading_zeros = 0;
  const std::vector<Member> members = split_members(bytes.substr(std::min<size_t>(4, bytes.size())), leading_zeros);
  if (leading_zeros % 4 != 0) {
    add("cut", "the body starts with " + plural(leading_zeros, "zero byte", "zero bytes") +
                   ", not a multiple of four: the plug-in reads no member of it");
  }
  const std::vector<bool> second = second_listings(members);
  bool cut = leading_zeros % 4 != 0;
  for (size_t i = 0; i < members.size() && !cut; ++i) {
    const Member& m = members[i];
    const size_t later = members.size() - i - 1;
    if (m.zeros_after == 0) {
      add("unterminated", "the last member " + quote_code(m.code) +
                              " has no zero bytes after it: the plug-in never finds it");
    } else if (m.zeros_after % 4 != 0) {
      cut = true;
      std::string lost = m.zeros_after < 4 ? "it" : "nothing after it";
      if (later > 0) lost = (m.zeros_after < 4 ? "it and the " : "the ") + plural(later, "member", "members") + " after it";
      add("cut", "member " + quote_code(m.code) + " is followed by " + plural(m.zeros_after, "zero byte", "zero bytes") +
                     ", not a multiple of four: the member text ends there, and the plug-in never finds " + lost);
    }
    if (second[i]) add("duplicate", "member " + quote_code(m.code) + " is listed more than once");
    check_member_code(m, add);
  }
  return findings;
}

Gathering simulate_gathering(const std::vector<BlockFile>& blocks) {
  // The catalogue as it would be if no code ended the gathering, and where each line starts.
  std::string all;
  std::vector<size_t> line_starts;
  Gathering g;
  for (const BlockFile& block : blocks) {
    line_starts.push_back(all.size());
    if (block.state == BlockFile::State::kRead) all += member_text(block.bytes);
    g.texts.emplace_back(line_starts.back(), all.size() - line_starts.back());
    all += "=" + block.code + "\r\n";
  }
  // Each line only adds to the text before it, and character starts are counted from the
  // beginning, so block i finds its code in the pending catalogue exactly when the code's
  // first occurrence in the whole catalogue ends before line i. A block code begins with
  // "993": its occurrences are among those of "993", found in one pass.
  const size_t kNever = std::string::npos;
  std::unordered_map<std::string_view, size_t> first_end;  // code -> end of its first occurrence
  std::set<size_t> lengths;
  for (const BlockFile& block : blocks) {
    first_end.emplace(block.code, kNever);
    lengths.insert(block.code.size());
  }
  const std::string_view text(all);
  const std::string_view prefix = varnel::kBlockCodePrefix;
  for (int32_t at = varnel::find_text(text, prefix, 1, false); at > 0; at = varnel::find_text(text, prefix, at + 1, false)) {
    const size_t begin = static_cast<size_t>(at) - 1;
    for (size_t length : lengths) {
      if (begin + length > text.size()) break;
      const auto it = first_end.find(text.substr(begin, length));
      if (it != first_end.end() && it->second == kNever) it->second = begin + length;
    }
  }

  for (size_t i = 0; i < blocks.size(); ++i) {
    const size_t end = first_end.at(blocks[i].code);
    if (end <= line_starts[i]) {
      g.ended_by = blocks[i].code;
      // Which line holds it, and in which of its parts.
      const size_t at = end - blocks[i].code.size();
      const size_t line = std::upper_bound(line_starts.begin(), line_starts.end(), at) - line_starts.begin() - 1;
      const BlockFile& holder = blocks[line];
      const size_t code_at = line_starts[line + 1] - 2 - holder.code.size();
      g.found_in = at >= code_at ? "the code " + quote_code(holder.code) : "the member text of " + quote_code(holder.code);
      all.resize(line_starts[i]);
      break;
    }
    ++g.gathered;
  }
  g.texts.resize(g.gathered);
  g.catalogue = std::move(all);
  return g;  // the first block, called again, completes it
}

std::vector<Finding> gathering_findings(const Gathering& g, const std::vector<BlockFile>& blocks) {
  if (g.ended_by.empty()) return {};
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

// A code holds no ",", so an occurrence of code + "," ends at a "," and the code is the
// bytes right before it: one pass over the commas proposes each candidate, and find_text
// confirms it, searching from the nearest place before it that is surely a character start
// (the one after any byte below 0x80).
CodeFinder::CodeFinder(const std::vector<std::string>& codes, bool ignore_case)
    : codes_(codes), ignore_case_(ignore_case), next_(codes.size(), varnel::kNone) {
  std::vector<uint32_t> last;  // per key: the last code with it
  for (size_t i = 0; i < codes.size(); ++i) {
    const std::string key = ignore_case ? ascii_lower(codes[i]) : codes[i];
    if (key.empty() || key.find(',') != std::string::npos) continue;
    const uint32_t k = keys_.intern(key);
    if (k == first_.size()) {  // a new key
      first_.push_back(static_cast<uint32_t>(i));
      last.push_back(static_cast<uint32_t>(i));
      if (std::find(lengths_.begin(), lengths_.end(), key.size()) == lengths_.end()) lengths_.push_back(key.size());
    } else {
      next_[last[k]] = static_cast<uint32_t>(i);
      last[k] = static_cast<uint32_t>(i);
    }
  }
  std::sort(lengths_.begin(), lengths_.end());
}

bool CodeFinder::scan(const std::string& text, std::vector<bool>* found) const {
  if (lengths_.empty()) return false;
  const std::string folded = ignore_case_ ? ascii_lower(text) : std::string();
  const std::string_view hay = ignore_case_ ? std::string_view(folded) : std::string_view(text);
  bool any = false;
  for (size_t comma = hay.find(','); comma != std::string_view::npos; comma = hay.find(',', comma + 1)) {
    for (size_t length : lengths_) {
      if (length > comma) break;
      const uint32_t k = keys_.find(hay.substr(comma - length, length));
      if (k == varnel::kNone) continue;
      for (uint32_t i = first_[k]; i != varnel::kNone; i = next_[i]) {
        if (found != nullptr && (*found)[i]) continue;
        size_t anchor = comma - length;
        while (anchor > 0 && static_cast<unsigned char>(text[anchor - 1]) >= 0x80) --anchor;
        const std::string_view upto(text.data(), comma + 1);
        if (varnel::find_text(upto, codes_[i] + ",", static_cast<int32_t>(anchor) + 1, ignore_case_) > 0) {
          if (found == nullptr) return true;
          (*found)[i] = any = true;
        }
      }
    }
  }
  return any;
}

namespace {

std::vector<bool> listed_codes(const std::string& catalogue, const std::vector<std::string>& codes, bool ignore_case) {
  std::vector<bool> listed(codes.size(), false);
  if (!codes.empty()) CodeFinder(codes, ignore_case).scan(catalogue, &listed);
  return listed;
}

}  // namespace

UnlistedStocks find_unlisted_stocks(const std::string& catalogue, const std::vector<std::string>& stocks) {
  UnlistedStocks out;
  const std::vector<bool> listed = listed_codes(catalogue, stocks, false);
  for (size_t i = 0; i < stocks.size(); ++i) {
    if (!listed[i]) out.codes.push_back(stocks[i]);
  }
  for (bool found : listed_codes(catalogue, out.codes, true)) out.case_only += found ? 1 : 0;
  return out;
}

namespace {

bool has_small_letter(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Calls `each` with every member code of every block in `blocks`, as the member text
// splits them at ",".
template <typename Each>
void for_each_member(const std::vector<BlockFile>& blocks, size_t count, Each each) {
  for (size_t b = 0; b < count && b < blocks.size(); ++b) {
    if (blocks[b].state != BlockFile::State::kRead) continue;
    const std::string text = member_text(blocks[b].bytes);
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
      if (comma > start) each(std::string_view(text).substr(start, comma - start), b);
      start = comma + 1;
    }
  }
}

// The tails of a member that begin at a character start and have one of the lengths that
// `lengths` marks, longest first. A member starts after "," or a line end, so its
// character starts are its own: a byte 0x80-0xFF begins a two-byte character.
template <typename Each>
void for_each_tail(std::string_view code, const std::vector<bool>& lengths, Each each) {
  for (size_t p = 0; p < code.size(); p += static_cast<unsigned char>(code[p]) >= 0x80 ? 2 : 1) {
    const size_t length = code.size() - p;
    if (length < lengths.size() && lengths[length]) each(code.substr(p));
  }
}

// Which lengths the codes of `set` have: only a tail of such a length can be one of them.
std::vector<bool> lengths_of(const varnel::TextInterner& set) {
  std::vector<bool> lengths;
  for (uint32_t n = 0; n < set.size(); ++n) {
    const size_t length = set.at(n).size();
    if (length >= lengths.size()) lengths.resize(length + 1, false);
    lengths[length] = true;
  }
  return lengths;
}

}  // namespace

Market::Market(const std::vector<BlockFile>& blocks, const Gathering& gathering) {
  const std::string_view all(gathering.catalogue);
  size_t run = 0;  // where the comma-ended run under way begins
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i >= gathering.gathered) {
      sizes_.push_back(0);
      continue;
    }
    const auto [start, length] = gathering.texts[i];
    const std::string_view text = gathering.text_of(i);
    if (blocks[i].state == BlockFile::State::kRead) {
      add_block(i, text);
    } else {
      sizes_.push_back(0);
    }
    if (const size_t first = text.find(','); first != std::string_view::npos) {
      if (run < start) across_.emplace_back(all.substr(run, start + first - run));
      run = start + text.rfind(',') + 1;
    }
    // The line's end, "=" code "\r\n": a code may hold a ",".
    const std::string_view to_line_end = all.substr(0, i + 1 < gathering.gathered ? gathering.texts[i + 1].first : all.size());
    for (size_t comma = to_line_end.find(',', start + length); comma != std::string_view::npos;
         comma = to_line_end.find(',', comma + 1)) {
      across_.emplace_back(all.substr(run, comma - run));
      run = comma + 1;
    }
  }
  last_block_ = {};  // needed only while adding
}

Market::Market(const std::vector<BlockFile>& blocks, size_t count) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i < count && blocks[i].state == BlockFile::State::kRead) {
      add_block(i, member_text(blocks[i].bytes));
    } else {
      sizes_.push_back(0);
    }
  }
  last_block_ = {};  // needed only while adding
}

// Every listing is looked up once among the members met so far, and a block counts a
// member once, by the last block that met it.
void Market::add_block(size_t block, std::string_view text) {
  int64_t size = 0;
  size_t start = 0;
  for (size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', start)) {
    const std::string_view code = text.substr(start, comma - start);
    start = comma + 1;
    if (code.empty()) continue;
    const uint32_t member = members_.intern(code);
    if (member == first_block_.size()) {  // met for the first time
      first_block_.push_back(static_cast<uint32_t>(block));
      last_block_.push_back(block);
    } else if (last_block_[member] == block) {
      continue;
    }
    last_block_[member] = block;
    ++size;
  }
  sizes_.push_back(size);
}

int64_t Market::selected(const std::vector<std::string>& stocks) const {
  varnel::TextInterner wanted;
  for (const std::string& stock : stocks) wanted.intern(stock);
  std::vector<bool> found(wanted.size(), false);  // per stock: whether some member ends with it
  const std::vector<bool> lengths = lengths_of(wanted);
  int64_t count = 0;
  for (uint32_t member = 0; member < members_.size(); ++member) {
    for_each_tail(members_.at(member), lengths, [&](std::string_view tail) {
      const uint32_t stock = wanted.find(tail);
      if (stock != varnel::kNone && !found[stock]) {
        found[stock] = true;
        ++count;
      }
    });
  }
  return count;
}

std::vector<bool> Market::listed(const std::vector<std::string>& codes, bool ignore_case) const {
  // A code is found where it ends at a ",": as the tail of the run that "," ends. Codes
  // that share a key (folded, "S1" and "s1") share its answer.
  varnel::TextInterner keys;
  std::vector<uint32_t> key_of(codes.size(), varnel::kNone);
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i].find(',') == std::string::npos) key_of[i] = keys.intern(ignore_case ? ascii_lower(codes[i]) : codes[i]);
  }
  std::vector<bool> found(keys.size(), false);
  const std::vector<bool> lengths = lengths_of(keys);
  std::string folded;
  const auto search = [&](std::string_view run) {
    if (ignore_case) {
      folded = ascii_lower(std::string(run));
      run = folded;
    }
    for_each_tail(run, lengths, [&](std::string_view tail) {
      const uint32_t key = keys.find(tail);
      if (key != varnel::kNone) found[key] = true;
    });
  };
  for (uint32_t member = 0; member < members_.size(); ++member) search(members_.at(member));
  for (const std::string& run : across_) search(run);
  std::vector<bool> out(codes.size(), false);
  for (size_t i = 0; i < codes.size(); ++i) out[i] = key_of[i] != varnel::kNone && found[key_of[i]];
  return out;
}

std::vector<TailOnly> Market::tail_only(const std::vector<std::string>& stocks) const {
  varnel::TextInterner wanted;  // the stocks that are no member themselves
  for (const std::string& stock : stocks) {
    if (members_.find(stock) == varnel::kNone) wanted.intern(stock);
  }
  std::vector<uint32_t> example(wanted.size(), varnel::kNone);  // per stock: the first member it ends
  const std::vector<bool> lengths = lengths_of(wanted);
  for (uint32_t member = 0; member < members_.size(); ++member) {
    for_each_tail(members_.at(member), lengths, [&](std::string_view tail) {
      const uint32_t stock = wanted.find(tail);
      if (stock != varnel::kNone && example[stock] == varnel::kNone) example[stock] = member;
    });
  }
  std::vector<TailOnly> out;
  for (uint32_t stock = 0; stock < wanted.size(); ++stock) {
    if (example[stock] != varnel::kNone) {
      out.push_back({std::string(wanted.at(stock)), std::string(members_.at(example[stock]))});
    }
  }
  return out;
}

UnlistedStocks Market::unlisted(const std::vector<std::string>& stocks) const {
  UnlistedStocks out;
  const std::vector<bool> found = listed(stocks, false);
  for (size_t i = 0; i < stocks.size(); ++i) {
    if (!found[i]) out.codes.push_back(stocks[i]);
  }
  for (bool found_folded : listed(out.codes, true)) out.case_only += found_folded ? 1 : 0;
  return out;
}

std::vector<CaseVariant> Market::case_variants(const std::vector<BlockFile>& blocks,
                                               const std::vector<std::string>& stocks) const {
  // Two codes that differ only in letter case differ in a letter, and one of them has it
  // small: only members or stocks with a small letter need folding and looking up, and
  // the stocks are folded only when some code asks. Each member is said once, at the
  // block that lists it first.
  const bool small_stock = std::any_of(stocks.begin(), stocks.end(), [](const std::string& s) { return has_small_letter(s); });
  std::vector<uint32_t> asking;
  for (uint32_t m = 0; m < members_.size(); ++m) {
    if (small_stock || has_small_letter(members_.at(m))) asking.push_back(m);
  }
  if (asking.empty()) return {};
  varnel::TextInterner folds;
  std::vector<size_t> stock_of;  // per fold: the first stock with it
  for (size_t i = 0; i < stocks.size(); ++i) {
    if (folds.intern(ascii_lower(stocks[i])) == stock_of.size()) stock_of.push_back(i);
  }
  std::vector<CaseVariant> out;
  for (uint32_t m : asking) {
    const std::string_view member = members_.at(m);
    const uint32_t fold = folds.find(ascii_lower(std::string(member)));
    if (fold == varnel::kNone || stocks[stock_of[fold]] == member) continue;
    out.push_back({stocks[stock_of[fold]], std::string(member), blocks[first_block_[m]].code});
  }
  return out;
}

std::vector<CaseVariant> find_case_variants(const std::vector<BlockFile>& blocks, size_t gathered,
                                            const std::vector<std::string>& stocks) {
  return Market(blocks, gathered).case_variants(blocks, stocks);
}

std::vector<CaseVariant> find_member_case_variants(const std::vector<BlockFile>& blocks) {
  std::set<std::string> small;  // folded members that have a small letter
  for_each_member(blocks, blocks.size(), [&](std::string_view member, size_t) {
    if (has_small_letter(member)) small.insert(ascii_lower(std::string(member)));
  });
  if (small.empty()) return {};
  std::map<std::string, std::pair<std::string, std::string>> first;  // folded -> first spelling, its block
  std::vector<CaseVariant> out;
  std::set<std::string> said;
  for_each_member(blocks, blocks.size(), [&](std::string_view member, size_t b) {
    const std::string folded = ascii_lower(std::string(member));
    if (small.count(folded) == 0) return;
    const auto [it, added] = first.emplace(folded, std::make_pair(std::string(member), blocks[b].code));
    if (!added && it->second.first != member && said.insert(std::string(member)).second) {
      out.push_back({it->second.first + " (in " + quote_code(it->second.second) + ")", std::string(member), blocks[b].code});
    }
  });
  return out;
}

std::vector<std::string> matching_members(const BlockFile& block, const std::string& stock) {
  std::vector<std::string> out;
  const std::string text = member_text(block.bytes);
  size_t start = 0;
  for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
    const std::string member = text.substr(start, comma - start);
    if (member.size() >= stock.size() && member.compare(member.size() - stock.size(), stock.size(), stock) == 0 &&
        std::find(out.begin(), out.end(), member) == out.end()) {
      out.push_back(member);
    }
    start = comma + 1;
  }
  return out;
}

}  // namespace varnel_sim
