#include "diagnosis/market.h"

#include <algorithm>

#include "common/text.h"
#include "engine/block_code.h"

namespace varnel_sim {

namespace {

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

bool has_small_letter(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The character start after the one at `p`: a byte 0x80-0xFF begins a two-byte character.
size_t next_start(std::string_view code, size_t p) { return p + (static_cast<unsigned char>(code[p]) >= 0x80 ? 2 : 1); }

// The tails of a member that begin at a character start and have one of the lengths that
// `lengths` marks, longest first: what a search for code + "," finds in a member, since a
// member starts after "," or a line end, and so at a character start of the catalogue.
template <typename Each>
void for_each_tail(std::string_view code, const std::vector<bool>& lengths, Each each) {
  for (size_t p = 0; p < code.size(); p = next_start(code, p)) {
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

// The codes a search can find, each once: a code that holds "," is never followed by its
// own "," in a member text. Per code, its place in `set`, or kNone.
std::vector<uint32_t> searchable(const std::vector<std::string>& codes, bool fold, varnel::TextInterner& set) {
  std::vector<uint32_t> key_of(codes.size(), varnel::kNone);
  for (size_t i = 0; i < codes.size(); ++i) {
    if (!codes[i].empty() && codes[i].find(',') == std::string::npos) {
      key_of[i] = set.intern(fold ? ascii_lower(codes[i]) : codes[i]);
    }
  }
  return key_of;
}

}  // namespace

Market::Market(const std::vector<BlockFile>& blocks, const Gathering& gathering)
    : blocks_(blocks), gathered_(gathering.gathered) {
  file_findings_.reserve(blocks.size());
  for (const BlockFile& b : blocks) file_findings_.push_back(check_block_file(b));
  order_findings_ = gathering_findings(gathering, blocks);
  for (size_t i = 0; i < blocks.size(); ++i) {
    // A gathered block's member text is in the catalogue already.
    has_text_.push_back(i < gathering.gathered ? !gathering.text_of(i).empty() : !member_text(blocks[i].bytes).empty());
  }
  const std::string_view all(gathering.catalogue);
  size_t run = 0;                    // where the comma-ended run under way begins
  std::vector<uint32_t> last_block;  // per member: the block that met it last, while adding
  listing_from_.push_back(0);
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i >= gathering.gathered || blocks[i].state != BlockFile::State::kRead) {
      sizes_.push_back(0);
      listing_from_.push_back(static_cast<uint32_t>(listings_.size()));
    } else {
      add_block(i, gathering.text_of(i), last_block);
    }
    if (i >= gathering.gathered) continue;
    const auto [start, length] = gathering.texts[i];
    const std::string_view text = gathering.text_of(i);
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
}

// Every listing is looked up once among the members met so far; a block lists a member
// once, however often its file does: the last block that met each member tells.
void Market::add_block(size_t block, std::string_view text, std::vector<uint32_t>& last_block) {
  int64_t size = 0;
  size_t start = 0;
  for (size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', start)) {
    const std::string_view code = text.substr(start, comma - start);
    start = comma + 1;
    if (code.empty()) continue;
    const uint32_t member = members_.intern(code);
    if (member == first_block_.size()) {  // met for the first time
      first_block_.push_back(static_cast<uint32_t>(block));
      block_code_.push_back(varnel::is_block_code(code));
      last_block.push_back(static_cast<uint32_t>(block));
      countable_ += block_code_.back() ? 0 : 1;
    } else if (last_block[member] == block) {
      continue;
    }
    last_block[member] = static_cast<uint32_t>(block);
    listings_.push_back(member);
    size += block_code_[member] ? 0 : 1;
  }
  sizes_.push_back(size);
  listing_from_.push_back(static_cast<uint32_t>(listings_.size()));
}

bool Market::reads_as_listed(size_t block) const {
  if (blocks_[block].state != BlockFile::State::kRead) return false;
  return std::all_of(file_findings_[block].begin(), file_findings_[block].end(),
                     [](const Finding& f) { return kind_class(f.kind) == FindingClass::kClean; });
}

int64_t Market::selected(const std::vector<std::string>& stocks) const {
  std::vector<std::string> drawn;
  for (const std::string& stock : stocks) {
    if (!varnel::is_block_code(stock)) drawn.push_back(stock);
  }
  varnel::TextInterner wanted;
  searchable(drawn, false, wanted);
  std::vector<bool> found(wanted.size(), false);  // per stock: whether some member ends with it
  const std::vector<bool> lengths = lengths_of(wanted);
  int64_t count = 0;
  for (uint32_t member = 0; member < members_.size(); ++member) {
    if (block_code_[member]) continue;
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
  const std::vector<uint32_t> key_of = searchable(codes, ignore_case, keys);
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

UnlistedStocks Market::unlisted(const std::vector<std::string>& stocks) const {
  UnlistedStocks out;
  const std::vector<bool> found = listed(stocks, false);
  for (size_t i = 0; i < stocks.size(); ++i) {
    if (!found[i]) out.codes.push_back(stocks[i]);
  }
  out.in_other_case = listed(out.codes, true);
  for (bool found_folded : out.in_other_case) out.case_only += found_folded ? 1 : 0;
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

std::vector<CaseVariant> Market::case_variants(const std::vector<std::string>& stocks) const {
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
    out.push_back({stocks[stock_of[fold]], std::string(member), blocks_[first_block_[m]].code});
  }
  return out;
}

std::vector<CaseVariant> Market::member_case_variants() const {
  // Members are numbered in the order the blocks list them, so the first of a folded
  // spelling is the one met first; only a fold that some member spells with a small letter
  // can have two spellings.
  varnel::TextInterner small;
  for (uint32_t m = 0; m < members_.size(); ++m) {
    if (has_small_letter(members_.at(m))) small.intern(ascii_lower(std::string(members_.at(m))));
  }
  if (small.size() == 0) return {};
  std::vector<uint32_t> first(small.size(), varnel::kNone);  // per fold: its first spelling
  std::vector<CaseVariant> out;
  for (uint32_t m = 0; m < members_.size(); ++m) {
    const uint32_t fold = small.find(ascii_lower(std::string(members_.at(m))));
    if (fold == varnel::kNone) continue;
    if (first[fold] == varnel::kNone) {
      first[fold] = m;
      continue;
    }
    out.push_back({std::string(members_.at(first[fold])) + " (in " + quote_code(blocks_[first_block_[first[fold]]].code) + ")",
                   std::string(members_.at(m)), blocks_[first_block_[m]].code});
  }
  return out;
}

std::vector<uint32_t> Market::first_found(const std::vector<std::string>& codes, const std::vector<size_t>& blocks) const {
  std::vector<uint32_t> out(blocks.size(), varnel::kNone);
  if (blocks.empty()) return out;
  varnel::TextInterner wanted;
  const std::vector<uint32_t> key_of = searchable(codes, false, wanted);
  std::vector<uint32_t> place(wanted.size(), varnel::kNone);  // per key: the first code with it
  for (size_t i = codes.size(); i-- > 0;) {
    if (key_of[i] != varnel::kNone) place[key_of[i]] = static_cast<uint32_t>(i);
  }
  const std::vector<bool> lengths = lengths_of(wanted);
  constexpr uint32_t kUnknown = varnel::kNone - 1;
  std::vector<uint32_t> by_member(members_.size(), kUnknown);  // the first code each member is found as
  for (size_t k = 0; k < blocks.size(); ++k) {
    const size_t b = blocks[k];
    for (uint32_t l = listing_from_[b]; l < listing_from_[b + 1]; ++l) {
      uint32_t& first = by_member[listings_[l]];
      if (first == kUnknown) {
        first = varnel::kNone;
        for_each_tail(members_.at(listings_[l]), lengths, [&](std::string_view tail) {
          const uint32_t key = wanted.find(tail);
          if (key != varnel::kNone) first = std::min(first, place[key]);
        });
      }
      out[k] = std::min(out[k], first);
    }
  }
  return out;
}

std::vector<std::string> Market::members_found_as(size_t block, const std::string& code) const {
  std::vector<std::string> out;
  if (code.empty() || code.find(',') != std::string::npos) return out;
  std::vector<bool> length(code.size() + 1, false);
  length[code.size()] = true;
  for (uint32_t l = listing_from_[block]; l < listing_from_[block + 1]; ++l) {
    const std::string_view member = members_.at(listings_[l]);
    bool found = false;
    for_each_tail(member, length, [&](std::string_view tail) { found = found || tail == code; });
    if (found) out.emplace_back(member);
  }
  return out;
}

}  // namespace varnel_sim
