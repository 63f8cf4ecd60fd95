// Streams that leave a vessel take its composition and temperature; their
// mean molecular weights and molar enthalpies follow.
#include "model/evaluation.h"
#include "physics/properties.h"

namespace plant {

void compute_stream_properties(DataStore& store) {
  ProcessBlock& pb = store.process_block;
  const ComponentTable& c = store.component_table;
  StreamCompTable& x = pb.stream_fraction;
  StreamVector& mw = pb.stream_mol_weight;

  constexpr int kWeighed[] = {1, 2, 6, 8, 9, 10};
  for (int s : kWeighed) mw[s] = 0.0;
  for (int k = 1; k <= kComponents; ++k) {
    x[6][k] = pb.header_fraction[k];            // header to reactor
    x[8][k] = pb.reactor_vapour_fraction[k];    // reactor to separator
    x[9][k] = pb.separator_vapour_fraction[k];  // recycle
    x[10][k] = pb.separator_vapour_fraction[k]; // purge
    x[11][k] = pb.separator_liquid_fraction[k]; // separator liquid
    x[13][k] = pb.stripper_fraction[k];         // stripper product
    for (int s : kWeighed) mw[s] += x[s][k] * c.mol_weight[k];
  }

  StreamVector& temp = pb.stream_temp;
  temp[6] = pb.header_temp;
  temp[8] = pb.reactor_temp;
  temp[9] = pb.separator_temp;
  temp[10] = pb.separator_temp;
  temp[11] = pb.separator_temp;
  temp[13] = pb.stripper_temp;

  StreamVector& H = pb.stream_enthalpy;
  constexpr int kVapourStreams[] = {1, 2, 3, 4, 6, 8, 9};
  for (int s : kVapourStreams) mixture_enthalpy(c, x[s], temp[s], H[s], kVapour);
  H[10] = H[9];  // before the compressor work is added to stream 9
  mixture_enthalpy(c, x[11], temp[11], H[11], kLiquid);
  mixture_enthalpy(c, x[13], temp[13], H[13], kLiquid);
}

}  // namespace plant
