// sim_work — the simulator's whole run natively over a host folder that sim_market laid
// out, to profile its own work (perf record sim_work DIR). The plug-in is a stand-in that
// tallies exact members, cheap beside the checks; files are read from the disk.
//
//   sim_work DIR [RUNS] [varnel-sim options...]     # sim_work build/sim-bench/x1 5 --csv
//
// Each run prints the simulator's --timings line; the report goes to DIR/tallies-native.csv.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app.h"
#include "diagnosis/market.h"
#include "tests/sim/plugin_stand_in.h"

namespace {

using namespace varnel_sim;

std::string posix(std::string path) {
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

// Tallies exact members only, from a set per block: fast enough for a market's session.
class MemberPlugin : public varnel_sim::testing::PluginStandIn {
 public:
  explicit MemberPlugin(std::string blocks) : blocks_(std::move(blocks)) {}

 protected:
  bool gathered(const std::string& block) const override { return members_.count(block) > 0; }
  void gather(const std::string& block) override {
    std::string bytes, reason;
    read_file(blocks_ + "/" + block + ".blk", bytes, reason);
    auto& set = members_[block];
    const std::string text = member_text(bytes);
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
      set.insert(text.substr(start, comma - start));
      start = comma + 1;
    }
  }
  float tally(const std::string& block, const std::unordered_set<std::string>& stocks) override {
    float n = 0;
    for (const std::string& member : members_[block]) n += stocks.count(member) > 0 ? 1 : 0;
    return n;
  }

 private:
  std::string blocks_;
  std::unordered_map<std::string, std::unordered_set<std::string>> members_;
};

class DiskHost : public Host {
 public:
  explicit DiskHost(std::string folder) : folder_(std::move(folder)) {}
  std::string own_folder() override { return folder_; }
  bool list_block_folder(const std::string& folder, std::vector<FolderEntry>& entries, std::string&) override {
    for (const auto& entry : std::filesystem::directory_iterator(posix(folder))) {
      if (entry.path().extension() == ".blk") entries.push_back({entry.path().filename().string(), entry.is_directory()});
    }
    return true;
  }
  FileState read(const std::string& path, std::string& bytes, std::string& reason) override {
    return read_file(posix(path), bytes, reason);
  }
  bool read_stdin(std::string&, std::string& reason) override {
    reason = "no standard input here";
    return false;
  }
  // The stand-in lives as long as the host: freeing its many small nodes at the unload
  // would make the allocator tidy up in whatever the simulator allocates next.
  std::unique_ptr<Plugin> load_plugin(const std::string&, int&, std::string&) override {
    struct Loaded : Plugin {
      Plugin& plugin;
      explicit Loaded(Plugin& p) : plugin(p) {}
      bool call(const std::string& code, int32_t slot, float mode, int32_t lifetime, float& result,
                std::string& fault) override {
        return plugin.call(code, slot, mode, lifetime, result, fault);
      }
    };
    plugin_ = std::make_unique<MemberPlugin>(folder_ + "/data/b$/Block");
    return std::make_unique<Loaded>(*plugin_);
  }
  const CodePage& code_page() override { return latin1_; }
  void sleep_ms(int32_t) override {}
  uint32_t tick_ms() override { return 0; }
  bool write_report(const std::string& path, const std::string& text, ReportText form, std::string& reason) override {
    return path.empty() || write_file(posix(path), text, reason);
  }
  void error_line(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }

 private:
  std::string folder_;
  Latin1CodePage latin1_;
  std::unique_ptr<Plugin> plugin_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sim_work DIR [RUNS] [varnel-sim options...]\n");
    return 2;
  }
  const std::string dir = std::filesystem::absolute(argv[1]).string();
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
  std::vector<const char*> args{"varnel-sim", "--timings", "--output", "tallies-native.csv"};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  const std::string output = dir + "/tallies-native.csv";
  args[3] = output.c_str();
  Options options;
  const ParseOutcome parsed = parse_options(static_cast<int>(args.size()), args.data(), options);
  if (parsed.exit_code >= 0) {
    std::fprintf(stderr, "%s", parsed.err.c_str());
    return parsed.exit_code;
  }
  int rc = 0;
  for (int run = 0; run < runs; ++run) {
    DiskHost host(dir);
    rc = run_tool(options, host);
  }
  return rc;
}
