#include "common/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

#include <CLI/CLI.hpp>

#include "common/names.h"
#include "varnel_version.h"

namespace varnel_sim {

// Names match exactly, upper and lower case being different; `sort` is left as it was when none
// matches.
bool parse_sort(const std::string& name, SortBy& sort) {
  static const std::pair<const char*, SortBy> names[] = {{"tally", SortBy::kTally}, {"code", SortBy::kCode},
                                                         {"size", SortBy::kSize},   {"share", SortBy::kShare},
                                                         {"lift", SortBy::kLift},   {"p", SortBy::kProbability}};
  for (const auto& [text, value] : names) {
    if (name == text) {
      sort = value;
      return true;
    }
  }
  return false;
}

// VARNEL_VERSION has to be a string literal, since the compiler joins the two.
const char* const kVersion = "varnel-sim " VARNEL_VERSION;

namespace {

// The host hands every parameter over as a float32: limits keep each value exact in one,
// but for the slot numbers, which a host formula may give up to the largest whole number
// it has (as_passed says what the plug-in then gets).
constexpr int32_t kFloatExact = 16777216;
constexpr int32_t kLargestSlot = 2147483647;

const char* const kDescription =
    "Loads Varnel1.dll from the simulator's own folder and replays a session the way the host\n"
    "application runs one: every block code once and the first again (gathering), each stock\n"
    "list in collect mode into its slot, then every block code in query mode. Prints each\n"
    "block's tally, highest first, and warns on stderr about what makes a tally misleading.\n";

const char* const kFooter =
    "Exit status: 0 done; 1 warnings under --strict; 2 wrong option; 3 a list, the Block\n"
    "folder or the output cannot be read or written, or the plug-in cannot have read the\n"
    "block files; 4 Varnel1.dll missing, not loadable or without _Varnel@4; 5 the plug-in\n"
    "broke the call contract; 6 out of memory; 7 the plug-in crashed or did not return\n"
    "within --timeout.\n";

// A whole decimal number in [low, high]; otherwise a message quoting the value.
bool parse_number(const std::string& name, const std::string& text, int32_t low, int32_t high, int32_t& value,
                  std::string& error) {
  // strtoll reports overflow through errno but never clears it, so a value left by an earlier call
  // would refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  // The empty text needs its own test, since strtoll gives 0 for it with `end` at the terminator.
  // A rest such as the "x" of "12x" is caught by *end. `value` is written only once every test has
  // passed.
  if (text.empty() || errno != 0 || *end != '\0' || parsed < low || parsed > high) {
    error = name + ": \"" + text + "\" is not a whole number from " + std::to_string(low) + " to " +
            std::to_string(high);
    return false;
  }
  value = static_cast<int32_t>(parsed);
  return true;
}

// A level of q: a decimal number above 0 and at most 1 ("0.05", "0.1", "1").
bool parse_level(const std::string& text, double& level) {
  errno = 0;
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || *end != '\0' || !(parsed > 0 && parsed <= 1)) return false;
  level = parsed;
  return true;
}

// "FILE:SLOT" -> FILE and SLOT (checked by the caller) when something follows the last ":"
// that is no part of a path: a path such as "C:\lists\a.txt" or "C:a.txt" stays whole.
bool split_slot(const std::string& arg, std::string& path, std::string& slot) {
  // The last colon counts, so "C:\lists\a.txt:3" gives the path "C:\lists\a.txt" and the slot "3".
  // A colon at index 1 is taken for a drive's, and "a.txt:" with nothing behind the colon stays
  // whole.
  const size_t colon = arg.rfind(':');
  if (colon == std::string::npos || colon + 1 == arg.size() || colon == 1) return false;
  const std::string tail = arg.substr(colon + 1);
  // Catches a drive colon further in, as in "\\?\C:\a.txt", where the tail is "\a.txt".
  if (tail.find_first_of("\\/") != std::string::npos) return false;
  path = arg.substr(0, colon);
  slot = tail;
  return true;
}

// The options' values as given, before they are checked and turned into Options.
struct RawOptions {
  std::vector<std::string> stocks, dropped;
  std::string slot = "1", lifetime = "0", passes = "1", threads = "1", bars = "1", pause = "0", timeout = "60", top = "0";
  std::string sort = "tally", diff, q = "0.05";
  bool csv = false, json = false;
};

void declare_options(CLI::App& app, Options& options, RawOptions& raw) {
  app.add_option("--blocks", options.blocks_file,
                 "Block codes, one a line (\"-\": standard input); default: every *.blk in data\\b$\\Block")
      ->type_name("FILE");
  app.add_option("--stocks", raw.stocks,
                 "Stock codes to collect, one a line, into SLOT (default --slot, then the next numbers); "
                 "repeatable; \"-\": standard input; default: stocks.txt beside the simulator")
      ->type_name("FILE[:SLOT]")
      ->allow_extra_args(false);
  app.add_option("LIST", raw.dropped, "More stock lists, as --stocks LIST each (files dropped onto the simulator)")
      ->type_name("FILE[:SLOT]");
  app.add_option("--slot", raw.slot, "First default slot, parameter 1 (default 1)")->type_name("N");
  app.add_option("--lifetime", raw.lifetime, "Slot lifetime in seconds, parameter 3; 0 or less never expires (default 0)")
      ->type_name("SEC");
  app.add_option("--passes", raw.passes, "Collect each stock list N times (default 1)")->type_name("N");
  app.add_option("--threads", raw.threads, "Collect from N threads at once, as a host that runs its formula on several does (default 1)")
      ->type_name("N");
  app.add_option("--bars", raw.bars, "Bar count of every call (default 1)")->type_name("N");
  app.add_option("--pause-ms", raw.pause, "Wait between collecting and querying (default 0)")->type_name("MS");
  app.add_option("--timeout", raw.timeout, "Longest a single call may take before the plug-in counts as hung (default 60)")
      ->type_name("SEC");
  app.add_option("--sort", raw.sort, "Order and rank of the rows: tally (default), code, size, share, lift or p")
      ->type_name("KEY");
  app.add_option("--top", raw.top, "Only the blocks ranked N or better; 0 shows all (default)")->type_name("N");
  app.add_option("--diff", raw.diff, "Show the blocks whose tallies differ most between slots A and B")->type_name("A,B");
  app.add_option("--stock", options.stock_views, "Show the blocks that list CODE, as the plug-in finds them; repeatable")
      ->type_name("CODE")
      ->allow_extra_args(false);
  app.add_flag("--check", options.check, "Read every block file and report what would surprise a user; no session");
  app.add_flag("--csv", raw.csv, "Print the report as CSV");
  app.add_flag("--json", raw.json, "Print the report as one JSON document");
  app.add_flag("--stats", options.stats, "Give the CSV each block's size, share, lift, p and q too");
  app.add_flag("--csv-head", options.csv_head,
               "Open the CSV with a row for the plug-in's version and one for each slot's lists, then an empty row");
  app.add_option("--html", options.html, "Also write the report as one self-contained HTML page to FILE")
      ->type_name("FILE");
  app.add_option("--q", raw.q, "The HTML page charts the blocks whose q (p adjusted for every block tested) is below "
                               "LEVEL (default 0.05)")
      ->type_name("LEVEL");
  app.add_option("--output", options.output, "Write the report to FILE instead of standard output")->type_name("FILE");
  app.add_flag("--strict", options.strict, "Exit with status 1 when any warning was given");
  app.add_flag("--quiet", options.quiet, "No warnings and no progress on stderr");
  app.add_flag("--timings", options.timings,
               "Say on stderr how long reading the block files, the plug-in's calls and the checks took");
}

void refuse_option_like_values(CLI::App& app) {
  // CLI11 gives an option its value even when the next word is another option, so
  // "--stocks --csv" would read a file named "--csv": refuse values that look like options
  // ("-" alone is standard input; "-5" is a number). A bare file name is nobody's value:
  // after "--" it may begin with "-".
  const CLI::Validator not_an_option(
      [](std::string& value) {
        const bool option_like = value.size() > 1 && value[0] == '-' && !(value[1] >= '0' && value[1] <= '9');
        return option_like ? "\"" + value + "\" is an option, not a value (give the value first)" : std::string();
      },
      "");
  // Flags take no value and are passed over by their type size of 0. The loop sees only options
  // that exist already, so declare_options has to run first.
  for (CLI::Option* option : app.get_options()) {
    if (option->get_type_size_max() > 0 && !option->get_positional()) option->check(not_an_option);
  }
}

// Each check gives "" when the values hold, else the message that refuses them.
std::string check_values(const CLI::App& app, const RawOptions& raw, Options& options) {
  std::string error;
  if (!parse_number("--slot", raw.slot, 1, kLargestSlot, options.slot, error) ||
      !parse_number("--lifetime", raw.lifetime, -kFloatExact, kFloatExact, options.lifetime, error) ||
      !parse_number("--passes", raw.passes, 1, 1000000, options.passes, error) ||
      !parse_number("--threads", raw.threads, 1, 64, options.threads, error) ||
      !parse_number("--bars", raw.bars, 1, 1000000, options.bars, error) ||
      !parse_number("--pause-ms", raw.pause, 0, 3600000, options.pause_ms, error) ||
      !parse_number("--timeout", raw.timeout, 1, 86400, options.timeout_s, error) ||
      !parse_number("--top", raw.top, 0, kFloatExact, options.top, error)) {
    return error;
  }
  if (!parse_level(raw.q, options.q_level)) return "--q: \"" + raw.q + "\" is not a number above 0 and at most 1";
  if (!parse_sort(raw.sort, options.sort)) {
    return "--sort: \"" + raw.sort + "\" is none of tally, code, size, share, lift, p";
  }
  if (raw.csv && raw.json) return "--csv and --json: give one of them";
  if (options.csv_head && !raw.csv) return "--csv-head goes with --csv";
  options.format = raw.csv ? Format::kCsv : raw.json ? Format::kJson : Format::kText;
  if (options.blocks_file.empty() && app.count("--blocks") > 0) return "--blocks: the file name is empty";
  if (app.count("--output") > 0 && options.output.empty()) return "--output: the file name is empty";
  if (app.count("--html") > 0 && options.html.empty()) return "--html: the file name is empty";
  if (!options.html.empty() && options.html == options.output) return "--html and --output name the same file";
  return "";
}

// Slots: the explicit ones as given; the others --slot, --slot + 1, ..., skipping those
// taken explicitly.
std::string assign_slots(const RawOptions& raw, Options& options) {
  std::string error;
  std::set<int32_t> taken;
  std::vector<std::string> paths(raw.stocks.size()), slot_texts(raw.stocks.size());
  for (size_t i = 0; i < raw.stocks.size(); ++i) {
    if (!split_slot(raw.stocks[i], paths[i], slot_texts[i])) paths[i] = raw.stocks[i];
    if (paths[i].empty()) return "--stocks: \"" + raw.stocks[i] + "\" names no file";
    if (slot_texts[i].empty()) continue;
    int32_t n = 0;
    if (!parse_number("--stocks " + paths[i] + ":SLOT", slot_texts[i], 1, kLargestSlot, n, error)) return error;
    taken.insert(n);
  }
  int32_t next = options.slot;
  for (size_t i = 0; i < raw.stocks.size(); ++i) {
    StockListArg list{paths[i], 0};
    if (!slot_texts[i].empty()) {
      list.slot = static_cast<int32_t>(std::strtol(slot_texts[i].c_str(), nullptr, 10));
    } else {
      while (next < kLargestSlot && taken.count(next) > 0) ++next;
      if (taken.count(next) > 0) return "--stocks: no slot left for " + paths[i];
      list.slot = next;
      taken.insert(next);
      next = next < kLargestSlot ? next + 1 : next;
    }
    options.stock_lists.push_back(list);
  }
  if (std::count_if(options.stock_lists.begin(), options.stock_lists.end(),
                    [](const StockListArg& l) { return l.path == "-"; }) +
          (options.blocks_file == "-" ? 1 : 0) >
      1) {
    return "standard input (\"-\") can be read for one list only";
  }
  return "";
}

std::string check_views(const RawOptions& raw, Options& options) {
  std::string error;
  if (!raw.diff.empty()) {
    const size_t comma = raw.diff.find(',');
    if (comma == std::string::npos ||
        !parse_number("--diff", raw.diff.substr(0, comma), 1, kLargestSlot, options.diff_a, error) ||
        !parse_number("--diff", raw.diff.substr(comma + 1), 1, kLargestSlot, options.diff_b, error)) {
      return "--diff: \"" + raw.diff + "\" is not two slot numbers A,B";
    }
    const std::vector<int32_t> slots = session_slots(options);
    for (int32_t s : {options.diff_a, options.diff_b}) {
      if (std::find(slots.begin(), slots.end(), s) == slots.end()) {
        return "--diff: slot " + std::to_string(s) + " is given to no stock list";
      }
    }
    if (options.diff_a == options.diff_b) return "--diff: \"" + raw.diff + "\" names the same slot twice";
    if (as_passed(options.diff_a) == as_passed(options.diff_b)) {
      return "--diff: slots " + std::to_string(options.diff_a) + " and " + std::to_string(options.diff_b) +
             " reach the plug-in as one slot, " + std::to_string(as_passed(options.diff_a));
    }
    options.diff = true;
  }
  const int views = (options.diff ? 1 : 0) + (options.stock_views.empty() ? 0 : 1) + (options.check ? 1 : 0);
  if (views > 1) return "--diff, --stock and --check are separate reports: give one of them";
  if (!options.html.empty() && (options.check || !options.stock_views.empty())) {
    return "--html draws the tallies: it goes with neither --check nor --stock";
  }
  return "";
}

// --stocks and bare file names in the order given, which is the order their slots are
// counted and their lists collected in.
std::vector<std::string> lists_in_order(const CLI::App& app, const RawOptions& raw) {
  // CLI11 keeps the two kinds of list in separate vectors, which lose their order relative to each
  // other. Each entry of the parse order takes the next value of its own option, so "a.txt
  // --stocks b.txt:5 c.txt" gives a.txt, b.txt:5, c.txt. The size tests keep the indexes within
  // the vectors.
  const CLI::Option* stocks = app.get_option("--stocks");
  const CLI::Option* dropped = app.get_option("LIST");
  std::vector<std::string> lists;
  size_t s = 0, d = 0;
  for (const CLI::Option* option : app.parse_order()) {
    if (option == stocks && s < raw.stocks.size()) lists.push_back(raw.stocks[s++]);
    if (option == dropped && d < raw.dropped.size()) lists.push_back(raw.dropped[d++]);
  }
  return lists;
}

// No word is an option: each is a file name. Explorer's paths never begin with "-".
bool names_only(int argc, const char* const* argv) {
  // Starts after the program's name, so a start without arguments gives true. A lone "-" counts as
  // an option here, although it is a valid list name.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' || std::string(argv[i]) == "/?") return false;
  }
  return true;
}

}  // namespace

