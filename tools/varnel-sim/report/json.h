// json.h — the report as one JSON document for scripts: codes and texts in UTF-8, a whole
// tally as an integer, p beside its base-10 logarithm (p underflows a double below 1e-308).
#pragma once

#include <string>

#include "common/code_page.h"
#include "report/model.h"

namespace varnel_sim {

std::string render_json(const ReportModel& model, const CodePage& code_page);

}  // namespace varnel_sim
