#include "report/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace varnel_sim {

namespace {

double log_choose(double n, double k) { return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1); }

}  // namespace

double log_upper_tail(int64_t population, int64_t successes, int64_t draws, double observed) {
  const int64_t big_n = std::max<int64_t>(population, 0);
  const int64_t n = std::clamp<int64_t>(successes, 0, big_n);
  const int64_t k_draws = std::clamp<int64_t>(draws, 0, big_n);
  const int64_t low = std::max<int64_t>(0, n + k_draws - big_n), high = std::min(n, k_draws);
  if (std::isnan(observed) || observed <= static_cast<double>(low)) return 0;
  if (observed > static_cast<double>(high)) return -std::numeric_limits<double>::infinity();
  const int64_t first = static_cast<int64_t>(std::ceil(observed));
  // The terms P(X = i) rise to the mode and fall after it. Each follows from the one before
  // by the ratio of neighbouring terms, and their sum is kept as scale * exp(top).
  const int64_t mode = static_cast<int64_t>(std::floor(double(n + 1) * double(k_draws + 1) / double(big_n + 2)));
  double term = log_choose(double(n), double(first)) + log_choose(double(big_n - n), double(k_draws - first)) -
                log_choose(double(big_n), double(k_draws));
  double top = term, scale = 1;
  for (int64_t i = first; i < high; ++i) {
    term += std::log(double(n - i) * double(k_draws - i)) -
            std::log(double(i + 1) * double(big_n - n - k_draws + i + 1));
    if (term > top) {
      scale = scale * std::exp(top - term) + 1;
      top = term;
    } else {
      scale += std::exp(term - top);
      // Past the mode every further term is smaller still: once below 1e-22 of the largest
      // the rest cannot move a double.
      if (i + 1 > mode && term < top - 50) break;
    }
  }
  return std::min(0.0, top + std::log(scale));
}

BlockStats block_stats(double tally, int64_t size, int64_t selected, int64_t market) {
  BlockStats s;
  if (size > 0) s.share = tally / static_cast<double>(size);
  if (s.share && selected > 0 && market > 0) s.lift = *s.share / (static_cast<double>(selected) / market);
  if (tally > static_cast<double>(std::max<int64_t>(size, 0))) {
    s.impossible = Impossible::kAboveSize;
  } else if (tally > static_cast<double>(std::max<int64_t>(selected, 0))) {
    s.impossible = Impossible::kAboveSelection;
  } else {
    s.log_p = log_upper_tail(market, size, selected, tally);
  }
  return s;
}

size_t adjust_for_testing(std::vector<BlockStats*>& tested) {
  std::stable_sort(tested.begin(), tested.end(), [](const BlockStats* a, const BlockStats* b) { return *a->log_p < *b->log_p; });
  // From the largest p down, each q is the least of p(j) * m / j for j at or after it.
  const double log_m = std::log(static_cast<double>(tested.size()));
  double least = 0;  // log 1
  for (size_t j = tested.size(); j-- > 0;) {
    least = std::min(least, *tested[j]->log_p + log_m - std::log(static_cast<double>(j + 1)));
    tested[j]->log_q = least;
  }
  return tested.size();
}

std::string impossible_reason(Impossible why, int64_t size, int64_t selected) {
  if (why == Impossible::kAboveSize) {
    return "the tally is more than the block's " + std::to_string(size) + (size == 1 ? " member" : " members");
  }
  return "the tally is more than the " + std::to_string(selected) + (selected == 1 ? " stock" : " stocks") + " selected";
}

namespace {

// A probability from its natural logarithm with `digits` significant digits: printed from
// the logarithm once the value itself would leave a double's range.
std::string probability(double log_p, int digits) {
  char text[48];
  if (std::isinf(log_p) && log_p < 0) return "0";
  if (log_p > -690) {
    std::snprintf(text, sizeof text, "%.*g", digits, std::exp(log_p));
    return text;
  }
  const double log10_p = log_p / std::log(10.0);
  double exponent = std::floor(log10_p);
  double mantissa = std::pow(10.0, log10_p - exponent);
  std::snprintf(text, sizeof text, "%.*g", digits, mantissa);
  if (std::string(text) == "10") mantissa = 1, exponent += 1;  // 9.996 rounds up a decade
  std::snprintf(text, sizeof text, "%.*ge%lld", digits, mantissa, static_cast<long long>(exponent));
  return text;
}

std::string printed(const char* format, double value) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string format_share(const std::optional<double>& share) {
  return share ? printed("%.1f%%", *share * 100) : "-";
}
std::string format_lift(const std::optional<double>& lift) { return lift ? printed("%.2f", *lift) : "-"; }
std::string format_p(const std::optional<double>& log_p) { return log_p ? probability(*log_p, 2) : "-"; }
std::string csv_number(const std::optional<double>& value) { return value ? printed("%.6g", *value) : ""; }
std::string csv_p(const std::optional<double>& log_p) { return log_p ? probability(*log_p, 6) : ""; }

}  // namespace varnel_sim
