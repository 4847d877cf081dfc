// tally_engine.h — the logic behind the plug-in's one export, and all of its state.
//
// The host calls the export once per security. Over the module's life a formula drives
// three phases:
//   1. gathering: calls for block codes (codes beginning "993") read each block's member
//      file into the pending catalogue, one line "members=code\r\n" per block, until a
//      block code already contained in it completes the catalogue;
//   2. collecting (mode 0): each stock call files an entry "block,block,...,stock;" naming
//      the blocks that list the stock into the slot chosen by parameter 1;
//   3. querying (mode not 0): each block call writes how many entries of the slot name it.
// Parameter 3 is the slot lifetime in seconds: a slot not filed for longer is cleared when
// a later call reaches it.
//
//   TallyEngine engine;
//   engine.evaluate(record);   // reads the record, does the call's work, writes one float
//
// Every call writes at most one float, at bar n - 1, and returns n - 1 (n: the bar count).
// Nothing escapes: allocation failure inside a call leaves the state as it was before the
// call, writes 0.0 and returns n - 1.
#pragma once

#include <cstdint>

#include "host/call_record_view.h"
#include "text/text_toolkit.h"

namespace varnel {

// A security code is a block code when its first three bytes are exactly "993".
bool is_block_code(TextView code);

// Whether a block code may be put into a file path: no "\", "/" or ":" byte anywhere and
// no byte below 0x20, looked at byte by byte. Other codes are never opened as files.
bool is_safe_file_name(TextView code);

// A block file's bytes as a member text: the first four bytes dropped, every four zero
// bytes in a row made one ",", cut at the first zero byte left.
//   "hdr!" "A" 0000 "B" 0000  -> "A,B,"
Text member_text(TextView file_bytes);

// The slot entry of the stock `code` over `catalogue`: for each occurrence of code + ","
// (exact bytes, left to right, no overlap) the block code of the text after it
// (between the next "=" and "\r\n" before the following occurrence), each followed by
// ",", then the code and ";". Written into `entry`, which is cleared first. Gives false,
// leaving entry empty, when the catalogue is empty (there is nothing to file).
//   catalogue "S100,S200,=993001\r\nS200,=993002\r\n", code "S200" -> "993001,993002,S200;"
bool build_entry(TextView catalogue, TextView code, Text& entry);

// Files `entry` into a slot text. The entry is looked for as a whole entry only: at the
// start of the slot text or right after a ";", left to right, without overlap.
//   not found                -> the entry is appended
//   found, not at the end    -> everything through its last occurrence is dropped, then
//                               the entry is appended       (A B C, file A -> B C A)
//   at the end, once         -> unchanged
//   at the end, more often   -> everything through the second-to-last occurrence dropped
// Either completes or, on allocation failure, throws with the slot text unchanged.
void file_entry(Text& slot, TextView entry);

class TallyEngine {
 public:
  using TickSource = int32_t (*)();

  // One host call. `record` is the host's call record address, passed on unchanged from
  // the export. Record address 0: nothing is read or written, and the result is -1.
  int32_t evaluate(HostAddress record) noexcept;

  // Grows both slot arrays to s members when they have fewer (s <= 0 grows nothing).
  void ensure_slot(int32_t s);
  // Clears slot s (text empty, stamp 0) when more than lifetime * 1000 ms have passed since
  // its stamp. Elapsed time is the unsigned 32-bit difference now - stamp, so it survives
  // the tick counter passing 2^31 and wrapping. Needs 1 <= s <= slot count, lifetime > 0.
  void expire_slot(int32_t s, int32_t lifetime);
  // Gathering: completes the catalogue when `code` is contained in the pending catalogue,
  // otherwise reads the block's file and appends its line.
  void gather_block(TextView code);
  // Collecting: builds the stock's entry and files it into slot s; renews the stamp.
  void collect_stock(TextView code, int32_t s);
  // Querying: how many entries of slot s name the block (code + ",", case ignored,
  // overlapping, restarting one byte after each hit).
  int32_t query_block(TextView code, int32_t s) const;

  const Text& catalogue() const { return catalogue_; }
  const Text& pending_catalogue() const { return pending_catalogue_; }
  const TextArray& slot_texts() const { return slot_texts_; }
  const IntArray& slot_stamps() const { return slot_stamps_; }

  // Testing hooks; the DLL's export reaches neither.
  void set_tick_source(TickSource source) { tick_source_ = source; }
  void set_run_directory(Text directory);

 private:
  float dispatch(const Text& code, int32_t slot, int32_t mode, int32_t lifetime);
  // The halves of collect_stock and query_block: what allocates, and what cannot fail.
  void file_built_entry(int32_t s, Text& entry);
  int32_t count_slot_entries(int32_t s, TextView needle) const;
  const Text& block_directory();

  // The engine globals: the module's only memory, from load to unload.
  Text catalogue_;          // empty while gathering; then a copy of the pending catalogue
  Text pending_catalogue_;  // catalogue lines gathered so far
  TextArray slot_texts_;    // slot k: its entries
  IntArray slot_stamps_;    // slot k: tick of its last filing, 0 when never or cleared

  // Beside the globals: where block files are read from, and the clock.
  Text block_directory_;  // run directory + "\data\b$\Block\", computed once
  TickSource tick_source_ = nullptr;  // nullptr: the system's tick counter
};

}  // namespace varnel
