#include "app.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <map>
#include <new>
#include <set>

#include <nlohmann/json.hpp>

#include "html_report.h"
#include "market.h"
#include "plugin_version.h"
#include "report.h"
#include "stats.h"

namespace varnel_sim {

std::string format_progress(const Progress& p) {
  std::string out = p.phase.load();
  if (p.passes.load() > 1) out += ": pass " + std::to_string(p.pass.load()) + " of " + std::to_string(p.passes.load());
  out += (p.passes.load() > 1 ? ", " : ": ") + std::to_string(p.calls_done.load()) + " of " +
         std::to_string(p.calls_total.load()) + " " + p.unit.load();
  return out;
}

int64_t Host::unix_time() {
  const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
  if (fixed != nullptr && *fixed != '\0') {
    char* end = nullptr;
    const long long seconds = std::strtoll(fixed, &end, 10);
    if (*end == '\0' && seconds >= 0) return seconds;
  }
  return static_cast<int64_t>(std::time(nullptr));
}

namespace {

using nlohmann::json;

// A slot and the lists collected into it, in the order given.
struct SlotLists {
  int32_t slot;
  std::vector<const CodeList*> lists;
};

// "a, b, c, d, e, ..." — the first few of many items.
std::string first_items(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < kFirstLines; ++i) out += (i > 0 ? ", " : "") + items[i];
  if (items.size() > kFirstLines) out += ", ...";
  return out;
}

// "\"993004\", \"993011\", ..." — the first few of many codes, quoted.
std::string first_names(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (size_t i = 0; i < names.size() && i <= kFirstLines; ++i) quoted.push_back(quote_code(names[i]));
  return first_items(quoted);
}

// A tally as JSON: a whole number as an integer, as the table shows it; anything else a
// plug-in might write as it is.
json tally_json(float value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15f) return static_cast<int64_t>(value);
  return value;
}