ParseOutcome parse_options(int argc, const char* const* argv, Options& options) {
  ParseOutcome outcome;
  // Worked out before parsing, so that the early returns for help, version and errors carry it
  // too.
  outcome.no_options = names_only(argc, argv);
  CLI::App app(kDescription, "varnel-sim");
  app.footer(kFooter);
  app.set_version_flag("--version", kVersion, "Print the version and exit");
  app.get_formatter()->column_width(26);

  RawOptions raw;
  declare_options(app, options, raw);
  refuse_option_like_values(app);
  try {
    // Looked for before the parse, so "/?" anywhere gives the help even when other words are
    // wrong. The throw leads to the same handler as --help.
    if (std::find_if(argv + 1, argv + argc, [](const char* a) { return std::string(a) == "/?"; }) != argv + argc) {
      throw CLI::CallForHelp();
    }
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp and CallForVersion derive from ParseError, so their handlers must stand before
    // the general one, or asking for help would end as a usage error.
    outcome.out = app.help();
    outcome.exit_code = kExitDone;
    return outcome;
  } catch (const CLI::CallForVersion&) {
    outcome.out = std::string(kVersion) + "\n";
    outcome.exit_code = kExitDone;
    outcome.version = true;
    return outcome;
  } catch (const CLI::ParseError& e) {
    outcome.err = std::string("varnel-sim: ") + e.what() + "\nRun 'varnel-sim --help' for the options.\n";
    outcome.exit_code = kExitUsage;
    return outcome;
  }

  // From here raw.stocks holds the bare names as well, so the steps below treat both kinds alike.
  raw.stocks = lists_in_order(app, raw);
  // The order matters: assign_slots counts from the options.slot set by check_values, and
  // check_views needs the finished stock lists. When all three return "", exit_code stays -1 and
  // the session goes on.
  std::string error = check_values(app, raw, options);
  if (error.empty()) error = assign_slots(raw, options);
  if (error.empty()) error = check_views(raw, options);
  if (!error.empty()) {
    outcome.err = "varnel-sim: " + error + "\nRun 'varnel-sim --help' for the options.\n";
    outcome.exit_code = kExitUsage;
  }
  return outcome;
}

