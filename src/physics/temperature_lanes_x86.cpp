// The wide code of mixture_temperatures: four solves a vector (AVX), each
// lane taking exactly the plain code's operations in the plain code's order
// (enthalpy_with_slope, the Newton step, the test), so each solve ends with
// the bits it has alone. A solve that has finished keeps its result while
// the others go on. Chosen at run time; other processors take the plain code.
#include "physics/properties.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>

namespace plant {
namespace {

using namespace property_constants;

// Four solves, gathered: per component the molar factor, the
// heat-capacity coefficients of the phase and the vaporization heat.
struct PropertyQuad {
  alignas(32) double xm[kComponents][4], a[kComponents][4], b[kComponents][4], c[kComponents][4],
      vap[kComponents][4];
  alignas(32) double vapour[4];  // all bits set: the phase adds the vaporization heat
  alignas(32) double energy[4];  // all bits set: the vapour internal energy
  alignas(32) double target[4];  // the enthalpy to match
  alignas(32) double temp[4];    // deg C: the guess
};

double all_bits() {
  const uint64_t ones = ~uint64_t(0);
  double d;
  __builtin_memcpy(&d, &ones, sizeof d);
  return d;
}

// Solves 0..3, the ones past count padded with a copy of the first.
void gather(const TemperatureSolve* jobs, int count, PropertyQuad& q) {
  for (int j = 0; j < 4; ++j) {
    const TemperatureSolve& job = jobs[j < count ? j : 0];
    const ComponentTable& t = *job.table;
    const property_detail::HeatCapacity cp = property_detail::heat_capacity(t, job.phase);
    for (int k = 1; k <= kComponents; ++k) {
      q.xm[k - 1][j] = (*job.fraction)[k] * t.mol_weight[k];
      q.a[k - 1][j] = cp.a[k];
      q.b[k - 1][j] = cp.b[k];
      q.c[k - 1][j] = cp.c[k];
      q.vap[k - 1][j] = t.vaporization_heat[k];
    }
    q.vapour[j] = cp.vapour ? all_bits() : 0.0;
    q.energy[j] = job.phase == kVapourEnergy ? all_bits() : 0.0;
    q.target[j] = job.target;
    q.temp[j] = *job.temp;
  }
}

// The molar enthalpy term of component k (enthalpy_term times the molar
// factor): ((c t2 / 3 + (b t 0.5 + a)) t) 1.8, plus the vaporization heat
// for vapour.
__attribute__((target("avx"))) inline __m256d enthalpy_term(const PropertyQuad& p, int k, __m256d t,
                                                            __m256d t2) {
  const __m256d a = _mm256_load_pd(p.a[k]), b = _mm256_load_pd(p.b[k]), c = _mm256_load_pd(p.c[k]);
  __m256d term = _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(c, t2), _mm256_set1_pd(3.0)),
                               _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(b, t), _mm256_set1_pd(0.5)), a));
  term = _mm256_mul_pd(_mm256_mul_pd(term, t), _mm256_set1_pd(kEnthalpyScale));
  term = _mm256_blendv_pd(term, _mm256_add_pd(term, _mm256_load_pd(p.vap[k])), _mm256_load_pd(p.vapour));
  return _mm256_mul_pd(_mm256_load_pd(p.xm[k]), term);
}

// The internal energy's pV term: h - (t + 273.15) 3.57696e-6 where the phase says so.
__attribute__((target("avx"))) inline __m256d less_pv(const PropertyQuad& p, __m256d h, __m256d t) {
  const __m256d pv = _mm256_mul_pd(_mm256_add_pd(t, _mm256_set1_pd(kKelvinOffset)),
                                   _mm256_set1_pd(kVapourEnergyFactor));
  return _mm256_blendv_pd(h, _mm256_sub_pd(h, pv), _mm256_load_pd(p.energy));
}

// Up to kMaxTemperatureSolves solves in quads, the quads' Newton steps in
// turns (one step of each unfinished quad a turn), so that their chains of
// divisions overlap.
__attribute__((target("avx"))) void solve_quads(const TemperatureSolve* solves, int count) {
  constexpr int kMaxQuads = kMaxTemperatureSolves / 4;
  const int quads = (count + 3) / 4;
  PropertyQuad q[kMaxQuads];
  __m256d temp[kMaxQuads], done[kMaxQuads];
  bool finished[kMaxQuads];
  for (int g = 0; g < quads; ++g) {
    gather(solves + 4 * g, count - 4 * g, q[g]);
    temp[g] = _mm256_load_pd(q[g].temp);
    done[g] = _mm256_setzero_pd();  // all bits set in a finished lane
    finished[g] = false;
  }
  const __m256d scale = _mm256_set1_pd(kEnthalpyScale), energy_factor = _mm256_set1_pd(kVapourEnergyFactor),
                tolerance = _mm256_set1_pd(kTemperatureTolerance), sign = _mm256_set1_pd(-0.0);
  int open = quads;
  for (int step = 0; step < kIterationLimit && open > 0; ++step)
    for (int g = 0; g < quads; ++g) {
      if (finished[g]) continue;
      const PropertyQuad& p = q[g];
      const __m256d t = temp[g], t2 = _mm256_mul_pd(t, t);
      __m256d h = _mm256_setzero_pd(), s = _mm256_setzero_pd();
      for (int k = 0; k < kComponents; ++k) {
        h = _mm256_add_pd(h, enthalpy_term(p, k, t, t2));
        // (c t2 + (b t + a)) 1.8, times the molar factor
        const __m256d a = _mm256_load_pd(p.a[k]), b = _mm256_load_pd(p.b[k]), c = _mm256_load_pd(p.c[k]);
        const __m256d slope = _mm256_mul_pd(
            _mm256_add_pd(_mm256_mul_pd(c, t2), _mm256_add_pd(_mm256_mul_pd(b, t), a)), scale);
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_load_pd(p.xm[k]), slope));
      }
      h = less_pv(p, h, t);
      s = _mm256_blendv_pd(s, _mm256_sub_pd(s, energy_factor), _mm256_load_pd(p.energy));
      const __m256d target = _mm256_load_pd(p.target);
      const __m256d d = _mm256_xor_pd(_mm256_div_pd(_mm256_sub_pd(h, target), s), sign);  // -(e / s)
      temp[g] = _mm256_blendv_pd(_mm256_add_pd(t, d), t, done[g]);
      const __m256d small = _mm256_cmp_pd(_mm256_andnot_pd(sign, d), tolerance, _CMP_LT_OQ);
      done[g] = _mm256_or_pd(done[g], small);
      if (_mm256_movemask_pd(done[g]) == 0xF) finished[g] = true, --open;
    }
  for (int g = 0; g < quads; ++g) {
    alignas(32) double out[4];
    _mm256_store_pd(out, _mm256_blendv_pd(_mm256_load_pd(q[g].temp), temp[g], done[g]));  // unfinished: the guess
    for (int j = 0; j < 4 && 4 * g + j < count; ++j) *solves[4 * g + j].temp = out[j];
  }
}

}  // namespace

bool wide_temperatures_available() { return __builtin_cpu_supports("avx"); }

void mixture_temperatures_wide(const TemperatureSolve* solves, int count) {
  if (count > 0) solve_quads(solves, count);
}

}  // namespace plant

#else  // no wide code on this processor or compiler

namespace plant {
bool wide_temperatures_available() { return false; }
void mixture_temperatures_wide(const TemperatureSolve*, int) {}  // never called
}  // namespace plant

#endif