std::string count_of(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The plug-in reads block files from this folder only, so --blocks cannot stand in for it.
const char* const kBlockFolderHint =
    " (the plug-in reads block files only from data\\b$\\Block beside the program that loads it)";

// A code the plug-in would never put into a path: it treats the block as one without a file.
bool unsafe_in_path(const std::string& code) {
  return std::any_of(code.begin(), code.end(), [](char c) {
    return c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20;
  });
}

class Tool {
 public:
  Tool(const Options& options, Host& host) : o_(options), host_(host) {}

  int run() {
    const Clock::time_point started = Clock::now();
    const std::string folder = host_.own_folder();
    block_folder_ = folder + "\\data\\b$\\Block";
    const std::string plugin_path = folder + "\\Varnel1.dll";
    std::string plugin_bytes, reason;
    if (host_.read(plugin_path, plugin_bytes, reason) == FileState::kRead) plugin_version_ = file_version_of(plugin_bytes);
    if (int rc = refuse_output(folder); rc >= 0) return rc;
    if (int rc = read_blocks(); rc >= 0) return rc;
    host_.session_started(progress_);
    struct Ended {
      Host& host;
      ~Ended() { host.session_ended(); }
    } ended{host_};
    if (o_.check) {
      read_block_files();
      progress_.phase = "checking the block files";
      gathering_ = simulate_gathering(blocks_);
      // Stock lists, when given or beside the simulator, let --check compare their spelling.
      std::string ignored, reason;
      if (!o_.stock_lists.empty() || host_.read(folder + "\\stocks.txt", ignored, reason) == FileState::kRead) {
        if (int rc = read_stock_lists(folder); rc >= 0) return rc;
      }
      return with_timings(check(), started);
    }
    // The plug-in gathers while the simulator reads the same block files: under Wine the
    // two readings overlap in part (in all 2,141 -> 1,761 ms at 3,000 blocks). What either
    // finds is said in the order of a run that read first, then loaded and gathered.
    int rc = kExitDone;
    std::string error;
    Clock::time_point t = Clock::now();
    plugin_ = host_.load_plugin(plugin_path, rc, error);
    loading_ += Clock::now() - t;
    bool ran = plugin_ != nullptr ? read_while_gathering(error) : (read_block_files(), true);
    progress_.phase = "checking the block files";
    gathering_ = simulate_gathering(blocks_);
    if (o_.stock_views.empty()) {
      if (int rc = read_stock_lists(folder); rc >= 0) return rc;
    }
    if (plugin_ == nullptr) return fail(rc, error);
    ran = ran && run_session(error);
    progress_.phase = "checking the tallies";
    t = Clock::now();
    plugin_.reset();
    loading_ += Clock::now() - t;
    if (!ran) return fail(kExitContract, error);
    if (int rc = judge_reach(); rc >= 0) return rc;
    session_warnings();
    if (o_.stock_views.empty()) add_block_stats();
    if (!o_.html.empty()) {
      std::string reason;
      if (!host_.write_report(o_.html, html_report(), reason)) {
        return fail(kExitInput, "cannot write the HTML report to " + o_.html + ": " + reason);
      }
    }
    return with_timings(finish(report()), started);
  }

 private:
  using Clock = std::chrono::steady_clock;

  // --timings: the run's time, split into what the simulator waited for (the block files,
  // the plug-in) and its own work (lists, checks, the report).
  int with_timings(int exit_code, Clock::time_point started) {
    if (!o_.timings) return exit_code;
    const auto ms = [](Clock::duration d) {
      return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
    };
    const Clock::duration all = Clock::now() - started;
    host_.error_line("varnel-sim: timings: " + count_of(blocks_.size(), "block file", "block files") + " read in " +
                     ms(reading_) + (at_once_ > Clock::duration::zero() ? " (" + ms(at_once_) + " of it while the plug-in gathered)" : "") + "; " + count_of(progress_.calls_done.load(), "plug-in call", "plug-in calls") +
                     " in " + ms(calling_) + ", loading and unloading " + ms(loading_) + "; the simulator's own work " +
                     ms(all - reading_ - calling_ - loading_ + at_once_) + "; " + ms(all) + " in all");
    return exit_code;
  }

  // --output and --html must never overwrite what the run reads: a list, the plug-in, or a
  // folder.
  int refuse_output(const std::string& folder) {
    std::vector<std::string> inputs{folder + "\\Varnel1.dll"};
    if (!o_.blocks_file.empty() && o_.blocks_file != "-") inputs.push_back(o_.blocks_file);
    for (const StockListArg& list : o_.stock_lists) {
      if (list.path != "-") inputs.push_back(list.path);
    }
    if (o_.stock_lists.empty() && o_.stock_views.empty() && !o_.check) inputs.push_back(folder + "\\stocks.txt");
    for (const auto& [option, path] : {std::pair<const char*, const std::string&>{"--output", o_.output},
                                       std::pair<const char*, const std::string&>{"--html", o_.html}}) {
      if (path.empty()) continue;
      if (host_.is_folder(path)) return fail(kExitUsage, std::string(option) + " " + path + " is a folder; name a file");
      const std::string target = host_.file_identity(path);
      if (target.empty()) continue;
      for (const std::string& input : inputs) {
        if (host_.file_identity(input) == target) {
          return fail(kExitUsage, std::string(option) + " " + path + " is " + input + ", which this run reads; name another file");
        }
      }
    }
    return -1;
  }

  int fail(int code, const std::string& message) {
    host_.error_line("varnel-sim: " + message);
    return code;
  }

  void warn(const std::string& message) {
    warnings_.push_back(message);
    if (!o_.quiet) host_.error_line("varnel-sim: warning: " + message);
  }

  void note_list(const CodeList& list) {
    const std::string summary = summarize_code_list(list, host_.code_page());
    if (summary.empty()) return;
    if (list.has_warnings()) {
      warn(summary);
    } else if (!o_.quiet) {
      host_.error_line("varnel-sim: note: " + summary);
    }
  }

  // Reads the list at `path` ("-": standard input); -1 when read, else the exit code.
  int read_list(const std::string& path, const char* what, CodeList& list) {
    std::string bytes, reason;
    list.source = path == "-" ? "standard input" : path;
    if (path == "-") {
      if (!host_.read_stdin(bytes, reason)) return fail(kExitInput, "cannot read the " + std::string(what) + " from standard input: " + reason);
    } else {
      const FileState state = host_.read(path, bytes, reason);
      if (state == FileState::kMissing) return fail(kExitInput, "cannot read the " + std::string(what) + " " + path + ": no such file");
      if (state == FileState::kUnreadable) return fail(kExitInput, "cannot read the " + std::string(what) + " " + path + ": " + reason);
    }
    decode_code_list(bytes, host_.code_page(), list);
    return -1;
  }

  int read_blocks() {
    if (o_.blocks_file.empty()) {
      std::vector<std::string> names;
      std::string reason;
      if (!host_.list_block_folder(block_folder_, names, reason)) {
        return fail(kExitInput, "cannot list the Block folder " + block_folder_ + ": " + reason +
                                    kBlockFolderHint);
      }
      std::sort(names.begin(), names.end());
      block_list_.source = block_folder_;
      for (const std::string& name : names) {
        if (is_block_code(name)) {
          block_list_.codes.push_back(name);
        } else {
          folder_findings_.push_back({name + ".blk", "not-993",
                                      "the file name does not begin with 993: the host never asks for it as a block"});
        }
      }
      if (block_list_.codes.empty()) {
        return fail(kExitInput, "no block files (993*.blk) in " + block_folder_ +
                                    kBlockFolderHint);
      }
      return -1;
    }
    if (int rc = read_list(o_.blocks_file, "block list", block_list_); rc >= 0) return rc;
    keep_block_codes(block_list_);
    note_list(block_list_);
    if (block_list_.codes.empty()) return fail(kExitInput, "no block codes (codes beginning with 993) in " + block_list_.source);
    return -1;
  }

  void read_block_files() {
    if (counting_calls_) {
      progress_.phase = "reading block files";
      progress_.unit = "files";
      progress_.calls_total = static_cast<uint32_t>(block_list_.codes.size());
    }
    const Clock::time_point started = Clock::now();
    for (const std::string& code : block_list_.codes) {
      ++progress_.calls_done;
      BlockFile file;
      file.code = code;
      if (!unsafe_in_path(code)) {
        const FileState state = host_.read(block_folder_ + "\\" + code + ".blk", file.bytes, file.reason);
        file.state = state == FileState::kRead       ? BlockFile::State::kRead
                     : state == FileState::kMissing ? BlockFile::State::kMissing
                                                    : BlockFile::State::kUnreadable;
      }
      blocks_.push_back(std::move(file));
    }
    reading_ += Clock::now() - started;
  }

  // Reads the block files on one thread while the plug-in gathers on another; the progress
  // line counts the files, and a call that crashes or hangs is named as gathering. False,
  // with `error`, when a gathering call broke the contract.
  bool read_while_gathering(std::string& error) {
    progress_.phase = "reading block files";
    progress_.unit = "files";
    progress_.calls_total = static_cast<uint32_t>(block_list_.codes.size());
    counting_calls_ = false;
    bool gathered = false, out_of_memory = false;
    const Clock::duration reading_before = reading_, calling_before = calling_;
    const Clock::time_point started = Clock::now();
    host_.run_threads(2, [&](int32_t t) {
      try {
        if (t == 0) {
          read_block_files();
        } else {
          gathered = gather(error);
        }
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
    });
    const Clock::duration both = (reading_ - reading_before) + (calling_ - calling_before);
    at_once_ = std::max(Clock::duration::zero(), both - (Clock::now() - started));
    counting_calls_ = true;
    if (out_of_memory) throw std::bad_alloc();
    return gathered;
  }

  // Gathering: the block list, then its first code again, which completes the catalogue;
  // in the first slot that the stock lists name.
  bool gather(std::string& error) {
    const std::vector<std::string>& codes = block_list_.codes;
    const int32_t first_slot = o_.stock_views.empty() && !o_.stock_lists.empty() ? o_.stock_lists.front().slot : o_.slot;
    float ignored = 0;
    for (const std::string& code : codes) {
      if (!call("gathering", code, first_slot, 1.0f, o_.lifetime, ignored, error)) return false;
    }
    return call("gathering", codes.front(), first_slot, 1.0f, o_.lifetime, ignored, error);
  }

  int read_stock_lists(const std::string& folder) {
    std::vector<StockListArg> args = o_.stock_lists;
    if (args.empty()) args.push_back({folder + "\\stocks.txt", o_.slot});
    stock_lists_.resize(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      if (int rc = read_list(args[i].path, "stock list", stock_lists_[i]); rc >= 0) return rc;
      drop_header(stock_lists_[i], [&](const std::string& code) {
        return find_unlisted_stocks(gathering_.catalogue, {code}).codes.empty();
      });
      note_list(stock_lists_[i]);
      auto it = std::find_if(slots_.begin(), slots_.end(), [&](const SlotLists& s) { return s.slot == args[i].slot; });
      if (it == slots_.end()) it = slots_.insert(slots_.end(), SlotLists{args[i].slot, {}});
      it->lists.push_back(&stock_lists_[i]);
    }
    return -1;
  }

  // Every finding about the block files, as --check reports them.
  std::vector<Finding> block_findings() const {
    std::vector<Finding> findings = folder_findings_;
    for (const BlockFile& b : blocks_) {
      if (b.state == BlockFile::State::kMissing) findings.push_back({b.code, "missing", "the block file does not exist: the block tallies 0"});
      if (b.state == BlockFile::State::kUnreadable) findings.push_back({b.code, "unreadable", "the block file cannot be read (" + b.reason + "): the block tallies 0"});
      if (std::any_of(b.code.begin(), b.code.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        findings.push_back({b.code, "high-bytes", "the block code has bytes 0x80-0xFF: two-byte characters can hide the \",\" after it"});
      }
      for (Finding& f : check_block_file(b)) findings.push_back(std::move(f));
    }
    for (Finding& f : gathering_findings(gathering_, blocks_)) findings.push_back(std::move(f));
    for (const CaseVariant& v : find_member_case_variants(blocks_)) {
      findings.push_back({v.block, "case", "member " + quote_code(v.member) + " differs from " + v.code +
                                               " only in letter case: the plug-in counts them as two stocks"});
    }
    std::vector<std::string> stocks;
    for (const CodeList& list : stock_lists_) stocks.insert(stocks.end(), list.codes.begin(), list.codes.end());
    for (const CaseVariant& v : find_case_variants(blocks_, blocks_.size(), stocks)) {
      findings.push_back({v.block, "case", "member " + quote_code(v.member) + " differs from the listed stock " +
                                               quote_code(v.code) + " only in letter case: the block does not count it"});
    }
    return findings;
  }

  // --check: no session; every finding about the block files.
  int check() {
    const std::vector<Finding> findings = block_findings();
    if (!findings.empty()) warnings_.push_back(count_of(findings.size(), "finding", "findings"));
    size_t read = 0;
    for (const BlockFile& b : blocks_) read += b.state == BlockFile::State::kRead ? 1 : 0;
    std::string text;
    if (o_.format == Format::kCsv) {
      text = format_check_csv(findings);
    } else if (o_.format == Format::kJson) {
      json doc = header();
      doc["findings"] = json::array();
      for (const Finding& f : findings) doc["findings"].push_back({{"block", utf8(f.block)}, {"finding", f.kind}, {"detail", utf8(f.detail)}});
      text = doc.dump(2) + "\n";
    } else {
      text = format_check_text(findings, read);
    }
    return finish(text);
  }

  // One call, with the progress and the watchdog's view kept up to date.
  bool call(const char* phase, const std::string& code, int32_t slot, float mode, int32_t lifetime, float& result,
            std::string& error, int32_t thread = 0) {
    progress_.phase = phase;
    progress_.security = code.c_str();
    progress_.thread_security[thread] = code.c_str();
    progress_.call_started_ms[thread] = host_.tick_ms();
    progress_.in_call[thread] = true;
    std::string fault;
    const Clock::time_point started = Clock::now();
    const bool ok = plugin_->call(code, slot, mode, lifetime, result, fault);
    calling_ += Clock::now() - started;
    progress_.in_call[thread] = false;
    if (counting_calls_) ++progress_.calls_done;
    if (!ok) error = "the plug-in " + fault + " (" + phase + ", security " + quote_code(code) + ")";
    return ok;
  }

  // One collect pass over `codes` into `slot`. With --threads N, N threads call at once,
  // each taking the next code not yet filed, as a host that runs its formula on several
  // threads does; the pass is over when every thread's last call has returned.
  bool collect_pass(const std::vector<std::string>& codes, int32_t slot, std::string& error) {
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
    host_.run_threads(o_.threads, [&](int32_t t) {
      try {
        float result = 0;
        std::string e;
        for (size_t i = next++; i < codes.size() && !failed; i = next++) {
          if (!call("collecting", codes[i], slot, 0.0f, o_.lifetime, result, e, t)) {
            if (!failed.exchange(true)) first_error = e;
            return;
          }
        }
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
        failed = true;
      }
    });
    if (out_of_memory) throw std::bad_alloc();
    if (failed) error = first_error;
    return !failed;
  }

  bool run_session(std::string& error) {
    const std::vector<std::string>& codes = block_list_.codes;
    uint32_t total = static_cast<uint32_t>(codes.size() + 1 + codes.size() * slots_.size());
    for (const SlotLists& s : slots_) {
      for (const CodeList* l : s.lists) total += static_cast<uint32_t>(l->codes.size() * o_.passes);
    }
    total += static_cast<uint32_t>(o_.stock_views.size() * (codes.size() + 1));
    progress_.unit = "calls";
    progress_.calls_done = static_cast<uint32_t>(codes.size() + 1);  // gathering is done
    progress_.calls_total = total;
    float ignored = 0;

    progress_.passes = o_.passes;
    for (const SlotLists& s : slots_) {
      for (const CodeList* list : s.lists) {
        for (int32_t pass = 1; pass <= o_.passes; ++pass) {
          progress_.pass = pass;
          if (!collect_pass(list->codes, s.slot, error)) return false;
          if (!list->codes.empty()) last_filed_ms_[s.slot] = host_.tick_ms();
        }
      }
    }
    progress_.passes = 0;
    if (o_.pause_ms > 0 && !slots_.empty()) host_.sleep_ms(o_.pause_ms);

    table_.rows.clear();
    for (const std::string& code : codes) table_.rows.push_back({code, {}, 0});
    for (const SlotLists& s : slots_) {
      table_.slots.push_back(s.slot);
      // The plug-in clears a slot filed longer than its lifetime ago when a call reaches it.
      const auto filed = last_filed_ms_.find(s.slot);
      if (o_.lifetime > 0 && filed != last_filed_ms_.end()) {
        const uint32_t idle = host_.tick_ms() - filed->second;
        if (idle > static_cast<uint32_t>(o_.lifetime) * 1000u) expired_.push_back({s.slot, idle});
      }
      for (size_t i = 0; i < codes.size(); ++i) {
        float tally = 0;
        if (!call("querying", codes[i], s.slot, 1.0f, o_.lifetime, tally, error)) return false;
        table_.rows[i].tallies.push_back(tally);
      }
    }

    // --stock: each code alone in a slot no list uses, then every block queried there.
    std::set<int32_t> used;
    for (const SlotLists& s : slots_) used.insert(s.slot);
    int32_t spare = 1;
    for (const std::string& stock : o_.stock_views) {
      while (used.count(spare) > 0) ++spare;
      used.insert(spare);
      if (!call("looking up", stock, spare, 0.0f, 0, ignored, error)) return false;
      for (size_t i = 0; i < codes.size(); ++i) {
        float tally = 0;
        if (!call("looking up", codes[i], spare, 1.0f, 0, tally, error)) return false;
        if (tally > 0) {
          matches_.push_back({stock, codes[i], matching_members(blocks_[i], stock)});
        } else if (i < gathering_.gathered && clean(blocks_[i]) && !matching_members(blocks_[i], stock).empty()) {
          note_unread(codes[i], quote_code(stock) + ", looked up alone");  // see judge_reach
        }
      }
    }
    return true;
  }

  // Whether the plug-in read the block files, from its own answers: after a pass over a
  // list, every stock of it is in the slot (a stock filed again drops only the entries
  // before its own older one), so unless the slot expired, a gathered, well-formed block
  // file that lists one of them makes the block tally at least 1 — or the plug-in never
  // read that file. Such zeros are no tallies: the run ends, naming what about the path
  // may keep the plug-in out.
  // A block file that was read and holds nothing that could explain a zero tally.
  bool clean(const BlockFile& b) const {
    if (b.state != BlockFile::State::kRead) return false;
    const std::vector<Finding> findings = check_block_file(b);
    return std::none_of(findings.begin(), findings.end(),
                        [](const Finding& f) { return f.kind != "duplicate" && f.kind != "eof-mark"; });
  }

  void note_unread(const std::string& block, const std::string& example) {
    if (std::find(unread_.begin(), unread_.end(), block) == unread_.end()) unread_.push_back(block);
    if (unread_example_.empty()) unread_example_ = example;
  }

  int judge_reach() {
    std::vector<std::string>& unread = unread_;
    for (size_t column = 0; column < table_.slots.size(); ++column) {
      const int32_t slot = table_.slots[column];
      const auto s = std::find_if(slots_.begin(), slots_.end(), [&](const SlotLists& l) { return l.slot == slot; });
      if (s == slots_.end() || s->lists.empty() ||
          std::any_of(expired_.begin(), expired_.end(), [&](const auto& e) { return e.first == slot; })) {
        continue;
      }
      const std::vector<std::string>& last_list = s->lists.back()->codes;
      const CodeFinder finder(last_list, false);
      for (size_t i = 0; i < gathering_.gathered && i < blocks_.size(); ++i) {
        const BlockFile& b = blocks_[i];
        // A file's own faults may explain its zero.
        if (table_.rows[i].tallies[column] != 0 || !clean(b)) continue;
        std::vector<bool> found(last_list.size(), false);
        if (!finder.scan(member_text(b.bytes), &found)) continue;
        const size_t k = static_cast<size_t>(std::find(found.begin(), found.end(), true) - found.begin());
        note_unread(b.code, quote_code(last_list[k]) + ", collected into slot " + std::to_string(slot));
      }
    }
    if (unread.empty()) return -1;
    std::string cause;
    for (const std::string& code : unread) {
      cause = host_.path_limit(block_folder_ + "\\" + code + ".blk");
      if (!cause.empty()) break;
    }
    const bool one = unread.size() == 1;
    return fail(kExitInput, "the plug-in cannot have read " + count_of(unread.size(), "block file", "block files") + " (" +
                                first_names(unread) + "): " + (one ? "it lists " : "they list ") + unread_example_ + ", yet " +
                                (one ? "the block tallies" : "the blocks tally") + " 0; " +
                                (cause.empty() ? "the reason is not known (is a file locked by another program?)"
                                               : cause + ". Move the host folder to a shorter path that the system's code "
                                                         "page can spell"));
  }

  void session_warnings() {
    for (const auto& [slot, idle] : expired_) {
      if (!o_.quiet) {
        host_.error_line("varnel-sim: note: slot " + std::to_string(slot) + " expired before it was queried: its last stock was filed " +
                         std::to_string(idle) + " ms earlier, longer than its lifetime of " + count_of(o_.lifetime, "second", "seconds") +
                         ", so the plug-in cleared it and every tally of the slot is 0");
      }
    }
    std::vector<std::string> missing, unreadable, empty, malformed, text;
    for (size_t i = 0; i < blocks_.size(); ++i) {
      const BlockFile& b = blocks_[i];
      if (b.state == BlockFile::State::kMissing) missing.push_back(b.code);
      if (b.state == BlockFile::State::kUnreadable) unreadable.push_back(quote_code(b.code) + " (" + b.reason + ")");
      const std::vector<Finding> findings = check_block_file(b);
      if (!findings.empty() && findings.front().kind == "text") {
        text.push_back(b.code);
        continue;
      }
      // A gathered block's member text is in the catalogue already.
      const bool no_text = i < gathering_.gathered ? gathering_.text_of(i).empty() : member_text(b.bytes).empty();
      if (b.state == BlockFile::State::kRead && no_text) empty.push_back(b.code);
      // A file with no more than its header is said above, as a block without members; an
      // end mark after the members changes nothing.
      if (std::any_of(findings.begin(), findings.end(),
                      [](const Finding& f) { return f.kind != "header-only" && f.kind != "eof-mark"; })) {
        malformed.push_back(b.code);
      }
    }
    if (!missing.empty()) warn(count_of(missing.size(), "block has no file", "blocks have no file") + " in " + block_folder_ + ": " + first_names(missing) + "; such a block tallies 0");
    if (!unreadable.empty()) warn(count_of(unreadable.size(), "block file cannot", "block files cannot") + " be read: " + first_items(unreadable) + "; such a block tallies 0");
    if (!empty.empty()) warn(count_of(empty.size(), "block file lists", "block files list") + " no members: " + first_names(empty));
    if (!text.empty()) {
      warn(count_of(text.size(), "block file is", "block files are") + " text (line ends, no zero bytes), not " +
           (text.size() == 1 ? "a block file" : "block files") + ": " + first_names(text) +
           "; the plug-in finds no member in such a file");
    }
    if (!malformed.empty()) warn(count_of(malformed.size(), "block file looks", "block files look") + " malformed: " + first_names(malformed) + " (run with --check for details)");
    for (const Finding& f : gathering_findings(gathering_, blocks_)) warn(quote_code(f.block) + ": " + f.detail);
    if (!folder_findings_.empty()) {
      std::vector<std::string> names;
      for (const Finding& f : folder_findings_) names.push_back(f.block);
      warn(count_of(names.size(), "file", "files") + " in " + block_folder_ + " " +
           (names.size() == 1 ? "is" : "are") + " named as no block code (no 993 at the start), so the host never asks " +
           "for " + (names.size() == 1 ? "it" : "them") + ": " + first_names(names));
    }

    std::vector<std::string> stocks;
    varnel::TextInterner seen;  // numbers the stocks in the order first met
    for (const CodeList& list : stock_lists_) {
      for (const std::string& code : list.codes) {
        if (seen.intern(code) == stocks.size()) stocks.push_back(code);
      }
    }
    const UnlistedStocks unlisted = market().unlisted(stocks);
    const std::set<std::string> nowhere(unlisted.codes.begin(), unlisted.codes.end());
    for (const CodeList& list : stock_lists_) {
      if (list.codes.empty()) {
        warn(list.source + " gives no stock code: nothing is collected from it");
      } else if (std::all_of(list.codes.begin(), list.codes.end(), [&](const std::string& c) { return nowhere.count(c) > 0; })) {
        warn("no stock of " + list.source + " is listed in any block: each of its stocks tallies 0 everywhere");
      }
    }
    const std::vector<CaseVariant> variants = market().case_variants(blocks_, stocks);
    if (!variants.empty()) {
      std::vector<std::string> items;
      for (const CaseVariant& v : variants) items.push_back(quote_code(v.code) + " as " + quote_code(v.member) + " in " + quote_code(v.block));
      warn(count_of(variants.size(), "member differs", "members differ") + " from a collected stock only in letter case, " +
           "so the blocks that list " + (variants.size() == 1 ? "it" : "them") + " do not count the stock: " + first_items(items));
    }
    if (!unlisted.codes.empty()) {
      std::string message = count_of(unlisted.codes.size(), "stock is", "stocks are") + " listed in no block: " + first_names(unlisted.codes);
      if (unlisted.case_only > 0) {
        message += "; " + std::to_string(unlisted.case_only) + " of them would match if " +
                   (unlisted.case_only == 1 ? "its" : "their") + " letter case differed";
      }
      warn(message);
    }
  }

  // The gathered market, made once for the warnings and the statistics.
  const Market& market() {
    if (market_ == nullptr) market_ = std::make_unique<Market>(blocks_, gathering_);
    return *market_;
  }

  // Each block's size, and per slot its share, lift and p against the market's stocks.
  void add_block_stats() {
    const Market& market = this->market();
    std::vector<int64_t> selected;
    for (const SlotLists& s : slots_) {
      std::vector<std::string> stocks;
      for (const CodeList* l : s.lists) stocks.insert(stocks.end(), l->codes.begin(), l->codes.end());
      selected.push_back(market.selected(stocks));
    }
    add_stats(table_, market.sizes(), market.stocks(), selected);
  }

  std::string html_report() {
    HtmlReport page;
    page.market_folder = host_.own_folder();
    for (const SlotLists& s : slots_) {
      HtmlSlot slot{s.slot, {}};
      for (const CodeList* l : s.lists) slot.lists.push_back({l->source, l->codes.size()});
      page.slots.push_back(slot);
    }
    if (!plugin_version_.empty()) page.plugin_version = plugin_version_;
    page.date = format_utc(host_.unix_time());
    page.table = table_;  // every block, in the order asked for: --top limits only the charts
    rank_and_order(page.table, o_.sort, 0);
    page.bars = o_.top;
    if (o_.diff) {
      page.diff = true;
      page.diff_a = o_.diff_a;
      page.diff_b = o_.diff_b;
      page.diff_rows = diff_rows(page.table, column(o_.diff_a), column(o_.diff_b), 0);
    }
    page.warnings = warnings_;
    page.findings = block_findings();
    return render_html(page, host_.code_page());
  }

  size_t column(int32_t slot) const {
    return static_cast<size_t>(std::find(table_.slots.begin(), table_.slots.end(), slot) - table_.slots.begin());
  }

  std::string utf8(const std::string& ansi) { return host_.code_page().to_utf8(ansi); }

  json header() {
    json doc = {{"version", kVersion},
                {"plugin_version", plugin_version_.empty() ? json(nullptr) : json(plugin_version_)},
                {"blocks", block_list_.codes.size()}};
    doc["slots"] = json::array();
    for (const SlotLists& s : slots_) {
      json lists = json::array();
      for (const CodeList* l : s.lists) lists.push_back({{"list", utf8(l->source)}, {"codes", l->codes.size()}});
      doc["slots"].push_back({{"slot", s.slot}, {"lists", lists}});
    }
    return doc;
  }

  std::string report() {
    if (!o_.stock_views.empty()) {
      if (o_.format == Format::kCsv) return format_stock_csv(matches_);
      if (o_.format == Format::kText) return plugin_version_line(plugin_version_) + format_stock_text(o_.stock_views, matches_);
      json doc = header();
      doc["stocks"] = json::array();
      for (const std::string& stock : o_.stock_views) {
        json blocks = json::array();
        for (const StockMatch& m : matches_) {
          if (m.stock != stock) continue;
          json members = json::array();
          for (const std::string& member : m.members) members.push_back({{"member", utf8(member)}, {"match", match_kind(stock, member)}});
          blocks.push_back({{"block", utf8(m.block)}, {"members", members}});
        }
        doc["stocks"].push_back({{"stock", utf8(stock)}, {"blocks", blocks}});
      }
      return with_warnings(doc);
    }
    rank_and_order(table_, o_.sort, o_.top);
    if (o_.diff) {
      const std::vector<DiffRow> rows = diff_rows(table_, column(o_.diff_a), column(o_.diff_b), 0);
      if (o_.format == Format::kCsv) return format_diff_csv(rows, o_.diff_a, o_.diff_b);
      if (o_.format == Format::kText) return plugin_version_line(plugin_version_) + format_diff_text(rows, o_.diff_a, o_.diff_b);
      json doc = header();
      doc["diff"] = json::array();
      for (const DiffRow& r : rows) doc["diff"].push_back({{"block", utf8(r.block)}, {std::to_string(o_.diff_a), tally_json(r.a)}, {std::to_string(o_.diff_b), tally_json(r.b)}});
      return with_warnings(doc);
    }
    if (o_.format == Format::kCsv) return format_tally_csv(table_, o_.stats);
    if (o_.format == Format::kJson) {
      json doc = header();
      doc["market"] = {{"stocks", table_.market}, {"selected", json::object()}};
      for (size_t i = 0; i < table_.slots.size(); ++i) {
        doc["market"]["selected"][std::to_string(table_.slots[i])] = table_.selected[i];
      }
      doc["tallies"] = json::array();
      for (const BlockRow& r : table_.rows) {
        json by_slot = json::object(), share = json::object(), lift = json::object(), p = json::object(),
             log10_p = json::object();
        for (size_t i = 0; i < table_.slots.size(); ++i) {
          const std::string slot = std::to_string(table_.slots[i]);
          const BlockStats& st = r.stats[i];
          by_slot[slot] = tally_json(r.tallies[i]);
          share[slot] = st.share ? json(*st.share) : json(nullptr);
          lift[slot] = st.lift ? json(*st.lift) : json(nullptr);
          // p underflows a double below 1e-308; its logarithm keeps the digits.
          p[slot] = std::exp(st.log_p);
          log10_p[slot] = std::isinf(st.log_p) ? json(nullptr) : json(st.log_p / std::log(10.0));
        }
        doc["tallies"].push_back({{"rank", r.rank}, {"block", utf8(r.block)}, {"tally", by_slot}, {"size", r.size},
                                  {"share", share}, {"lift", lift}, {"p", p}, {"log10_p", log10_p}});
      }
      return with_warnings(doc);
    }
    std::string lists;
    size_t stocks = 0;
    for (const CodeList& l : stock_lists_) stocks += l.codes.size();
    std::string head = plugin_version_line(plugin_version_) +
                       count_of(block_list_.codes.size(), "block code", "block codes") + ", " +
                       count_of(stocks, "stock code", "stock codes") + ", " +
                       (table_.slots.size() == 1 ? "slot " + std::to_string(table_.slots[0])
                                                 : count_of(table_.slots.size(), "slot", "slots")) +
                       ", " + count_of(o_.passes, "collect pass", "collect passes") +
                       (o_.threads > 1 ? " from " + std::to_string(o_.threads) + " threads" : "") + ", " +
                       count_of(o_.bars, "bar", "bars") + " per call\n" + format_market_line(table_) + "\n";
    return head + format_tally_text(table_);
  }

  std::string with_warnings(json& doc) {
    doc["warnings"] = json::array();
    for (const std::string& w : warnings_) doc["warnings"].push_back(utf8(w));
    return doc.dump(2) + "\n";
  }

  int finish(const std::string& text) {
    std::string reason;
    if (!host_.write_report(o_.output, text, reason)) {
      return fail(kExitInput, "cannot write the report to " + (o_.output.empty() ? std::string("standard output") : o_.output) + ": " + reason);
    }
    return o_.strict && !warnings_.empty() ? kExitWarnings : kExitDone;
  }

  const Options& o_;
  Host& host_;
  std::string block_folder_;
  std::string plugin_version_;  // the file version of the Varnel1.dll beside the simulator
  CodeList block_list_;
  std::vector<Finding> folder_findings_;
  std::vector<BlockFile> blocks_;
  Gathering gathering_;
  std::unique_ptr<Market> market_;  // of gathering_, once made
  std::vector<CodeList> stock_lists_;
  std::vector<SlotLists> slots_;
  std::unique_ptr<Plugin> plugin_;
  Progress progress_;
  TallyTable table_;
  std::vector<StockMatch> matches_;
  std::vector<std::string> warnings_;
  Clock::duration reading_{}, loading_{}, calling_{};
  Clock::duration at_once_{};   // of reading_ and calling_, the time they ran side by side
  bool counting_calls_ = true;  // false while the files are read: the progress counts them
  std::vector<std::string> unread_;  // blocks whose zero tally shows the plug-in never read their file
  std::string unread_example_;       // a stock they list, and how it was collected
  std::map<int32_t, uint32_t> last_filed_ms_;            // slot -> tick of its last filing
  std::vector<std::pair<int32_t, uint32_t>> expired_;  // slot, ms since its last filing
};

}  // namespace

int run_tool(const Options& options, Host& host) {
  try {
    Tool tool(options, host);
    return tool.run();
  } catch (const std::bad_alloc&) {
    host.error_line("varnel-sim: out of memory (a smaller --bars or shorter lists need less)");
    return kExitNoMemory;
  }
}

}  // namespace varnel_sim
