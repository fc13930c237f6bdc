// Bits are the behaviour: results are compared bit for bit. Two names, two
// meanings: same_bits counts any two NaNs equal (IEEE leaves a NaN's sign
// and payload open, and the lane units' NaNs may differ there from the
// single solve's); identical_bits compares every bit, for a test whose
// point is the sign of a zero or a NaN.
#pragma once

#include <cmath>
#include <cstring>

namespace vorta::testing {

inline bool identical_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool same_bits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || identical_bits(a, b);
}

}  // namespace vorta::testing
