// scan_counts.h — how many answers each of the engine's scans gave.
//
// Every scan answers exactly, only far slower than the index it stands in for: an index
// that stops answering (a budget crossed, a condition mis-stated) changes no answer, only
// the time. These counts make that visible without timing anything: the tests read them;
// the export does not expose them.
#pragma once

#include <cstdint>

namespace varnel {

struct ScanCounts {
  uint64_t contains = 0;  // gathering's completion test: Catalogue::contains_by_scan
  uint64_t entry = 0;     // a stock's entry: build_entry_by_scan
  uint64_t filing = 0;    // a filing into a plain slot: file_entry_by_scan
  uint64_t count = 0;     // a query's tally: count_block_by_scan

  uint64_t total() const { return contains + entry + filing + count; }
  ScanCounts& operator+=(const ScanCounts& o) {
    contains += o.contains;
    entry += o.entry;
    filing += o.filing;
    count += o.count;
    return *this;
  }
  bool operator==(const ScanCounts& o) const {
    return contains == o.contains && entry == o.entry && filing == o.filing && count == o.count;
  }
};

}  // namespace varnel
