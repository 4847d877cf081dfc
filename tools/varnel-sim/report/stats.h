// stats.h — what a tally means beside the block's size: which blocks hold more of the
// selection than their size explains, and which of them chance hardly explains even
// though every block was tested.
//
// The market is every distinct member code of the blocks the plug-in gathered that a
// selection can hold (N: no block code); the selection of a slot is the distinct stocks of
// its lists, block codes left out, that some block lists (K). For a block of `size` such
// members with `tally` of them selected:
//   share = tally / size            the part of the block that is selected
//   lift  = share / (K / N)         how many times the market's own share that is
//   p     = P(X >= tally)           X hypergeometric: `size` draws from N stocks of which K
//                                   are selected, i.e. the chance that K stocks picked at
//                                   random from the market put at least `tally` into it
//   q     = p adjusted for testing every block (Benjamini-Hochberg): of the blocks with
//           q below 0.05, about 5% are expected to be there by chance alone
//
//   N = 62, K = 19: a block of 30 tallying 10 has share 0.333, lift 1.09, p 0.43;
//                   a block of 12 tallying 9 has share 0.75, lift 2.45, p 0.00057.
//
// A tally above min(size, K) is more than the block's members and the selection allow
// (a tail match lets one member count for two selected codes, "SH600105" and "600105"; a
// block code that ends with this one's counts for it too): no chance can be given for it,
// so p and q are undefined there, never 0. A block of no members is not tested: its p is
// 1 and it has no q.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diagnosis/market.h"

namespace varnel_sim {

// The natural logarithm of P(X >= observed), X hypergeometric over a population of
// `population` of which `successes` are marked, `draws` drawn without replacement. Computed
// from log-gamma with log-sum-exp, so it keeps its digits where the probability itself
// would underflow a double. 0 (p = 1) for observed at or below the least possible value;
// -infinity (p = 0) above the most possible. Arguments are clamped into a valid
// distribution (0 <= successes, draws <= population).
double log_upper_tail(int64_t population, int64_t successes, int64_t draws, double observed);

// Why a block's p is undefined.
enum class Impossible { kNo, kAboveSize, kAboveSelection };

struct BlockStats {
  std::optional<double> share;  // none for a block of no members
  std::optional<double> lift;   // none also when nothing is selected
  std::optional<double> log_p;  // natural log of the chance of a tally this high; none when impossible
  std::optional<double> log_q;  // natural log of q; none for a block not tested
  Impossible impossible = Impossible::kNo;
};
BlockStats block_stats(double tally, int64_t size, int64_t selected, int64_t market);

// Sets each tested entry's log_q from its log_p, the Benjamini-Hochberg adjustment over
// every block tested (a block with members and a defined p): with the m tested blocks'
// p in rising order, q(i) = min over j >= i of p(j) * m / j, at most 1. Gives m.
size_t adjust_for_testing(std::vector<BlockStats*>& tested);

// Why p is undefined, for a reader: "the tally is more than the block's 1 member".
std::string impossible_reason(Impossible why, int64_t size, int64_t selected);

// How reports print them: share "75.0%", lift "2.45", p and q with two digits from their
// logarithm ("0.00011", "3.2e-917"), "-" for what is undefined.
std::string format_share(const std::optional<double>& share);
std::string format_lift(const std::optional<double>& lift);
std::string format_p(const std::optional<double>& log_p);

// The same for CSV: plain numbers with six digits, "" for what is undefined.
std::string csv_number(const std::optional<double>& value);
std::string csv_p(const std::optional<double>& log_p);

}  // namespace varnel_sim
