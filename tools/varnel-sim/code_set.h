// code_set.h — distinct codes, each numbered once, looked up by their bytes.
//
//   CodeSet set;
//   set.add("SH600000");   // 0
//   set.add("SZ000001");   // 1
//   set.add("SH600000");   // 0 again, `added` false
//   set.find("SZ000001");  // 1;  set.find("X") == CodeSet::kAbsent;  set.code(1) == "SZ000001"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel_sim {

// Distinct codes numbered in the order they were added: open addressing over places that
// hold 32 bits of a code's hash beside its number, and every code's bytes in one string.
// A lookup reads one place and, only where the bits agree, the code, both in memory that
// grows with the distinct codes alone: a map with a node per code, or one that compares
// against the large texts the codes came from, misses the caches on every lookup once the
// market outgrows them (the block statistics took 8 times as long for a market 4 times
// the size).
class CodeSet {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;
  // The number of `code`, added as the next number when it is new (`added` says so).
  uint32_t add(std::string_view code, bool* added = nullptr);
  uint32_t find(std::string_view code) const;  // kAbsent when it was never added
  size_t size() const { return starts_.size() - 1; }
  std::string_view code(uint32_t number) const {
    return std::string_view(bytes_).substr(starts_[number], starts_[number + 1] - starts_[number]);
  }

 private:
  static uint64_t hash(std::string_view code);
  size_t place_of(std::string_view code, uint64_t hash) const;  // its place, or the free one it would take

  std::vector<uint64_t> places_ = std::vector<uint64_t>(16, 0);  // hash bits << 32 | number + 1; 0: free
  std::string bytes_;
  std::vector<uint32_t> starts_{0};  // code n is bytes_[starts_[n], starts_[n + 1])
};

}  // namespace varnel_sim
