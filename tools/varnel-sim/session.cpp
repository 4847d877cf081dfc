/*
 * Turns command-line words into Options and a text file into codes, and turns finished tallies
 * into a table or CSV. Nothing is shared between calls: results go into the caller's arguments or
 * the returned string. The two report writers number rows by position and never sort, so
 * rank_tallies has to run first for the ranks to mean anything. Both print values through
 * format_value, which keeps table and CSV in agreement.
 */
#include "session.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace varnel_sim {

const char* const usage_text =
    "Usage: varnel-sim [options]\n"
    "\n"
    "Loads Varnel1.dll from the simulator's own folder and replays a session the way the\n"
    "host application runs one:\n"
    "  1. every block code once, then the first again: the plug-in gathers the members of\n"
    "     each block from data\\b$\\Block\\<code>.blk beside the simulator;\n"
    "  2. every stock code in collect mode (parameter 2 = 0) into one slot;\n"
    "  3. every block code in query mode (parameter 2 = 1).\n"
    "Then prints each block's tally, highest first.\n"
    "\n"
    "Options:\n"
    "  --blocks FILE     block codes, one a line (default: every *.blk file name in\n"
    "                    data\\b$\\Block\\, sorted)\n"
    "  --stocks FILE     stock codes, one a line (default: stocks.txt beside the simulator)\n"
    "  --slot N          slot number, parameter 1 (default 1)\n"
    "  --lifetime SEC    slot lifetime in seconds, parameter 3; 0 or less never expires\n"
    "                    (default 0)\n"
    "  --passes N        collect the stock list N times before querying (default 1)\n"
    "  --bars N          bar count of every call (default 1)\n"
    "  --pause-ms MS     wait MS milliseconds between collecting and querying (default 0)\n"
    "  --csv             print the tallies as CSV (rank,block,tally)\n"
    "  --help            print this text\n"
    "\n"
    "Exit status: 0 done; 2 wrong option; 3 a list or the Block folder cannot be read;\n"
    "4 Varnel1.dll or its export _Varnel@4 is missing; 5 the plug-in broke the call contract.\n";

namespace {

// Parses a whole decimal integer in [low, high].
bool parse_int(const char* text, int32_t low, int32_t high, int32_t& value) {
  if (text == nullptr || *text == '\0') return false;
  // strtoll reports overflow only through errno and never clears it, so an old error would
  // otherwise reject a good number. A text without digits leaves `end` at its start and fails the
  // *end test, as "12x" does at the x.
  errno = 0;
  char* end = nullptr;
  // Parsed as long long so that the limits are compared before the value is narrowed to int32_t.
  const long long parsed = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// One row per numeric option. The member pointer lets a single branch of parse_options check and
// store them all, so a new numeric option needs only a row here and its field in Options.
struct NumberOption {
  const char* name;
  int32_t Options::*field;
  int32_t low;
  int32_t high;
};

// The host hands every parameter over as a float32: limits keep each value exact in one.
constexpr int32_t kFloatExact = 16777216;

const NumberOption kNumberOptions[] = {
    {"--slot", &Options::slot, 1, kFloatExact},
    {"--lifetime", &Options::lifetime, -kFloatExact, kFloatExact},
    {"--passes", &Options::passes, 1, 1000000},
    {"--bars", &Options::bars, 1, 1000000},
    {"--pause-ms", &Options::pause_ms, 0, 3600000},
};

// '\n' is absent because lines are split at it first; '\r' is listed so that a CRLF line end is
// trimmed like a trailing space.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool parse_options(int argc, const char* const* argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Null when the option is the last word. Looking ahead does not consume the value; the
    // branches that use it advance i themselves.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      options.help = true;
      return true;
    }
    if (arg == "--csv") {
      options.csv = true;
      continue;
    }
    if (arg == "--blocks" || arg == "--stocks") {
      if (value == nullptr || *value == '\0') {
        error = arg + " needs a file name";
        return false;
      }
      (arg == "--blocks" ? options.blocks_file : options.stocks_file) = value;
      ++i;
      continue;
    }
    const NumberOption* number = nullptr;
    for (const NumberOption& candidate : kNumberOptions) {
      if (arg == candidate.name) number = &candidate;
    }
    if (number == nullptr) {
      error = "unknown option " + arg;
      return false;
    }
    // A missing value arrives as null and fails here too, so "--slot" alone and "--slot 0" both
    // give "--slot needs a whole number from 1 to 16777216".
    if (!parse_int(value, number->low, number->high, options.*(number->field))) {
      error = arg + " needs a whole number from " + std::to_string(number->low) + " to " +
              std::to_string(number->high);
      return false;
    }
    ++i;
  }
  return true;
}

