// list_file.h — whether a file given as a list is a text list at all. A workbook dropped
// onto the simulator, or a PDF or a picture given by mistake, would be read as lines of
// bytes: a table of zeros and "codes" made of binary. Such a file is named for what it is
// before the session instead:
//
//   "PK\x03\x04..." (.xlsx, .ods), "\xD0\xCF\x11\xE0..." (.xls)
//       -> "a spreadsheet workbook (or another office document), not a text list: ..."
//   "%PDF-1.7 ..."                 -> "a PDF document, not a text list: ..."
//   "\x89PNG\r\n\x1A\n..."         -> "an image (PNG), not a text list: ..."
//   bytes below 0x20 that no text holds, in more than 1 of 100 of its first 4 KB
//                                  -> "not a text list: ..."
//
// Every list the simulator reads as text stays text: one with a byte-order mark (UTF-8,
// UTF-16), and UTF-16 without one, whose zero bytes all stand at odd (or all at even)
// places.
#pragma once

#include <string>
#include <string_view>

namespace varnel_sim {

// "" for a text list; else what the file is and what to do, for "cannot read the stock list
// F: ...".
std::string not_a_text_list(std::string_view bytes);

}  // namespace varnel_sim
