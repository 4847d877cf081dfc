// finding.h — one thing in the market that would surprise a user, and what each kind of it
// means. Every kind has one row in one table (finding.cpp): its stable name, which reports
// and scripts read ("cut", "ends-gathering"), what it means for the tallies of the block it
// names, and how a session says it. Whatever asks whether a block file is clean, malformed
// or unread asks the table, so a new kind is classified where it is declared.
//
//   Finding f{"993003", FindingKind::kCut, "member \"S1\" is followed by 2 zero bytes, ..."};
//   kind_name(f.kind)                   // "cut"
//   kind_class(f.kind)                  // FindingClass::kMalformed
#pragma once

#include <string>

namespace varnel_sim {

enum class FindingKind {
  // A block file's own bytes.
  kHeaderOnly,    // four bytes or fewer
  kNoMembers,     // no four zero bytes after the header
  kText,          // lines of text, not members
  kCut,           // zero bytes that are no multiple of four end the member text
  kUnterminated,  // the last member has no zero bytes after it
  kDuplicate,     // a member listed more than once
  kComma,         // a member that holds ","
  kEquals,        // a member that holds "="
  kHighBytes,     // a member with bytes 0x80-0xFF
  kEofMark,       // a 0x1A byte after the members
  kListsBlockCode,  // a member that is a block code
  // A block file that was not read.
  kMissing,
  kUnreadable,
  // The Block folder's names and the block codes.
  kCodeHighBytes,  // a block code with bytes 0x80-0xFF
  kNot993,         // a *.blk file named as no block code
  kCaseTwin,       // two file names that differ only in letter case
  kFolder,         // a folder with a block file's name
  kEndsGathering,  // a block code already in the catalogue when it is called
  kCodeInCode,     // a block code contained in another block code
  kCase,           // a member that differs from a stock or another member only in letter case
  // The stock lists.
  kBlockCode,  // a block code among the stocks
  kTailOnly,   // a stock found only at the end of longer member codes
};

// What a finding of a block file means for the tallies of its block.
enum class FindingClass {
  kClean,      // the plug-in finds every member the file lists, as listed
  kMalformed,  // it may find other members than those listed, or count them for another block
  kUnread,     // it finds no member in the file
  kMarket,     // not about one file's bytes: the folder, the codes, the lists
};

// How a session names a finding of a block file that it read.
enum class SaidInRun {
  kAsMalformed,  // the file is one of those the "looks malformed" warning names
  kOwnWarning,   // a warning of its own says it
  kCheckOnly,    // only --check names it: the tallies stand
};

struct Finding {
  std::string block;   // block code, or a file name that is no block code
  FindingKind kind;
  std::string detail;  // one sentence for a person
  std::string other = "";  // the second code it is about: the member that is a block code, the longer code
};

const char* kind_name(FindingKind kind);
FindingClass kind_class(FindingKind kind);
SaidInRun said_in_run(FindingKind kind);

}  // namespace varnel_sim
