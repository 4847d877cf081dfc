// fake_host.h — the simulator's seams faked for its tests: a Host of in-memory files and a
// Plugin that tallies as the real one does for well-formed files, so the session's order,
// its warnings, every exit code and every report can be checked without Windows.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "app.h"
#include "diagnosis/market.h"
#include "plugin_stand_in.h"
#include "tests/support/block_file.h"

namespace varnel_sim::testing {


using Strings = std::vector<std::string>;
inline const std::string kFolder = "C:\\host";
inline const std::string kBlocks = "C:\\host\\data\\b$\\Block\\";

// A block file's bytes, as the tests' one writer lays them out.
inline std::string block_bytes(const Strings& members) { return varnel::testing::block_file_bytes(members); }

// Tallies as the real plug-in does for well-formed files: a stock counts where its code
// followed by "," is in the block's member text. It records every call, and can break the
// contract, run out of memory or read no block file, on demand.
class FakePlugin : public PluginStandIn {
 public:
  FakePlugin(std::map<std::string, std::string>& files, Strings& calls) : files_(files), calls_(calls) {}
  bool call(const std::string& code, int32_t slot, float mode, int32_t lifetime, float& result,
            std::string& fault) override {
    calls_.push_back((mode == 0 ? "c " : "q ") + code + "@" + std::to_string(slot));
    if (code == fail_on) {
      fault = "returned 7, expected 0";
      return false;
    }
    if (code == throw_on) throw std::bad_alloc();
    return PluginStandIn::call(code, slot, mode, lifetime, result, fault);
  }
  std::string fail_on, throw_on;
  bool blind = false;  // reads no block file, as when it cannot reach the folder

 protected:
  bool gathered(const std::string& block) const override { return members_.count(block) > 0; }
  void gather(const std::string& block) override {
    const bool reads = !blind && files_.count(kBlocks + block + ".blk") > 0;
    members_[block] = member_text(reads ? files_[kBlocks + block + ".blk"] : "");
  }
  float tally(const std::string& block, const std::unordered_set<std::string>& stocks) override {
    float n = 0;
    for (const std::string& stock : stocks) n += members_[block].find(stock + ",") != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  std::map<std::string, std::string>& files_;
  Strings& calls_;
  std::map<std::string, std::string> members_;
};

class FakeHost : public Host {
 public:
  std::string own_folder() override { return kFolder; }
  bool list_block_folder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& reason) override {
    for (const auto& [path, bytes] : files) {
      if (path.compare(0, kBlocks.size(), kBlocks) == 0) entries.push_back({path.substr(kBlocks.size()), false});
    }
    for (const std::string& path : folders) {
      if (path.compare(0, kBlocks.size(), kBlocks) == 0) entries.push_back({path.substr(kBlocks.size()), true});
    }
    return true;
  }
  FileState read(const std::string& path, std::string& bytes, std::string& reason) override {
    if (progress != nullptr) progress_lines.push_back(format_progress(*progress));
    if (unreadable.count(path) > 0) {
      reason = "Permission denied";
      return FileState::kUnreadable;
    }
    if (files.count(path) == 0) return FileState::kMissing;
    bytes = files[path];
    return FileState::kRead;
  }
  bool read_stdin(std::string& bytes, std::string& reason) override {
    bytes = stdin_bytes;
    return true;
  }
  std::unique_ptr<Plugin> load_plugin(const std::string& path, int& exit_code, std::string& error) override {
    if (!load_error.empty()) {
      exit_code = 4;
      error = load_error;
      return nullptr;
    }
    auto plugin = std::make_unique<FakePlugin>(files, calls);
    plugin->fail_on = fail_on;
    plugin->throw_on = throw_on;
    plugin->blind = blind;
    return plugin;
  }
  const CodePage& code_page() override { return latin1; }
  void sleep_ms(int32_t ms) override { now += static_cast<uint32_t>(ms); }
  uint32_t tick_ms() override { return now; }
  bool write_report(const std::string& path, const std::string& text, ReportText form, std::string& reason) override {
    if (disk_full) {
      reason = "No space left on device";
      return false;
    }
    written[path.empty() ? "<stdout>" : path] += text;
    return true;
  }
  void error_line(const std::string& line) override { errors.push_back(line); }
  int64_t unix_time() override { return 1766650000; }
  bool is_folder(const std::string& path) override { return folders.count(path) > 0; }
  // Two spellings of one file or folder share an identity by `identities`; any other path
  // is its own.
  std::string file_identity(const std::string& path) override {
    return identities.count(path) > 0 ? identities[path] : path;
  }
  std::string target_problem(const std::string& path) override {
    return target_problems.count(path) > 0 ? target_problems[path] : "";
  }
  std::string path_limit(const std::string& path) override { return limit; }
  void session_started(Progress& p) override { progress = &p; }
  void session_ended() override { progress = nullptr; }

  std::map<std::string, std::string> files;
  std::set<std::string> unreadable, folders;
  std::map<std::string, std::string> target_problems, identities;
  std::string stdin_bytes, load_error, fail_on, throw_on, limit;
  bool disk_full = false, blind = false;
  uint32_t now = 0;
  Strings calls, errors, progress_lines;
  Progress* progress = nullptr;
  std::map<std::string, std::string> written;
  Latin1CodePage latin1;

  std::string stderr_text() const {
    std::string out;
    for (const std::string& e : errors) out += e + "\n";
    return out;
  }
};

// 993001 S1 S2; 993002 S2 XS3; 993003 has no file. stocks.txt: S1 S2 S3 s1 S9.
inline void lay_out(FakeHost& host) {
  host.files[kBlocks + "993001.blk"] = block_bytes({"S1", "S2"});
  host.files[kBlocks + "993002.blk"] = block_bytes({"S2", "XS3"});
  host.files[kFolder + "\\stocks.txt"] = "S1\r\nS2\r\nS3\r\n";
  host.files["blocks.txt"] = "993001\n993002\n993003\n";
}

inline int run(FakeHost& host, std::vector<const char*> args) {
  args.insert(args.begin(), "varnel-sim");
  Options options;
  const ParseOutcome parsed = parse_options(static_cast<int>(args.size()), args.data(), options);
  EXPECT_EQ(parsed.exit_code, -1) << parsed.err;
  return run_tool(options, host);
}

}  // namespace varnel_sim::testing
