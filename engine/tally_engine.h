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
//
// The catalogue (catalogue.h) and the slots (slot.h) answer from indexes where those are
// exact and by the literal scans otherwise; EnginePaths::scan_only makes every answer a
// scan, for tests that hold both against the literal model.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/block_code.h"
#include "engine/catalogue.h"
#include "engine/engine_paths.h"
#include "engine/engine_state.h"
#include "engine/slot.h"
#include "engine/slot_store.h"
#include "host/call_record_view.h"
#include "text/text_toolkit.h"

namespace varnel {

class TallyEngine {
 public:
  using TickSource = int32_t (*)();

  explicit TallyEngine(EnginePaths paths = EnginePaths::indexed) : paths_(paths), catalogue_(paths) {}
  // The indexes point into the engine's own texts: an engine is never copied.
  TallyEngine(const TallyEngine&) = delete;
  TallyEngine& operator=(const TallyEngine&) = delete;

  // One host call. `record` is the host's call record address, passed on unchanged from
  // the export. Record address 0: nothing is read or written, and the result is -1.
  int32_t evaluate(HostAddress record) noexcept;

  // The call's work once its parameters are read: the count to write at the last bar (0
  // for every call but a query). Either completes or throws std::bad_alloc with the state
  // as it was.
  int32_t dispatch(TextView code, int32_t slot, int32_t mode, int32_t lifetime);

  // The state, as values.
  TextView catalogue() const { return catalogue_.text(); }
  TextView pending_catalogue() const { return catalogue_.pending(); }
  int32_t slot_count() const { return slots_.count(); }
  // Slot s: its text (built for the asking) and the tick of its last filing, 0 when never
  // filed or cleared; "" and 0 for any slot number that holds nothing.
  Text slot_text(int32_t s) const;
  int32_t slot_stamp(int32_t s) const;
  EngineState state() const;

  // Whether the catalogue answers from its run index (false while gathering, on the
  // scan-only paths, and when the index could not be built).
  bool catalogue_indexed() const { return catalogue_.indexed(); }
  // What the run index's build gave (not_tried until the catalogue completes).
  IndexBuild catalogue_index_build() const { return catalogue_.index_build(); }
  // How many answers each scan gave over the engine's life (scan_counts.h).
  ScanCounts scan_counts() const;
  // Bytes held, capacity included: the catalogue with its indexes and entries, and the
  // slots. What tests compare, never what the export reports.
  size_t memory() const;
  const EntryTable& entries() const { return catalogue_.entries(); }

  // Testing hooks; the DLL's export reaches none of them.
  void set_tick_source(TickSource source) { tick_source_ = source; }
  void set_run_directory(Text directory);
  // The bytes of entries no slot holds that are kept at least (EntryTable::kIdleBytes).
  void set_idle_entry_bytes(size_t bytes) { catalogue_.entries().set_idle_floor(bytes); }
  // The run index's budget in bytes (Catalogue::index_budget), before the catalogue
  // completes.
  void set_index_budget(size_t bytes) { catalogue_.set_index_budget(bytes); }

 private:
  int32_t now() const;
  // Whether a slot with this stamp is past `lifetime` seconds at `now`; lifetime > 0.
  static bool stale(int32_t stamp, int32_t lifetime, int32_t now);
  // Slot numbers up to s exist from now on; slot s is cleared when stale. Cannot fail.
  void reach_slot(int32_t s, int32_t lifetime, int32_t now) noexcept;
  void gather_block(TextView code);
  void collect_stock(TextView code, int32_t s, int32_t lifetime);
  int32_t query_block(TextView code, int32_t s, int32_t lifetime);
  const Text& block_directory();

  const EnginePaths paths_;
  // The engine globals: the module's only memory, from load to unload.
  Catalogue catalogue_;
  SlotStore slots_;
  ScanCounts slot_scans_;  // the slots' scans, kept here so that a slot freed keeps its count

  // Beside the globals: where block files are read from, and the clock.
  Text block_directory_;  // run directory + "\data\b$\Block\", computed once
  TickSource tick_source_ = nullptr;  // nullptr: the system's tick counter
};

}  // namespace varnel
