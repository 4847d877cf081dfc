/*
 * Keeps what is known of each finding kind in one constant table and answers the three lookups
 * from it. The kind's enum value is the row's index, so a lookup is a plain array access with no
 * search. That holds only while rows and enumerators stand in the same order, which a check at
 * compile time enforces.
 */
#include "diagnosis/finding.h"

#include <cstddef>

namespace varnel_sim {

namespace {

struct KindRow {
  FindingKind kind;
  // Not unique: kHighBytes and kCodeHighBytes are both "high-bytes", so a name alone does not lead
  // back to one kind.
  const char* name;
  // Independent of `said`: a duplicate is kClean here and still said as malformed, so neither
  // column can be derived from the other.
  FindingClass what;
  SaidInRun said;
};

// Every kind once, in the enum's order. A duplicate member is said as malformed (a host
// does not write one), yet the plug-in still counts it once: its tallies stand.
constexpr KindRow kKinds[] = {
    {FindingKind::kHeaderOnly, "header-only", FindingClass::kUnread, SaidInRun::kOwnWarning},
    {FindingKind::kNoMembers, "no-members", FindingClass::kMalformed, SaidInRun::kAsMalformed},
    {FindingKind::kText, "text", FindingClass::kUnread, SaidInRun::kOwnWarning},
    {FindingKind::kCut, "cut", FindingClass::kMalformed, SaidInRun::kAsMalformed},
    {FindingKind::kUnterminated, "unterminated", FindingClass::kMalformed, SaidInRun::kAsMalformed},
    {FindingKind::kDuplicate, "duplicate", FindingClass::kClean, SaidInRun::kAsMalformed},
    {FindingKind::kComma, "comma", FindingClass::kMalformed, SaidInRun::kAsMalformed},
    {FindingKind::kEquals, "equals", FindingClass::kMalformed, SaidInRun::kAsMalformed},
    {FindingKind::kHighBytes, "high-bytes", FindingClass::kMalformed, SaidInRun::kAsMalformed},
    {FindingKind::kEofMark, "eof-mark", FindingClass::kClean, SaidInRun::kCheckOnly},
    {FindingKind::kListsBlockCode, "lists-block-code", FindingClass::kClean, SaidInRun::kOwnWarning},
    {FindingKind::kMissing, "missing", FindingClass::kUnread, SaidInRun::kOwnWarning},
    {FindingKind::kUnreadable, "unreadable", FindingClass::kUnread, SaidInRun::kOwnWarning},
    {FindingKind::kCodeHighBytes, "high-bytes", FindingClass::kMarket, SaidInRun::kCheckOnly},
    {FindingKind::kNot993, "not-993", FindingClass::kMarket, SaidInRun::kOwnWarning},
    {FindingKind::kCaseTwin, "case-twin", FindingClass::kMarket, SaidInRun::kOwnWarning},
    {FindingKind::kFolder, "folder", FindingClass::kMarket, SaidInRun::kOwnWarning},
    {FindingKind::kEndsGathering, "ends-gathering", FindingClass::kMarket, SaidInRun::kOwnWarning},
    {FindingKind::kCodeInCode, "code-in-code", FindingClass::kMarket, SaidInRun::kOwnWarning},
    {FindingKind::kCase, "case", FindingClass::kMarket, SaidInRun::kOwnWarning},
    {FindingKind::kBlockCode, "block-code", FindingClass::kMarket, SaidInRun::kOwnWarning},
    {FindingKind::kTailOnly, "tail-only", FindingClass::kMarket, SaidInRun::kOwnWarning},
};

constexpr bool in_enum_order() {
  for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i) {
    // A row left out in the middle shows here: without kCut, index 3 would hold kUnterminated,
    // whose value is 4.
    if (static_cast<size_t>(kKinds[i].kind) != i) return false;
  }
  // Catches rows missing at the end, which the loop cannot see. The enum's length is known only
  // through kTailOnly, so a kind added after it must take its place in this line.
  return static_cast<size_t>(FindingKind::kTailOnly) + 1 == sizeof kKinds / sizeof kKinds[0];
}
static_assert(in_enum_order(), "kKinds has one row per FindingKind, in the enum's order");

// No range check: `kind` must be a declared enumerator.
const KindRow& row(FindingKind kind) { return kKinds[static_cast<size_t>(kind)]; }

}  // namespace

const char* kind_name(FindingKind kind) { return row(kind).name; }
FindingClass kind_class(FindingKind kind) { return row(kind).what; }
SaidInRun said_in_run(FindingKind kind) { return row(kind).said; }

}  // namespace varnel_sim
