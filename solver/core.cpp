// The solver core of one size as one translation unit, so that the silent
// solve inlines every kernel into one loop whatever compiles it: the CMake
// build, make_vorta.m or a user's own mex line. Compile this file alone,
// with VORTA_NS and the instance folder set, instead of the four below.
#include "solver/records.cpp"
#include "solver/matrix_support.cpp"
#include "solver/ldl.cpp"
#include "solver/solver.cpp"
