// options.h — varnel-sim's command line, read with CLI11: "--opt value" and "--opt=value",
// -h/--help (and /?, as Windows programs take it), --version, every wrong value quoted back
// in the message. File names without an option are stock lists, as repeated --stocks: what
// Explorer passes for files dropped onto the program.
//
//   Options options;
//   ParseOutcome outcome = parse_options(argc, argv, options);
//   if (outcome.exit_code >= 0) { print outcome.out / outcome.err; return outcome.exit_code; }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/code_page.h"

namespace varnel_sim {

// How the report orders and ranks its rows (--sort).
enum class SortBy { kTally, kCode, kSize, kShare, kLift, kProbability };
// "tally", "code", "size", "share", "lift", "p"; false for any other name.
bool parse_sort(const std::string& name, SortBy& sort);

// The documented exit codes.
enum ExitCode : int {
  kExitDone = 0,
  kExitWarnings = 1,     // warnings were given and --strict is set
  kExitUsage = 2,        // a wrong option or value
  kExitInput = 3,        // a list, the Block folder or the output cannot be read or written
  kExitNoPlugin = 4,     // Varnel1.dll missing, not loadable, or without _Varnel@4
  kExitContract = 5,     // the plug-in broke the call contract
  kExitNoMemory = 6,     // the simulator ran out of memory
  kExitCrashed = 7,      // the plug-in crashed or did not return within --timeout
};

extern const char* const kVersion;  // "varnel-sim 1.0.0": the project's version

// One stock list and the slot it is collected into. "-" is standard input.
struct StockListArg {
  std::string path;
  int32_t slot = 1;
};

enum class Format { kText, kCsv, kJson };

struct Options {
  std::string blocks_file;               // empty: every *.blk of the Block folder
  std::vector<StockListArg> stock_lists; // empty: stocks.txt beside the simulator, slot `slot`
  int32_t slot = 1;                      // first default slot, as given (as_passed: as the plug-in gets it)
  int32_t lifetime = 0;
  int32_t passes = 1;
  int32_t threads = 1;                   // collect passes from this many threads at once
  int32_t bars = 1;
  int32_t pause_ms = 0;
  int32_t timeout_s = 60;
  int32_t top = 0;
  SortBy sort = SortBy::kTally;
  Format format = Format::kText;
  std::string output;                    // empty: standard output
  bool diff = false;
  int32_t diff_a = 0, diff_b = 0;
  std::vector<std::string> stock_views;  // --stock CODE
  bool check = false;
  bool strict = false;
  bool quiet = false;
  bool stats = false;                    // --stats: the CSV gains each block's statistics
  bool csv_head = false;                 // --csv-head: the CSV opens with the plug-in's version and the lists
  std::string html;                      // --html FILE: the report as one HTML page too
  double q_level = 0.05;                 // --q: the HTML's over-represented blocks have q below it
  bool timings = false;                  // --timings: where the run's time went, on stderr
};

struct ParseOutcome {
  int exit_code = -1;  // -1: go on with the session; otherwise exit with it
  std::string out;     // for standard output (help, version)
  std::string err;     // for standard error
  bool version = false;  // --version: the caller adds the version of the plug-in it would load
  // No option at all, only file names or nothing: how Explorer starts the simulator when
  // it is double-clicked or files are dropped onto it. Set whatever else the outcome is.
  bool no_options = false;
};

ParseOutcome parse_options(int argc, const char* const* argv, Options& options);

// A command line read in UTF-8 (as Windows gives it, in UTF-16, then converted) made the
// simulator's text: the file names name text (common/names.h), each --stock code the code
// page's bytes, as the host would hand it over. Sets `outcome` to refuse a code the code
// page cannot spell, which no code of the host can be.
void take_utf8_command_line(const CodePage& code_page, Options& options, ParseOutcome& outcome);

// Whether to wait for a key before the process ends, so that a window opened for it stays
// readable: only when Explorer started it (no options), its console was made for it alone
// and both its input and its output are that console. A script, a pipe or a file never
// waits.
bool should_wait_for_key(bool no_options, bool console_is_ours, bool stdin_is_console, bool output_is_console);

// The slots of the session in the order they are first named, each once.
std::vector<int32_t> session_slots(const Options& options);

// A slot number as the plug-in receives it. The host hands every parameter over as a
// 32-bit float, which holds whole numbers exactly only up to 16777216, and the plug-in cuts
// it back to a whole number (its low 32 bits): above that a number is rounded to the
// nearest float, so 20261225 arrives as 20261224, and from 2147483584 on as 2147483648,
// which no slot is (it reads as -2147483648).
int32_t as_passed(int32_t slot);

}  // namespace varnel_sim
