// code_list.h — reading a list of security codes the way a user saves one, and saying what
// was done to it. The host hands the plug-in codes as bytes of the system's ANSI code page,
// so every list is turned into exactly those bytes:
//
//   UTF-8 with a byte-order mark       decoded and re-encoded in the ANSI code page
//   UTF-16 LE or BE with its mark      the same
//   no mark, valid UTF-8 with non-ASCII  taken as UTF-8 (editors save lists that way)
//   no mark, anything else              taken as ANSI bytes already
//
//   "\xEF\xBB\xBF" "993001\r\n 993002\t\r993003,Harbours\n993001\n"
//     -> codes {"993001", "993002", "993003"}; notes: byte-order mark, 1 line trimmed,
//        1 line cut at its separator, 1 duplicate (line 4)
//
// Lines end in CRLF, LF or a lone CR. Spaces and tabs around a code go; blank lines are
// skipped. A line holding ",", ";" or a tab (an exported list) keeps its first field, read
// as a spreadsheet writes one (RFC 4180): "SH600000","Bank ""A""" gives SH600000. Codes are
// never changed in letter case. A line whose characters the ANSI code page cannot hold is
// skipped: no code the host has could be spelled with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/code_page.h"
#include "common/text.h"

namespace varnel_sim {

// One thing done to lines of a list, with how many lines and the first few line numbers.
struct LineEvent {
  int count = 0;
  std::vector<int> first_lines;  // at most kFirstLines, ascending
  void add(int line);
};

struct CodeList {
  std::string source;              // what messages call the list: its path, or "standard input"
  std::vector<std::string> codes;  // in list order, each once
  std::vector<int> code_lines;     // the line each code came from, 1-based
  std::string encoding;            // "ANSI", "UTF-8", "UTF-8 with byte-order mark", "UTF-16LE", ...
  int lines = 0;                   // lines that hold anything: every count below is of these
  // Changes that keep the code as the user meant it: a note.
  LineEvent trimmed;      // spaces or tabs around the code removed
  LineEvent unquoted;     // the field was in double quotes, as spreadsheets write it
  LineEvent first_field;  // "CODE,name": only the first field kept, as from a table's first column
  std::string header;     // the first line's code, dropped as a column header ("Code"), or ""
  bool header_unspellable = false;  // the first line, a header the code page cannot spell
  // Changes a user should hear of: each is a warning.
  LineEvent empty_field;     // ",name": nothing before the separator; line skipped
  LineEvent duplicates;      // a code seen on an earlier line: filed once
  LineEvent unencodable;     // characters the ANSI code page cannot hold: line skipped
  LineEvent bad_encoding;    // bytes that are not valid in the list's encoding: line skipped
  LineEvent not_block_code;  // in a block list: codes that do not begin with "993"; skipped

  bool has_warnings() const;
};

// Decodes `bytes` (a whole list file) into `list.codes`, filling in what was done to it.
// `list.source` is left as it is.
void decode_code_list(std::string_view bytes, const CodePage& code_page, CodeList& list);

// Keeps only block codes (first three bytes "993") in a decoded list, noting the rest.
void keep_block_codes(CodeList& list);

// Whether the first code of a stock list reads as a column header rather than a stock: it
// holds no digit ("Code", "Symbol") and no block lists it (`listed` says, for the caller
// knows the blocks), whether or not more lines follow: a list that is only a header
// collects nothing. Such a code is dropped into `list.header`.
bool drop_header(CodeList& list, const std::function<bool(const std::string&)>& listed);

// The one-line summary of `list` for stderr, or "" when nothing worth saying was done:
//   "stocks.txt: UTF-8 with byte-order mark; 85 lines, 40 codes; 45 duplicates filed once
//    (lines 41, 42, 43, 44, 45, ...)"
std::string summarize_code_list(const CodeList& list, const CodePage& code_page);

}  // namespace varnel_sim
