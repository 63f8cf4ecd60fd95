/*
 * Moves the store to and from a flat array of 869 doubles and proves at compile time that the two
 * layouts agree. Blocks made only of doubles are copied as raw bytes, which is valid only while
 * the assertions on offsets, sizes and block order hold. Integer blocks are half as wide in the
 * store, so they are converted element by element, and the seed is a plain assignment. Packing and
 * unpacking take their positions from the same block constants, so a block added to one direction
 * must be added to the other.
 */
#include "model/data_store.h"

#include <cstring>
#include <type_traits>

namespace plant {
namespace {

// ---- Layout checks: the struct is the packed layout, element by element. ----

static_assert(std::is_trivially_copyable<DataStore>::value &&
                  std::is_standard_layout<DataStore>::value,
              "the store must stay plain data");

// Elements count from 1, so the macro subtracts one before scaling to bytes: reactor_vapour_holdup
// at element 9 must lie 8 doubles, or 64 bytes, into the struct. Only the start of a field is
// tested; its length is pinned by the start of the field after it.
#define PB_AT(field, element)                                              \
  static_assert(offsetof(ProcessBlock, field) == ((element)-1) * sizeof(double), \
                #field " must start at process_block element " #element)

PB_AT(reactor_liquid_holdup, 1);
PB_AT(reactor_vapour_holdup, 9);
PB_AT(reactor_liquid_total, 17);
PB_AT(reactor_vapour_total, 18);
PB_AT(reactor_liquid_fraction, 19);
PB_AT(reactor_vapour_fraction, 27);
PB_AT(reactor_energy, 35);
PB_AT(reactor_molar_enthalpy, 36);
PB_AT(reactor_temp, 37);
PB_AT(reactor_temp_k, 38);
PB_AT(reactor_liquid_density, 39);
PB_AT(reactor_liquid_volume, 40);
PB_AT(reactor_vapour_volume, 41);
PB_AT(reactor_volume, 42);
PB_AT(reactor_pressure, 43);
PB_AT(reactor_partial_pressure, 44);
PB_AT(reactor_production, 52);
PB_AT(reaction_rate, 60);
PB_AT(reaction_heat, 64);
PB_AT(reactor_coolant_flow, 65);
PB_AT(reactor_coolant_temp, 66);
PB_AT(reactor_heat_duty, 67);
PB_AT(reactor_coolant_capacity, 68);
PB_AT(reactor_ua, 69);
PB_AT(separator_liquid_holdup, 70);
PB_AT(separator_vapour_holdup, 78);
PB_AT(separator_liquid_total, 86);
PB_AT(separator_vapour_total, 87);
PB_AT(separator_liquid_fraction, 88);
PB_AT(separator_vapour_fraction, 96);
PB_AT(separator_energy, 104);
PB_AT(separator_molar_enthalpy, 105);
PB_AT(separator_temp, 106);
PB_AT(separator_temp_k, 107);
PB_AT(separator_liquid_density, 108);
PB_AT(separator_liquid_volume, 109);
PB_AT(separator_vapour_volume, 110);
PB_AT(separator_volume, 111);
PB_AT(separator_pressure, 112);
PB_AT(separator_partial_pressure, 113);
PB_AT(separator_coolant_flow, 121);
PB_AT(separator_coolant_temp, 122);
PB_AT(separator_heat_duty, 123);
PB_AT(separator_coolant_capacity, 124);
PB_AT(stripper_holdup, 125);
PB_AT(stripper_total, 133);
PB_AT(stripper_fraction, 134);
PB_AT(stripper_energy, 142);
PB_AT(stripper_molar_enthalpy, 143);
PB_AT(stripper_temp, 144);
PB_AT(stripper_liquid_density, 145);
PB_AT(stripper_liquid_volume, 146);
PB_AT(stripper_level_span, 147);
PB_AT(stripper_heat_duty, 148);
PB_AT(header_holdup, 149);
PB_AT(header_total, 157);
PB_AT(header_fraction, 158);
PB_AT(header_energy, 166);
PB_AT(header_molar_energy, 167);
PB_AT(header_temp, 168);
PB_AT(header_temp_k, 169);
PB_AT(header_volume, 170);
PB_AT(header_pressure, 171);
PB_AT(valve_target, 172);
PB_AT(valve_range, 184);
PB_AT(valve_time_const, 196);
PB_AT(stream_flow, 208);
// Thirteen streams of eight components take 104 elements, so the next table starts at 221 + 104 =
// 325. Stream 7, component 1 of this table is element 221 + 6 * 8 = 269.
PB_AT(stream_comp_flow, 221);
PB_AT(stream_fraction, 325);
PB_AT(stream_mol_weight, 429);
PB_AT(stream_enthalpy, 442);
PB_AT(stream_temp, 455);
PB_AT(stripper_split, 468);
PB_AT(compressor_max_flow, 476);
PB_AT(compressor_max_ratio, 477);
PB_AT(compressor_work, 478);
PB_AT(reactor_coolant_inlet_temp, 479);
PB_AT(separator_coolant_inlet_temp, 480);
PB_AT(reaction_heat_coeff, 481);
// The unused fields are checked too, because they hold the later elements in place: 22 of them
// from 485 put analyzer_hold at 507.
PB_AT(unused_483, 483);
PB_AT(agitator_factor, 484);
PB_AT(unused_485, 485);
PB_AT(analyzer_hold, 507);
PB_AT(noise_sigma, 526);
PB_AT(next_sample_time_1, 567);
PB_AT(next_sample_time_2, 568);
PB_AT(valve_stick_band, 569);
#undef PB_AT

// Closes the last field, which has no successor to pin its length: valve_stick_band starts at 569
// and its 12 values end at 580.
static_assert(sizeof(ProcessBlock) == 580 * sizeof(double), "process_block is 580 doubles");
static_assert(sizeof(StreamCompTable) == 104 * sizeof(double), "13 streams of 8 components");

// Here the number counts whole arrays of twelve. Array 5, walk_t_start, begins 4 * 12 = 48 doubles
// into the table, which is packed element 593 + 48 = 641.
#define WT_AT(field, array)                                                         \
  static_assert(offsetof(WalkTable, field) == ((array)-1) * kWalks * sizeof(double), \
                #field " must be walk_table array " #array)
WT_AT(walk_a0, 1);
WT_AT(walk_a1, 2);
WT_AT(walk_a2, 3);
WT_AT(walk_a3, 4);
WT_AT(walk_t_start, 5);
WT_AT(walk_t_end, 6);
WT_AT(walk_len_dev, 7);
WT_AT(walk_len_mean, 8);
WT_AT(walk_level_dev, 9);
WT_AT(walk_level_base, 10);
WT_AT(walk_slope_dev, 11);
#undef WT_AT

// Same scheme with arrays of eight: mol_weight, array 14, begins 104 doubles in and fills packed
// elements 841 to 848.
#define CT_AT(field, array)                                                                   \
  static_assert(offsetof(ComponentTable, field) == ((array)-1) * kComponents * sizeof(double), \
                #field " must be component_table array " #array)
CT_AT(vapour_pressure_a, 1);
CT_AT(vapour_pressure_b, 2);
CT_AT(vapour_pressure_c, 3);
CT_AT(liquid_cp_a, 4);
CT_AT(liquid_cp_b, 5);
CT_AT(liquid_cp_c, 6);
CT_AT(vapour_cp_a, 7);
CT_AT(vapour_cp_b, 8);
CT_AT(vapour_cp_c, 9);
CT_AT(vaporization_heat, 10);
CT_AT(density_a, 11);
CT_AT(density_b, 12);
CT_AT(density_c, 13);
CT_AT(mol_weight, 14);
#undef CT_AT

// Each packed block has the size of its store block and follows the one
// before it without a gap; together they fill the 869 elements.
static_assert(sizeof(ProcessBlock) == packed::process_block.count * sizeof(double), "");
static_assert(sizeof(WalkTable) == packed::walk_table.count * sizeof(double), "");
static_assert(sizeof(ComponentTable) == packed::component_table.count * sizeof(double), "");
// Measured in int32_t, not double, because these blocks are widened on the way out. The conversion
// loops run over the array's own length, so this check is what ties that length to the packed
// count.
static_assert(sizeof(DataStore::valve_stick_flags) == packed::valve_stick_flags.count * sizeof(int32_t), "");
static_assert(sizeof(DataStore::walk_enable) == packed::walk_enable.count * sizeof(int32_t), "");
static_assert(sizeof(DataStore::dist_flags) == packed::dist_flags.count * sizeof(int32_t), "");
// True when b starts right after a's last element, as with 1 + 580 = 581 for the first pair.
constexpr bool follows(PackedBlock a, PackedBlock b) { return a.first + a.count == b.first; }
static_assert(packed::process_block.first == 1, "");
static_assert(follows(packed::process_block, packed::valve_stick_flags), "");
static_assert(follows(packed::valve_stick_flags, packed::walk_table), "");
static_assert(follows(packed::walk_table, packed::walk_enable), "");
static_assert(follows(packed::walk_enable, packed::component_table), "");
static_assert(follows(packed::component_table, packed::random_seed), "");
static_assert(follows(packed::random_seed, packed::dist_flags), "");
static_assert(packed::dist_flags.first + packed::dist_flags.count - 1 == kPacked, "");
// The store's blocks come in the same order as the packed blocks.
static_assert(offsetof(DataStore, process_block) < offsetof(DataStore, valve_stick_flags) &&
                  offsetof(DataStore, valve_stick_flags) < offsetof(DataStore, walk_table) &&
                  offsetof(DataStore, walk_table) < offsetof(DataStore, walk_enable) &&
                  offsetof(DataStore, walk_enable) < offsetof(DataStore, component_table) &&
                  offsetof(DataStore, component_table) < offsetof(DataStore, random_seed) &&
                  offsetof(DataStore, random_seed) < offsetof(DataStore, dist_flags),
              "store blocks in packed order");

// ---- Copies ----

// Packed element k of a raw array of 869 doubles.
double* element(double* packed, int k) { return packed + (k - 1); }
const double* element(const double* packed, int k) { return packed + (k - 1); }

// The byte count comes from the block constant, not from the type of the source, so a pair that
// does not match would read past the block. Bits are preserved exactly, NaN included. The array
// must not overlap the store, as memcpy requires.
void copy_out(const void* block, PackedBlock where, double* p) {
  std::memcpy(element(p, where.first), block, where.count * sizeof(double));
}
void copy_in(void* block, PackedBlock where, const double* p) {
  std::memcpy(block, element(p, where.first), where.count * sizeof(double));
}
// Index 1 lands on the block's first element, hence the - 1: dist_flags[20] goes to 850 + 20 - 1 =
// 869. Every int32_t is exact as a double.
template <int N>
void ints_out(const OneBased<int32_t, N>& ints, PackedBlock where, double* p) {
  for (int i = 1; i <= N; ++i) *element(p, where.first + i - 1) = double(ints[i]);
}
// Values are converted but not forced to 0 or 1: 1.9 becomes 1, -0.5 becomes 0 and 7 stays 7.
template <int N>
void ints_in(OneBased<int32_t, N>& ints, PackedBlock where, const double* p) {
  for (int i = 1; i <= N; ++i) ints[i] = to_int32(*element(p, where.first + i - 1));
}

}  // namespace

// Writes every one of the 869 elements, so the array may be uninitialised on entry.
void pack_data_store(const DataStore& s, double* p) {
  copy_out(&s.process_block, packed::process_block, p);
  ints_out(s.valve_stick_flags, packed::valve_stick_flags, p);
  copy_out(&s.walk_table, packed::walk_table, p);
  ints_out(s.walk_enable, packed::walk_enable, p);
  copy_out(&s.component_table, packed::component_table, p);
  *element(p, packed::random_seed.first) = s.random_seed;
  ints_out(s.dist_flags, packed::dist_flags, p);
}

// The options and noise_seed are not in the packed state either, so they keep whatever the store
// held before the call.
void unpack_data_store(DataStore& s, const double* p) {
  copy_in(&s.process_block, packed::process_block, p);
  ints_in(s.valve_stick_flags, packed::valve_stick_flags, p);
  copy_in(&s.walk_table, packed::walk_table, p);
  ints_in(s.walk_enable, packed::walk_enable, p);
  copy_in(&s.component_table, packed::component_table, p);
  // Kept as a double: the seed can reach almost 2^32, and to_int32 would cut anything above
  // 2147483647.
  s.random_seed = *element(p, packed::random_seed.first);
  ints_in(s.dist_flags, packed::dist_flags, p);
}

void pack_data_store(const DataStore& s, PackedState& p) { pack_data_store(s, p.data()); }
void unpack_data_store(DataStore& s, const PackedState& p) { unpack_data_store(s, p.data()); }

}  // namespace plant
