// The arithmetic the solve is written in. T is a double (one problem) or a
// vector of lanes (one problem per lane); every operation is exact IEEE
// arithmetic lane by lane, so a lane gives the bits of the single solve.
// A branch of the method is a select on a mask: for a double the mask is a
// bool and the select a plain conditional, which the compiler keeps a branch.
#pragma once

namespace vorta::core {
// Internal linkage: every unit, whatever instruction set it is compiled
// for, keeps its own copy (solver/instances.h says why).
namespace {

inline double select(bool mask, double if_true, double if_false) {
  return mask ? if_true : if_false;
}
inline bool any(bool mask) { return mask; }

#if defined(__GNUC__)
// W doubles side by side in one register (GCC/Clang vector extensions): 2
// for SSE2 and NEON, 4 for AVX2, 8 for AVX-512. Division, comparison and negation are the
// IEEE operations of each lane; a broadcast copies the bits (no arithmetic,
// so a zero keeps its sign).
template <int W>
struct LaneVector;
template <>
struct LaneVector<2> {
  typedef double V __attribute__((vector_size(16)));
  typedef long long M __attribute__((vector_size(16)));
  static V splat(double x) { return V{x, x}; }
  static M index() { return M{0, 1}; }
};
#if defined(__AVX__)
template <>
struct LaneVector<4> {
  typedef double V __attribute__((vector_size(32)));
  typedef long long M __attribute__((vector_size(32)));
  static V splat(double x) { return V{x, x, x, x}; }
  static M index() { return M{0, 1, 2, 3}; }
};
#endif
#if defined(__AVX512F__)
// With AVX-512 a comparison of these lands in a mask register and a select
// on it is one blend.
template <>
struct LaneVector<8> {
  typedef double V __attribute__((vector_size(64)));
  typedef long long M __attribute__((vector_size(64)));
  static V splat(double x) { return V{x, x, x, x, x, x, x, x}; }
  static M index() { return M{0, 1, 2, 3, 4, 5, 6, 7}; }
};
#endif

template <int W>
struct Lanes {
  static constexpr int width = W;
  using V = typename LaneVector<W>::V;
  using M = typename LaneVector<W>::M;
  V v;

  struct Mask {
    M m;
    friend Mask operator&(Mask a, Mask b) { return {a.m & b.m}; }
    // Bit l set for a true lane l.
    unsigned bits() const {
      long long lanes[W];
      __builtin_memcpy(lanes, &m, sizeof m);
      unsigned r = 0;
      for (int l = 0; l < W; ++l) r |= lanes[l] != 0 ? 1u << l : 0u;
      return r;
    }
  };

  Lanes() = default;
  Lanes(double x) : v(LaneVector<W>::splat(x)) {}  // NOLINT: implicit, as for a double
  static Lanes of(V x) {
    Lanes r;
    r.v = x;
    return r;
  }
  // The lanes to out[0 .. W): whole-vector reads, never one lane by index,
  // so that the vector can live in a register.
  void store(double* out) const { __builtin_memcpy(out, &v, sizeof v); }
  // Lane l becomes x, by a blend in registers (a store into one lane of a
  // vector in memory stalls the next load of the whole vector).
  void set(int l, double x) {
    const M at = LaneVector<W>::index() == static_cast<long long>(l);
    v = (V)(((M)LaneVector<W>::splat(x) & at) | ((M)v & ~at));
  }

