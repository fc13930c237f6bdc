// Stopwatch, matrix printer and pseudo-random generators. Nothing in the solver
// calls these; they share one copy of their static state between both sizes.
#pragma once

#include <cstdint>
#include <ctime>

namespace vorta::util {

// Reading of the last tic(); 0 until the first one, so a toc() before any
// tic() reports the processor time used so far.
extern std::clock_t tic_timestart;

// State of the Lehmer generator behind randn(); reset_rand() puts it back to 1.
extern std::int64_t global_seed;

void tic();
// Processor seconds since the last tic(); toc() also prints them.
float toc();
float tocq();

// `values` is column-major, rows x cols. With sparse == 1, elements equal to
// zero print as a bare 0.
void printmatrix(const char* name, const double* values, int rows, int cols, int sparse);

// Uniform deviate in (0, 1). `reset` nonzero or a seed <= 0 refills the
// shuffle table, which is shared by every caller whatever seed they pass.
float ran1(std::int64_t* seed, int reset);
// Standard normal deviate; keeps the second deviate of each pair for the next call.
float randn_internal(std::int64_t* seed, int reset);
double randn();
// Seeds std::rand with 15, global_seed with 1, and primes the normal generator.
void reset_rand();
// Uniform in [lower, upper] from std::rand.
double unif(double lower, double upper);

}  // namespace vorta::util
