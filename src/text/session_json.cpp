// A session's event log as JSON, for hosts that hand it on (the console's page).
#include "plantsim/session.h"
#include "text/json.h"

namespace plantsim {

std::string log_json(const std::vector<LogEntry>& log) {
  Json a = Json::array();
  for (const LogEntry& e : log)
    a.push_back({{"time_h", e.time_h}, {"step", e.step}, {"source", e.source}, {"kind", change_kind_name(e.kind)},
                 {"item", e.item}, {"old", e.old_value}, {"new", e.new_value}});
  return json_text(a);
}

}  // namespace plantsim
