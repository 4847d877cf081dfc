// session.h — the parts of varnel-sim that need no Windows: its options, its code lists and
// its report. main.cpp does the rest (loading the plug-in and calling it).
//
//   Options options;
//   std::string error;
//   if (!parse_options(argc, argv, options, error)) ...   // error: "--slot needs a number"
//   std::vector<std::string> codes;
//   read_code_list("stocks.txt", codes);                   // one code a line, trimmed
//   std::vector<Tally> tallies = ...;                      // one per queried block
//   rank_tallies(tallies);                                 // highest first, ties by code
//   fputs(format_table(tallies).c_str(), stdout);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnel_sim {

struct Options {
  std::string blocks_file;  // empty: every *.blk file of the Block folder, sorted
  std::string stocks_file;  // empty: stocks.txt in the simulator's folder
  int32_t slot = 1;         // parameter 1 of every call
  int32_t lifetime = 0;     // parameter 3: seconds; 0 or less never expires
  int32_t passes = 1;       // how many times the stock list is collected
  int32_t bars = 1;         // bar count of every call record
  int32_t pause_ms = 0;     // wait between collecting and querying
  bool csv = false;
  bool help = false;
};

// The text printed by --help.
extern const char* const usage_text;

// Reads argv[1..]. False, with `error` saying which option is wrong, for an unknown option,
// a missing value or a value out of range. --help stops the reading and sets options.help.
bool parse_options(int argc, const char* const* argv, Options& options, std::string& error);

// Reads a list of codes, one a line. CRLF or LF line ends; spaces and tabs around a code
// are dropped; blank lines are skipped.
//   "993001\r\n\r\n  993002 \n" -> {"993001", "993002"}
// False when the file cannot be opened or read.
bool read_code_list(const std::string& path, std::vector<std::string>& codes);

// What the host treats as a block code: the first three bytes are "993".
bool is_block_code(const std::string& code);

struct Tally {
  std::string block;
  float value = 0.0f;  // as the plug-in wrote it into the last bar
};

// Highest tally first; equal tallies in byte order of their codes.
void rank_tallies(std::vector<Tally>& tallies);

// A tally as the report shows it: whole numbers without a fraction ("3"), others as %g.
std::string format_value(float value);

// The report as a table:
//   Rank  Block   Tally
//      1  993002      3
std::string format_table(const std::vector<Tally>& tallies);

// The report as CSV, header first; a code holding "," or '"' is quoted.
//   rank,block,tally
//   1,993002,3
std::string format_csv(const std::vector<Tally>& tallies);

}  // namespace varnel_sim
