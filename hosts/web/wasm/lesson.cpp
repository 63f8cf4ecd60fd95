#include "lesson.h"

#include <algorithm>
#include <stdexcept>

#include "plantsim/input_error.h"
#include "plantsim/run.h"

namespace console {

void load_lesson(Session& s, Lesson& lesson, const std::string& text, const std::string& name) {
  const plantsim::Scenario sc = plantsim::scenario_from_toml(text, name);
  if (sc.hours <= 0) throw plantsim::InputError(name, 0, "hours", "is missing: a lesson gives its length in hours");
  plantsim::SessionOptions o;
  o.closed_loop = sc.closed_loop;
  o.seed = sc.seed;
  o.plant = sc.options;
  o.controller = sc.controller;
  Lesson next;
  next.steps = plantsim::step_index(sc.hours);
  next.sample_s = sc.sample_s;
  next.notes = sc.notes;
  for (const plantsim::ScenarioNote& n : sc.notes) next.note_steps.push_back(plantsim::step_index(n.time_h));
  plantsim::Session fresh(o);  // checks the options before the session is touched
  for (const plantsim::Change& c : plantsim::scenario_changes(sc)) fresh.schedule(c);
  s.live = std::move(fresh);
  s.rows.clear();
  s.alarms = plantsim::AlarmWatch{};
  s.ended.clear();  // a lesson is a story of its own
  s.noted.clear();
  lesson = std::move(next);
}

std::string lesson_json(const Lesson& lesson) {
  return "{\"steps\":" + std::to_string(lesson.steps) + ",\"sample_s\":" + std::to_string(lesson.sample_s) +
         ",\"notes\":" + plantsim::notes_json(lesson.notes) + "}";
}

std::vector<std::string> run_lesson(Session& s, const Lesson& lesson) {
  std::vector<std::string> shown;
  size_t next = 0;
  record_row(s);
  while (true) {
    const long at = long(s.live.steps());
    for (; next < lesson.notes.size() && lesson.note_steps[next] <= at; ++next) shown.push_back(lesson.notes[next].text);
    if (at >= lesson.steps) break;
    long piece = std::min(lesson.steps - at, lesson.sample_s - at % lesson.sample_s);
    if (next < lesson.notes.size()) piece = std::min(piece, lesson.note_steps[next] - at);
    const plantsim::StepReport r = step(s, piece);
    // A row every sample_s steps, and the trip row: the evaluation that
    // crossed the limit ends the rows, as in every run file.
    if (r.steps && (s.live.steps() % lesson.sample_s == 0 || r.tripped)) record_row(s);
    if (r.tripped || r.failed) break;
  }
  return shown;
}

}  // namespace console
