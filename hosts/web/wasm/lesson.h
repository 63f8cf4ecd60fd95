// Lessons: a scenario file (the same TOML as `plantsim run`, read by the
// library's reader) loaded into a console session. Loading starts the
// session from the file's seed, loop mode and plant options, schedules
// every change of the file, and keeps its notes and length; the page runs
// it (a CSV row every sample_s steps, as plantsim run records them) and
// shows each note when the step of its event has come.
#pragma once

#include <string>
#include <vector>

#include "plantsim/scenario.h"
#include "session.h"

namespace console {

// The lesson a session holds: notes and length; none loaded: steps 0.
struct Lesson {
  long steps = 0;     // the lesson's length in steps (step_index of its hours)
  long sample_s = 60; // s of plant time between CSV rows
  std::vector<plantsim::ScenarioNote> notes;  // sorted by time
  std::vector<long> note_steps;  // per note: the step its event acts after (the note shows then)
};

// Reads text as a scenario file named `name` and loads it into s (its
// lesson in lesson); a file the reader refuses, or without hours, throws
// (plantsim::InputError, with file, line and key) and leaves both alone.
void load_lesson(Session& s, Lesson& lesson, const std::string& text, const std::string& name);

// The lesson as JSON: {"steps", "sample_s", "notes": plantsim::notes_json}.
std::string lesson_json(const Lesson& lesson);

// Runs a loaded lesson to its end, or to a trip or a reading that is not
// finite, recording a CSV row every sample_s steps: the native reference
// for the page, which runs it in the same pieces. Returns the notes' texts
// in the order they came.
std::vector<std::string> run_lesson(Session& s, const Lesson& lesson);

}  // namespace console
