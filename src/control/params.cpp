// The tuned base design: setpoints at the plant's base operating point,
// gains and reset times found with the step-test and tuning tools in
// control/tools/ (docs/control.md tells how).
#include "control/design.h"
#include "plantsim/control.h"
#include "plantsim/names.h"

namespace plantsim {

namespace {

// The override starts cutting production this far below the reactor
// pressure limit: enough for the cut to stop the rise of the worst upsets
// (feed 3 lost) before the limit.
constexpr double kPressureOverrideMarginKpa = 150.0;

}  // namespace

ControllerParams default_controller_params() {
  ControllerParams p{};
  // clang-format off
  //              setpoint  gain     reset_h  sample out_lo out_hi filter_h
  p.loop[0]  = {  120.4,   -11.25,   0.0333,    5,    0.0, 100.0,  0.0};  // reactor_temp
  p.loop[1]  = {   50.0,    -1.5,    1.0,      10,    0.0, 100.0,  0.0};  // separator_level
  p.loop[2]  = {   50.0,    -1.5,    0.667,    10,    0.0, 100.0,  0.0};  // stripper_level
  p.loop[3]  = { 2705.0,    -1.125,  0.45,     10,    0.0, 100.0,  0.0};  // reactor_pressure
  p.loop[4]  = {   75.0,     0.6,    3.0,      60,   60.0, 100.0,  0.0};  // reactor_level
  p.loop[5]  = {   22.9487,  2.0,    0.7,      60,   50.0, 130.0,  0.0};  // production
  p.loop[6]  = {   32.9575,  9.0,    0.5,     360,    0.0, 100.0,  0.0};  // purge_x1
  p.loop[7]  = {   23.9781,  1.5,    0.667,   360,    0.0, 100.0,  0.0};  // purge_x3
  p.loop[8]  = {   53.724,  -0.45,   3.0,     900,    0.0, 100.0,  0.0};  // product_x7
  p.loop[9]  = {    0.0,    -0.1,    0.1,      10,    0.0,  40.0,  0.0};  // pressure_override
  p.loop[10] = {   80.1094, -4.5,    0.0667,    5,    0.0, 100.0,  0.0};  // separator_temp
  p.loop[11] = {   65.731,   2.0,    0.5,      10,    0.0, 100.0,  0.0};  // stripper_temp
  // clang-format on
  p.loop[control::kPressureOverride - 1].setpoint =
      limit(limit_number("reactor_pressure_high")).threshold - kPressureOverrideMarginKpa;
  p.feed_1_at_full_index = 63.0526;  // feed 1 valve command at the base case
  return p;
}

}  // namespace plantsim
