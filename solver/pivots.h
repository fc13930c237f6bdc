// Static regularisation of one pivot by its expected sign. Both tests are
// strict, so a zero of either sign becomes +r or -r, and a NaN fails the test
// and stays NaN.
#pragma once

namespace vorta {

inline double reg_plus(double v, double r) { return v < 0.0 ? r : v + r; }
inline double reg_minus(double v, double r) { return v > 0.0 ? -r : v - r; }

}  // namespace vorta
