// A scenario's notes as JSON, for the hosts that show them.
#include "plantsim/scenario.h"
#include "text/json.h"

namespace plantsim {

std::string notes_json(const std::vector<ScenarioNote>& notes) {
  Json a = Json::array();
  for (const ScenarioNote& n : notes)
    a.push_back({{"event", n.event}, {"time_h", n.time_h}, {"step", step_index(n.time_h)}, {"text", n.text}});
  return json_text(a);
}

}  // namespace plantsim