void take_utf8_command_line(const CodePage& code_page, Options& options, ParseOutcome& outcome) {
  for (std::string* name : {&options.blocks_file, &options.output, &options.html}) *name = name_text(*name);
  for (StockListArg& list : options.stock_lists) list.path = name_text(list.path);
  for (std::string& code : options.stock_views) {
    std::u16string units;
    std::string ansi;
    if (!utf8_to_utf16(code, units) || !code_page.from_utf16(units, ansi)) {
      outcome.err = "varnel-sim: --stock: \"" + code + "\" holds characters that " + code_page.name() +
                    " cannot spell, so no code the host hands the plug-in is spelled so\n";
      outcome.exit_code = kExitUsage;
      return;
    }
    code = ansi;
  }
}

bool should_wait_for_key(bool no_options, bool console_is_ours, bool stdin_is_console, bool output_is_console) {
  return no_options && console_is_ours && stdin_is_console && output_is_console;
}

int32_t as_passed(int32_t slot) {
  const double passed = static_cast<float>(slot);  // rounded to the nearest float, ties to even
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(passed)));
}

std::vector<int32_t> session_slots(const Options& options) {
  std::vector<int32_t> slots;
  // Without lists the session still has one slot, the one for the default stocks.txt.
  if (options.stock_lists.empty()) slots.push_back(options.slot);
  for (const StockListArg& list : options.stock_lists) {
    // Lists that share a slot count once: slots 3, 1, 3 give 3, 1.
    if (std::find(slots.begin(), slots.end(), list.slot) == slots.end()) slots.push_back(list.slot);
  }
  return slots;
}

}  // namespace varnel_sim