  friend Lanes operator+(Lanes a, Lanes b) { return of(a.v + b.v); }
  friend Lanes operator-(Lanes a, Lanes b) { return of(a.v - b.v); }
  friend Lanes operator*(Lanes a, Lanes b) { return of(a.v * b.v); }
  friend Lanes operator/(Lanes a, Lanes b) { return of(a.v / b.v); }
  friend Lanes operator-(Lanes a) { return of(-a.v); }
  friend Mask operator<(Lanes a, Lanes b) { return {(M)(a.v < b.v)}; }
  friend Mask operator>(Lanes a, Lanes b) { return {(M)(a.v > b.v)}; }
  friend Mask operator<=(Lanes a, Lanes b) { return {(M)(a.v <= b.v)}; }
  friend Mask operator>=(Lanes a, Lanes b) { return {(M)(a.v >= b.v)}; }
  friend Mask operator==(Lanes a, Lanes b) { return {(M)(a.v == b.v)}; }
  friend Lanes select(Mask mask, Lanes if_true, Lanes if_false) {
    return of(mask.m ? if_true.v : if_false.v);
  }
};

// Two registers of W lanes that act as one vector of 2W. A single register
// is bound by the latency of its chain of operations; two independent chains
// fill the pipelines. The registers are plain vector members: GCC keeps a
// struct of vectors in registers, a struct of structs of vectors not.
template <int W>
struct Pair {
  static constexpr int width = 2 * W;
  using V = typename LaneVector<W>::V;
  using M = typename LaneVector<W>::M;
  V lo, hi;

  struct Mask {
    M lo, hi;
    friend Mask operator&(Mask a, Mask b) { return {a.lo & b.lo, a.hi & b.hi}; }
    unsigned bits() const {
      long long lanes[2 * W];
      __builtin_memcpy(lanes, &lo, sizeof lo);
      __builtin_memcpy(lanes + W, &hi, sizeof hi);
      unsigned r = 0;
      for (int l = 0; l < 2 * W; ++l) r |= lanes[l] != 0 ? 1u << l : 0u;
      return r;
    }
  };

  Pair() = default;
  Pair(double x) : lo(LaneVector<W>::splat(x)), hi(lo) {}  // NOLINT: implicit, as for a double
  static Pair of(V lo, V hi) {
    Pair r;
    r.lo = lo;
    r.hi = hi;
    return r;
  }
  void store(double* out) const {
    __builtin_memcpy(out, &lo, sizeof lo);
    __builtin_memcpy(out + W, &hi, sizeof hi);
  }
  // Lane l becomes x, by a blend in registers.
  void set(int l, double x) {
    const M at_lo = LaneVector<W>::index() == static_cast<long long>(l);
    const M at_hi = LaneVector<W>::index() == static_cast<long long>(l - W);
    const M xs = (M)LaneVector<W>::splat(x);
    lo = (V)((xs & at_lo) | ((M)lo & ~at_lo));
    hi = (V)((xs & at_hi) | ((M)hi & ~at_hi));
  }

  friend Pair operator+(Pair a, Pair b) { return of(a.lo + b.lo, a.hi + b.hi); }
  friend Pair operator-(Pair a, Pair b) { return of(a.lo - b.lo, a.hi - b.hi); }
  friend Pair operator*(Pair a, Pair b) { return of(a.lo * b.lo, a.hi * b.hi); }
  friend Pair operator/(Pair a, Pair b) { return of(a.lo / b.lo, a.hi / b.hi); }
  friend Pair operator-(Pair a) { return of(-a.lo, -a.hi); }
  friend Mask operator<(Pair a, Pair b) { return {(M)(a.lo < b.lo), (M)(a.hi < b.hi)}; }
  friend Mask operator>(Pair a, Pair b) { return {(M)(a.lo > b.lo), (M)(a.hi > b.hi)}; }
  friend Mask operator<=(Pair a, Pair b) { return {(M)(a.lo <= b.lo), (M)(a.hi <= b.hi)}; }
  friend Mask operator>=(Pair a, Pair b) { return {(M)(a.lo >= b.lo), (M)(a.hi >= b.hi)}; }
  friend Mask operator==(Pair a, Pair b) { return {(M)(a.lo == b.lo), (M)(a.hi == b.hi)}; }
  friend Pair select(Mask m, Pair if_true, Pair if_false) {
    return of(m.lo ? if_true.lo : if_false.lo, m.hi ? if_true.hi : if_false.hi);
  }
};
#endif

}  // namespace
}  // namespace vorta::core
