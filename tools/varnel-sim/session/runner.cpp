/*
 * Drives one plug-in through a session: load, gather while the block files are read, then collect,
 * query and look up. The phases all go through call(), which keeps the progress record current and
 * words the failure; a false return ends the phase and passes up to the caller. gather_while() has
 * to come before run(), which starts its count as if gathering were done. collect() leaves a tick
 * per slot in last_filed_ms_, and query() reads it to tell which slots have outlived their
 * lifetime. Tallies pile up in answers_.
 */
#include "session/runner.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <set>

#include "common/text.h"

namespace varnel_sim {

bool SessionRunner::load(const std::string& path, int& exit_code, std::string& error) {
  plugin_ = Timings::timed(timings_.loading, [&] { return host_.load_plugin(path, exit_code, error); });
  return plugin_ != nullptr;
}

void SessionRunner::unload() {
  // Inside the clock because destroying the plug-in counts as loading time. call() dereferences
  // plugin_ unchecked, so no phase may run after this.
  Timings::timed(timings_.loading, [&] { plugin_.reset(); });
}

bool SessionRunner::call(const char* phase, const std::string& code, int32_t slot, float mode, int32_t lifetime,
                         float& result, std::string& error, int32_t thread) {
  progress_.phase = phase;
  progress_.security = code.c_str();
  progress_.thread_security[thread] = code.c_str();
  progress_.call_started_ms[thread] = host_.tick_ms();
  // Raised last, after the code and start tick that describe this thread's call.
  progress_.in_call[thread] = true;
  std::string fault;
  const auto one_call = [&] { return plugin_->call(code, slot, mode, lifetime, result, fault); };
  const bool ok = mode_.timed ? Timings::timed(timings_.calling, one_call) : one_call();
  progress_.in_call[thread] = false;
  if (mode_.counted) ++progress_.calls_done;
  if (!ok) error = "the plug-in " + fault + " (" + phase + ", security " + quote_code(code) + ")";
  return ok;
}

// The block list, then its first code again, which completes the catalogue; in the first
// slot that the stock lists name.
bool SessionRunner::gather(const std::vector<std::string>& codes, std::string& error) {
  // With --stock views, or with no stock lists, the general slot is used; the emptiness test also
  // guards front().
  const int32_t slot = as_passed(o_.stock_views.empty() && !o_.stock_lists.empty() ? o_.stock_lists.front().slot : o_.slot);
  float ignored = 0;
  for (const std::string& code : codes) {
    if (!call("gathering", code, slot, 1.0f, o_.lifetime, ignored, error)) return false;
  }
  // Needs at least one code. Three codes make four calls, the size() + 1 that run() counts as
  // done.
  return call("gathering", codes.front(), slot, 1.0f, o_.lifetime, ignored, error);
}

bool SessionRunner::gather_while(const std::vector<std::string>& codes, const std::function<void()>& read_files,
                                 std::string& error) {
  progress_.phase = "reading block files";
  progress_.unit = "files";
  progress_.calls_total = static_cast<uint32_t>(codes.size());
  const PhaseMode files_counted(mode_, {false, true});
  bool gathered = false, out_of_memory = false;
  // Both clocks are running totals, so only their growth from here belongs to this phase.
  const Timings::Clock::duration reading_before = timings_.reading, calling_before = timings_.calling;
  const Timings::Clock::time_point started = Timings::Clock::now();
  // Each thread adds to its own clock: the files' reading, or the calls.
  host_.run_threads(2, [&](int32_t t) {
    try {
      if (t == 0) {
        Timings::timed(timings_.reading, read_files);
      } else {
        gathered = gather(codes, error);
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  });
  const Timings::Clock::duration both = (timings_.reading - reading_before) + (timings_.calling - calling_before);
  // Reading 5 s and calls 4 s within 6 s of wall time give 9 - 6 = 3 s side by side. Thread
  // start-up can make the wall time exceed the sum, hence the floor at zero.
  timings_.at_once = std::max(Timings::Clock::duration::zero(), both - (Timings::Clock::now() - started));
  if (out_of_memory) throw std::bad_alloc();
  return gathered;
}

// One collect pass over `codes` into `slot`. With --threads N, N threads call at once,
// each taking the next code not yet filed, as a host that runs its formula on several
// threads does; the pass is over when every thread's last call has returned.
bool SessionRunner::collect_pass(const std::vector<std::string>& codes, int32_t slot, std::string& error) {
  float ignored = 0;
  if (o_.threads <= 1) {
    for (const std::string& code : codes) {
      if (!call("collecting", code, slot, 0.0f, o_.lifetime, ignored, error)) return false;
    }
    return true;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false}, out_of_memory{false};
  std::string first_error;  // written only by the thread that set `failed`
  // Untimed calls keep the threads from adding to the one plain calling total at once; four
  // overlapping 1 s calls would also count as 4 s instead of about 1 s.
  const PhaseMode timed_whole(mode_, {true, false});
  Timings::timed(timings_.calling, [&] {
    host_.run_threads(o_.threads, [&](int32_t t) {
      try {
        float result = 0;
        std::string e;
        // The shared counter hands out each index once: with 3 codes and 2 threads, 0, 1 and 2 are
        // called, and 3 and 4 end the loops. After a failure, calls under way finish but no new
        // one starts.
        for (size_t i = next++; i < codes.size() && !failed; i = next++) {
          if (!call("collecting", codes[i], slot, 0.0f, o_.lifetime, result, e, t)) {
            // exchange() returns false to one thread only, so a later failure cannot overwrite the
            // message.
            if (!failed.exchange(true)) first_error = e;
            return;
          }
        }
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
        failed = true;
      }
    });
  });
  // Tested before `failed`, which running out of memory also sets, without a message.
  if (out_of_memory) throw std::bad_alloc();
  if (failed) error = first_error;
  return !failed;
}

bool SessionRunner::collect(const std::vector<SlotLists>& slots, std::string& error) {
  progress_.passes = o_.passes;
  for (const SlotLists& s : slots) {
    for (const CodeList* list : s.lists) {
      for (int32_t pass = 1; pass <= o_.passes; ++pass) {
        progress_.pass = pass;
        if (!collect_pass(list->codes, s.slot, error)) return false;
        // Each non-empty pass overwrites the tick, so the last one stands. A slot with only empty
        // lists gets none, and query() never reports it expired.
        if (!list->codes.empty()) last_filed_ms_[s.slot] = host_.tick_ms();
      }
    }
  }
  progress_.passes = 0;
  return true;
}

bool SessionRunner::query(const std::vector<std::string>& codes, const std::vector<SlotLists>& slots, std::string& error) {
  for (const SlotLists& s : slots) {
    answers_.slots.push_back(s.slot);
    // The plug-in clears a slot filed longer than its lifetime ago when a call reaches it.
    const auto filed = last_filed_ms_.find(s.slot);
    if (o_.lifetime > 0 && s.slot > 0 && filed != last_filed_ms_.end()) {
      // Unsigned subtraction survives a tick wrap: filed at 4294967290 and now 10 gives 16 ms.
      const uint32_t idle = host_.tick_ms() - filed->second;
      // Strictly longer: with a lifetime of 60, an idle time of 60000 ms is not expired and 60001
      // is.
      if (idle > static_cast<uint32_t>(o_.lifetime) * 1000u) answers_.expired.push_back({s.slot, idle});
    }
    std::vector<float>& tallies = answers_.tallies.emplace_back();
    for (const std::string& code : codes) {
      float tally = 0;
      if (!call("querying", code, s.slot, 1.0f, o_.lifetime, tally, error)) return false;
      tallies.push_back(tally);
    }
  }
  return true;
}

// --stock: each code alone in a slot no list uses, then every block queried there.
bool SessionRunner::look_up(const std::vector<std::string>& codes, const std::vector<SlotLists>& slots,
                            std::string& error) {
  std::set<int32_t> used;
  for (const SlotLists& s : slots) used.insert(s.slot);
  int32_t spare = 1;
  float ignored = 0;
  for (const std::string& stock : o_.stock_views) {
    while (used.count(spare) > 0) ++spare;
    // Marked used so the next view gets its own slot: with lists in 1, 2 and 5, three views take
    // 3, 4 and 6.
    used.insert(spare);
    if (!call("looking up", stock, spare, 0.0f, 0, ignored, error)) return false;
    std::vector<float>& tallies = answers_.lookups.emplace_back();
    for (const std::string& code : codes) {
      float tally = 0;
      if (!call("looking up", code, spare, 1.0f, 0, tally, error)) return false;
      tallies.push_back(tally);
    }
  }
  return true;
}

bool SessionRunner::run(const std::vector<std::string>& codes, const std::vector<SlotLists>& slots, std::string& error) {
  // Must match the calls the phases make. Ten codes, two slots, lists of 4 and 6 codes, three
  // passes and one --stock give 11 + 20 + 30 + 11 = 72.
  uint32_t total = static_cast<uint32_t>(codes.size() + 1 + codes.size() * slots.size());
  for (const SlotLists& s : slots) {
    for (const CodeList* l : s.lists) total += static_cast<uint32_t>(l->codes.size() * o_.passes);
  }
  total += static_cast<uint32_t>(o_.stock_views.size() * (codes.size() + 1));
  progress_.unit = "calls";
  progress_.calls_done = static_cast<uint32_t>(codes.size() + 1);  // gathering is done
  progress_.calls_total = total;
  if (!collect(slots, error)) return false;
  // Lets the filings age before the queries; without slots there is nothing to age.
  if (o_.pause_ms > 0 && !slots.empty()) host_.sleep_ms(o_.pause_ms);
  return query(codes, slots, error) && look_up(codes, slots, error);
}

}  // namespace varnel_sim
