// stats.h — what a tally means beside the block's size: which blocks hold more of the
// selection than their size explains.
//
// The market is every distinct member code of the blocks the plug-in gathered (N); the
// selection of a slot is the distinct stocks of its lists that some block lists (K). For a
// block of `size` members with `tally` of them selected:
//   share = tally / size            the part of the block that is selected
//   lift  = share / (K / N)         how many times the market's own share that is
//   p     = P(X >= tally)           X hypergeometric: `size` draws from N stocks of which K
//                                   are selected, i.e. the chance that K stocks picked at
//                                   random from the market put at least `tally` into it
//
//   N = 62, K = 19: a block of 30 tallying 10 has share 0.333, lift 1.09, p 0.43;
//                   a block of 12 tallying 9 has share 0.75, lift 2.45, p 0.00057.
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

struct BlockStats {
  std::optional<double> share;  // none for a block of no members
  std::optional<double> lift;   // none also when nothing is selected
  double log_p = 0;             // natural log of the chance of a tally this high
};
BlockStats block_stats(double tally, int64_t size, int64_t selected, int64_t market);

// How reports print them: share "75.0%", lift "2.45", p with two digits from its
// logarithm ("0.00011", "3.2e-917"), "-" for what is undefined.
std::string format_share(const std::optional<double>& share);
std::string format_lift(const std::optional<double>& lift);
std::string format_p(double log_p);

// The same for CSV: plain numbers with six digits, "" for what is undefined.
std::string csv_number(const std::optional<double>& value);
std::string csv_p(double log_p);

}  // namespace varnel_sim
