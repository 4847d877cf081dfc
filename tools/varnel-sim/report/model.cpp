/*
 * Gives the renderers a ranked copy, so the stored table keeps its order, and finds the columns of
 * the diff slots, which the table must contain.
 */
#include "report/model.h"

#include <algorithm>

namespace varnel_sim {

TallyTable ReportModel::ranked(int top) const {
  TallyTable t = table;
  rank_and_order(t, sort, top);
  return t;
}

std::vector<DiffRow> ReportModel::diff_rows(const TallyTable& t) const {
  const auto column = [&](int32_t slot) {
    return static_cast<size_t>(std::find(t.slots.begin(), t.slots.end(), slot) - t.slots.begin());
  };
  return varnel_sim::diff_rows(t, column(diff_a), column(diff_b), 0);
}

}  // namespace varnel_sim
