// The Controller class: the plain-data functions bound to one Plant.
#include "numerics/float_model.h"
#include "plantsim/control.h"
#include "plantsim/plant.h"

namespace plantsim {

Controller::Controller() : params_(default_controller_params()) {}

Controller::Controller(const ControllerParams& params) : params_(params) {
  validate_controller_params(params_);
}

void Controller::set_params(const ControllerParams& params) {
  // Checked before the assignment, so refused parameters leave the old ones in force. The loop
  // states stay, and the loops go on from their present outputs.
  validate_controller_params(params);
  params_ = params;
}

void Controller::restore(const ControllerParams& params, const ControllerState& state) {
  // Packing and unpacking into locals first means that a throw from either leaves the controller
  // unchanged, with parameters and state still a matching pair.
  double packed[kControllerPackedCount];
  pack_controller(params, state, packed);
  ControllerParams p{};
  ControllerState st{};
  unpack_controller(p, st, packed);
  params_ = p;
  state_ = st;
}

void Controller::start(const Plant& plant) {
  controller_start(params_, state_, plant.time(), plant.meas().data(), plant.mv().data());
}

// Needs an earlier start(). The plant is not const because the new valve commands are written
// straight into its mv() array.
void Controller::update(Plant& plant) {
  controller_update(params_, state_, plant.time(), plant.meas().data(), plant.mv().data());
}

}  // namespace plantsim
