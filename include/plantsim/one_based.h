// Fixed-size arrays indexed from 1, as every vector of the plant model is
// (states 1..50, components 1..8, streams 1..13, valves 1..12, ...).
//
// The model is written with the same indices as its equations, so the one
// place where 1-based becomes 0-based is operator[] below. Raw storage is
// reachable through data() for copying whole blocks (packing, host arrays).
#pragma once

#include <cassert>
#include <cstddef>

namespace plantsim {

template <class T, int N>
struct OneBased {
  static_assert(N > 0, "empty arrays have no place in the model");
  static constexpr int size = N;

  T v[N];  // v[0] is element 1

  T& operator[](int i) {
    assert(i >= 1 && i <= N);
    return v[i - 1];
  }
  const T& operator[](int i) const {
    assert(i >= 1 && i <= N);
    return v[i - 1];
  }
  T* data() { return v; }
  const T* data() const { return v; }
};

}  // namespace plantsim
