// engine_model.h — the tally engine written out literally, step by step, as the oracle that
// the real engine is compared with (tests/engine_differential_test.cpp, fuzz/engine_fuzz.cpp).
//
// Where the engine works on views and reused buffers, the model materialises every
// intermediate value the rules name: the catalogue split into a real array of pieces, the
// first piece removed, text_between per piece; the slot text split at the whole entry by a
// literal scan. It is built only from the toolkit's public operations (which are proven
// separately against a literal text model), never from the engine's own helpers or the
// search kernel, so a fault in the engine's fast paths cannot hide in the oracle too.
//
// The model reads no memory, files or clocks: a call is given as plain values, as the host
// record would deliver them through the view, and the block files as a map.
//
//   EngineModel model;
//   ModelCall call;
//   call.code = "993001";
//   call.bar_count = 3;
//   ModelOutcome out = model.evaluate(call, files);   // out.returned == 2, out.value == 0.0
//
// Behaviours where the host's input would otherwise go wrong, as the engine chose them:
//   - record address 0: nothing read or written, returns -1;
//   - bar count below 1, or result buffer address 0: the work is done, nothing written;
//   - slot number below 1 once the catalogue is complete: nothing grown, expired, filed or
//     read, the call writes 0.0;
//   - parameter 1 as a series: its element at the last bar, position n - start; a position
//     outside 1 .. n - start gives 0.0;
//   - expiry takes the elapsed time as the unsigned 32-bit difference now - stamp;
//   - a block code holding "\", "/", ":" or a byte below 0x20 is never opened: its members
//     are empty, as for a missing file;
//   - filing looks for the entry only as a whole entry: at the start of the slot text or
//     right after a ";".
// Allocation failure has no counterpart here.
//
// The two slot arrays are written as their member count and the members that are not
// empty (a text) or not 0 (a stamp): a member missing from the map is the empty text, or
// 0. It is the same array, only stored so that slot numbers near 2^24 cost the model
// nothing either.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "engine/engine_state.h"
#include "text/text_toolkit.h"

namespace varnel::model {

// Block files by block code: the file's bytes; a code that is not a key has no file.
using BlockFiles = std::map<Text, ByteString>;

// One host call as the view would read it.
struct ModelCall {
  bool record_present = true;  // false: record address 0
  Text code;                   // the security code; "" also for code address 0
  int32_t bar_count = 1;

  // Parameter 1: absent (address 0), a single value, or a series (param1_start >= 0).
  bool param1_present = false;
  int32_t param1_start = -1;
  float param1_value = 0.0f;  // the single value
  // The series element with this 0-based index; consulted only for a valid position.
  std::function<float(int64_t)> param1_element;

  std::optional<float> param2;  // absent: address 0
  std::optional<float> param3;

  bool result_buffer_present = true;  // false: result buffer address 0
  int32_t now = 0;                    // the tick counter during the call
};

struct ModelOutcome {
  int32_t returned = 0;
  bool written = false;     // whether the call writes its one value
  int32_t result_index = 0; // where, when written
  float value = 0.0f;       // what, when written
};

class EngineModel {
 public:
  ModelOutcome evaluate(const ModelCall& call, const BlockFiles& files);

  const Text& catalogue() const { return catalogue_; }
  const Text& pending_catalogue() const { return pending_catalogue_; }
  // The member count of both slot arrays, and member s (1 <= s <= count) of each.
  int32_t slot_count() const { return slot_count_; }
  Text slot_text(int32_t s) const;
  int32_t slot_stamp(int32_t s) const;
  EngineState state() const;

 private:
  float parameter_1(const ModelCall& call) const;
  void ensure_slot(int32_t s);
  void expire_slot(int32_t s, int32_t lifetime, int32_t now);
  void gather_block(const Text& code, const BlockFiles& files);
  void collect_stock(const Text& code, int32_t s, int32_t now);
  int32_t query_block(const Text& code, int32_t s) const;

  // Member s of slot_texts and of slot_stamps, to be assigned.
  Text& text_member(int32_t s);
  int32_t& stamp_member(int32_t s);
  // Keeps the maps free of empty members, so that states compare as values.
  void tidy(int32_t s);

  Text catalogue_;
  Text pending_catalogue_;
  int32_t slot_count_ = 0;                  // of slot_texts and slot_stamps
  std::map<int32_t, Text> slot_texts_;      // members other than the empty text
  std::map<int32_t, int32_t> slot_stamps_;  // members other than 0
};

// The slot text split at every whole occurrence of `entry`: one found at the start of the
// text or right after a ";", scanning by characters as split_text does, left to right,
// without overlap. Empty pieces are kept except after the last occurrence.
//   ("A;B;A;C;", "A;") -> "", "B;", "C;"     ("RQZ;", "QZ;") -> "RQZ;"
TextArray split_at_whole_entry(TextView slot, TextView entry);

}  // namespace varnel::model
