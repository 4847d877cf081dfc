/*
 * Decides whether the report files may be written where the options say, and writes a report's
 * text through the host. refuse_targets() does the checking and writes no report; write_target()
 * repeats none of those checks, so they protect a file only if they run first. Both return -1 to
 * go on, or else what messages.fail() returns for the exit code and text.
 */
#include "report/output.h"

#include <utility>
#include <vector>

#include "common/file_names.h"

namespace varnel_sim {

namespace {

// Every file the run reads but the block files: the plug-in, and the lists it was given or
// finds beside it.
std::vector<std::string> inputs_of(const Options& o, const HostInput& in) {
  std::vector<std::string> inputs{in.plugin_path};
  // A "-" is no path on disk, so there is nothing a report could overwrite.
  if (!o.blocks_file.empty() && o.blocks_file != "-") inputs.push_back(o.blocks_file);
  for (const StockListArg& list : o.stock_lists) {
    if (list.path != "-") inputs.push_back(list.path);
  }
  // The default list counts as an input only when no stock list or --stock lookup was given and
  // the run is not --check.
  if (o.stock_lists.empty() && o.stock_views.empty() && !o.check) inputs.push_back(in.folder + "\\stocks.txt");
  return inputs;
}

bool ends_in_blk(const std::string& name) {
  // Keeps size() - 4 from wrapping round on a shorter name. The letters are then folded by hand,
  // ASCII only, so "A.BLK" counts and no locale plays a part.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return tail == ".blk";
}

}  // namespace

int refuse_targets(const Options& o, const HostInput& in, Host& host, Messages& messages) {
  const std::vector<std::string> inputs = inputs_of(o, in);
  // When this is empty the block folder test below is skipped, as two folders without an identity
  // would otherwise compare equal.
  const std::string block_folder = host.file_identity(in.block_folder);
  std::pair<std::string, std::string> first;  // the first target's option and identity
  for (const auto& [option, path] : {std::pair<const char*, const std::string&>{"--output", o.output},
                                     std::pair<const char*, const std::string&>{"--html", o.html}}) {
    if (path.empty()) continue;
    const std::string named = std::string(option) + " " + path;
    if (const std::string problem = windows_name_problem(path); !problem.empty()) {
      return messages.fail(kExitUsage, "cannot write to " + named + ": " + problem);
    }
    if (host.is_folder(path)) return messages.fail(kExitUsage, named + " is a folder; name a file");
    const std::string target = host.file_identity(path);
    // Files are compared by the identity the host gives, not by the spelling of their paths.
    // Without one there is nothing to compare, and only target_problem() is left to object.
    if (!target.empty()) {
      for (const std::string& input : inputs) {
        // An input without an identity yields an empty string, which cannot equal the target here.
        if (host.file_identity(input) == target) {
          return messages.fail(kExitUsage, named + " is " + input + ", which this run reads; name another file");
        }
      }
      // Every *.blk there is a block file to the plug-in: a report would replace a block's
      // members, or add a block, for the next run and for the host.
      if (!block_folder.empty() && ends_in_blk(file_name_of(path)) && host.file_identity(folder_of(path)) == block_folder) {
        return messages.fail(kExitUsage, named + " is a block file in " + in.block_folder +
                                             ", which the plug-in reads; name a file outside the Block folder");
      }
      if (!first.second.empty() && first.second == target) {
        return messages.fail(kExitUsage, first.first + " and " + named + " name one file; name two files");
      }
      first = {named, target};
    }
    // Asked last, so a target that clashes with an input or the other report is refused as a usage
    // error before its own state is looked at.
    if (const std::string problem = host.target_problem(path); !problem.empty()) {
      return messages.fail(kExitInput, "cannot write to " + named + ": " + problem);
    }
  }
  return -1;
}

int write_target(const std::string& path, const char* what, const std::string& text, ReportText form, Host& host,
                 Messages& messages) {
  std::string reason;
  if (host.write_report(path, text, form, reason)) return -1;
  // An empty path stands for standard output, and the message names it so.
  const std::string where = path.empty() ? std::string("standard output") : path;
  return messages.fail(kExitInput, "cannot write " + std::string(what) + " to " + where + ": " + reason);
}

}  // namespace varnel_sim