bool read_code_list(const std::string& path, std::vector<std::string>& codes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  // Cleared only once the file has been read, so a failure leaves the caller's list as it was.
  codes.clear();
  size_t line_start = 0;
  // The <= admits a last line without '\n'. For "993001\n993002" (13 bytes) the second line starts
  // at 7 and ends at 13, then line_start becomes 14 and the loop stops. If the text ends in '\n',
  // the extra line is empty and is dropped.
  while (line_start <= bytes.size()) {
    size_t line_end = bytes.find('\n', line_start);
    if (line_end == std::string::npos) line_end = bytes.size();
    size_t first = line_start;
    size_t last = line_end;
    while (first < last && is_blank(bytes[first])) ++first;
    while (last > first && is_blank(bytes[last - 1])) --last;
    if (last > first) codes.push_back(bytes.substr(first, last - first));
    line_start = line_end + 1;
  }
  return true;
}

// A code shorter than three bytes, even an empty one, compares unequal here and does not throw.
bool is_block_code(const std::string& code) { return code.compare(0, 3, "993") == 0; }

void rank_tallies(std::vector<Tally>& tallies) {
  // A NaN (no plug-in should write one) sorts last rather than breaking the order.
  auto key = [](float v) { return std::isnan(v) ? -INFINITY : v; };
  // std::sort needs a strict weak ordering, which raw NaN comparisons would violate. Mapped to
  // -INFINITY, a NaN ties with a real -INFINITY and the block code decides between them.
  std::sort(tallies.begin(), tallies.end(), [&](const Tally& a, const Tally& b) {
    if (key(a.value) != key(b.value)) return key(a.value) > key(b.value);
    return a.block < b.block;
  });
}

std::string format_value(float value) {
  char text[32];
  // The 1e15 limit keeps the cast within long long, where an out-of-range conversion would be
  // undefined. 3.0 prints as "3", while 2.5, larger values, NaN and infinities go through %g.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15f) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  } else {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  }
  return text;
}

std::string format_table(const std::vector<Tally>& tallies) {
  size_t code_width = std::strlen("Block");
  size_t value_width = std::strlen("Tally");
  // The widths are settled over all rows before any is written; the headings set the minimum, so
  // one-digit tallies still get a column of five.
  for (const Tally& t : tallies) {
    code_width = std::max(code_width, t.block.size());
    value_width = std::max(value_width, format_value(t.value).size());
  }
  const int cw = static_cast<int>(code_width);
  const int vw = static_cast<int>(value_width);
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "Rank  %-*s  %*s\n", cw, "Block", vw, "Tally");
  out += line;
  int rank = 0;
  for (const Tally& t : tallies) {
    // Codes longer than the line buffer are still shown whole.
    std::snprintf(line, sizeof line, "%4d  ", ++rank);
    out += line;
    out += t.block;
    // Cannot underflow, since code_width is the maximum over these same codes. With width 8,
    // "993002" gets two spaces.
    out.append(code_width - t.block.size(), ' ');
    std::snprintf(line, sizeof line, "  %*s\n", vw, format_value(t.value).c_str());
    out += line;
  }
  return out;
}

std::string format_csv(const std::vector<Tally>& tallies) {
  std::string out = "rank,block,tally\n";
  int rank = 0;
  for (const Tally& t : tallies) {
    out += std::to_string(++rank);
    out += ',';
    // Quotes inside a quoted code are doubled: a"b becomes "a""b". Other codes are written bare.
    if (t.block.find_first_of(",\"") == std::string::npos) {
      out += t.block;
    } else {
      out += '"';
      for (char c : t.block) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += ',';
    out += format_value(t.value);
    out += '\n';
  }
  return out;
}

}  // namespace varnel_sim
