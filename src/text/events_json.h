// An event (plantsim/events.h) as a JSON value, for the documents that
// carry events: a run file's history (src/dataset).
#pragma once

#include "plantsim/events.h"
#include "text/json.h"

namespace plantsim {

// The columns of the events file as members (old_value and new_value null
// where they do not apply, a value that is not finite as its text "nan",
// "inf" or "-inf"); row >= 0 adds "row", the index of the run file's row it
// marks (a trip's trip row).
Json event_value(const Event& e, long row = -1);

}  // namespace plantsim
