/*
 * Guards and writes the report's targets. refuse_targets compares each named target with the files
 * that the run reads, and write_target puts the finished text out. Both return -1 to mean go on,
 * and otherwise what messages.fail returns, which the caller should treat as the exit code.
 */
#include "report/output.h"

#include <utility>
#include <vector>

namespace varnel_sim {

namespace {

// Every file the run reads: the plug-in, and the lists it was given or finds beside it.
std::vector<std::string> inputs_of(const Options& o, const HostInput& in) {
  std::vector<std::string> inputs{in.plugin_path};
  if (!o.blocks_file.empty() && o.blocks_file != "-") inputs.push_back(o.blocks_file);
  for (const StockListArg& list : o.stock_lists) {
    if (list.path != "-") inputs.push_back(list.path);
  }
  // The default stocks.txt counts as an input only when no stock list and no stock lookup was
  // given and the run is not a check.
  if (o.stock_lists.empty() && o.stock_views.empty() && !o.check) inputs.push_back(in.folder + "\\stocks.txt");
  return inputs;
}

}  // namespace

int refuse_targets(const Options& o, const HostInput& in, Host& host, Messages& messages) {
  const std::vector<std::string> inputs = inputs_of(o, in);
  for (const auto& [option, path] : {std::pair<const char*, const std::string&>{"--output", o.output},
                                     std::pair<const char*, const std::string&>{"--html", o.html}}) {
    if (path.empty()) continue;
    if (host.is_folder(path)) return messages.fail(kExitUsage, std::string(option) + " " + path + " is a folder; name a file");
    if (const std::string problem = host.target_problem(path); !problem.empty()) {
      return messages.fail(kExitInput, "cannot write to " + std::string(option) + " " + path + ": " + problem);
    }
    // Files are compared by the identity the host reports, not by path text. A target without one
    // is skipped, so two empty identities never count as a match.
    const std::string target = host.file_identity(path);
    if (target.empty()) continue;
    for (const std::string& input : inputs) {
      if (host.file_identity(input) == target) {
        return messages.fail(kExitUsage, std::string(option) + " " + path + " is " + input + ", which this run reads; name another file");
      }
    }
  }
  return -1;
}

int write_target(const std::string& path, const char* what, const std::string& text, Host& host, Messages& messages) {
  std::string reason;
  if (host.write_report(path, text, reason)) return -1;
  const std::string where = path.empty() ? std::string("standard output") : path;
  return messages.fail(kExitInput, "cannot write " + std::string(what) + " to " + where + ": " + reason);
}

}  // namespace varnel_sim
