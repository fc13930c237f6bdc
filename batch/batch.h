// What a batch runs on, shared by the interface and the units compiled per
// instruction set: strided views of the inputs and outputs, so that both array
// forms of the interface use one driver, and the entry point of each unit.
// Plain aggregates only: no function with external linkage may be compiled in
// a unit built for another instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "solver/records.h"
#include "vorta/vorta.hpp"

namespace vorta::batch {

// Byte strides between problems. z and status may be null; status points at
// the optval of the first problem, the other fields at the offsets given.
// A host's results are rows of doubles instead: status_rows, when not null,
// are the optval, gap, steps and converged rows (one entry per problem).
struct BatchJob {
  const char* Q;
  std::size_t Q_stride;
  const char* m;
  std::size_t m_stride;
  char* t;
  std::size_t t_stride;
  char* z;
  std::size_t z_stride;
  char* status;
  std::size_t status_stride;
  std::size_t gap_at, steps_at, converged_at;  // from optval
  double* status_rows[4];
  std::int32_t method;  // vorta::method_ipm or method_exact; run_batch sets it
};

// Lane-iterations a batch ran, and those that advanced a problem.
struct BatchStats {
  std::uint64_t lane_iterations;
  std::uint64_t useful_iterations;
};

// Solves problems [begin, end) of the job and adds its counts to stats.
using BatchRunner = void (*)(const BatchJob& job, const core::Settings& settings, std::size_t begin,
                             std::size_t end, BatchStats& stats);

#if defined(VORTA_LANES_X86)
void batch_sse2_n1(const BatchJob&, const core::Settings&, std::size_t, std::size_t, BatchStats&);
void batch_sse2_n2(const BatchJob&, const core::Settings&, std::size_t, std::size_t, BatchStats&);
void batch_avx2_n1(const BatchJob&, const core::Settings&, std::size_t, std::size_t, BatchStats&);
void batch_avx2_n2(const BatchJob&, const core::Settings&, std::size_t, std::size_t, BatchStats&);
void batch_avx512_n1(const BatchJob&, const core::Settings&, std::size_t, std::size_t, BatchStats&);
void batch_avx512_n2(const BatchJob&, const core::Settings&, std::size_t, std::size_t, BatchStats&);
#elif defined(VORTA_LANES_NEON)
void batch_neon_n1(const BatchJob&, const core::Settings&, std::size_t, std::size_t, BatchStats&);
void batch_neon_n2(const BatchJob&, const core::Settings&, std::size_t, std::size_t, BatchStats&);
#endif

// Why a batch did not run, with a message that names the value.
enum class BatchError { none, bad_settings, bad_isa };
struct BatchReport {
  BatchError error;
  char message[256];
};

// Checks the settings (the table's ranges, the method's among them) and VORTA_ISA, then solves problems [0, count) of the job on
// the chosen instruction set and threads; counts into stats when not null.
// On an error nothing is written. Never throws.
template <int N>
BatchError run_batch(std::size_t count, const BatchJob& job, const vorta::Settings& settings,
                     BatchStats* stats, BatchReport* report);
extern template BatchError run_batch<1>(std::size_t, const BatchJob&, const vorta::Settings&,
                                        BatchStats*, BatchReport*);
extern template BatchError run_batch<2>(std::size_t, const BatchJob&, const vorta::Settings&,
                                        BatchStats*, BatchReport*);

// The threads run_batch<N> splits `count` problems over with these settings.
template <int N>
int threads_for(std::size_t count, const vorta::Settings& settings);
extern template int threads_for<1>(std::size_t, const vorta::Settings&);
extern template int threads_for<2>(std::size_t, const vorta::Settings&);

// The instruction set a batch would run on now, or null (and the report says
// why).
const char* batch_isa_name(BatchReport* report);

// A fixed sentence for bad_isa that names the instruction sets of this
// build, for an interface that cannot give the report's own message.
const char* isa_error_sentence();

// Internal linkage: every unit, whatever instruction set it is compiled
// for, keeps its own copy (solver/instances.h says why).
namespace {

// The status fields in records of type S, one per problem from `first`
// (null: none).
template <class S>
void point_status_at(BatchJob& job, S* first) {
  job.status = first != nullptr ? reinterpret_cast<char*>(&first->optval) : nullptr;
  job.status_stride = sizeof(S);
  job.gap_at = offsetof(S, gap) - offsetof(S, optval);
  job.steps_at = offsetof(S, steps) - offsetof(S, optval);
  job.converged_at = offsetof(S, converged) - offsetof(S, optval);
}

// The array form: Q count n x n matrices, m, t and z count columns of n,
// status count entries; z and status may be null.
template <int N>
BatchJob job_of_arrays(const double* Q, const double* m, double* t, double* z,
                       vorta::Status* status) {
  BatchJob job{};
  job.Q = reinterpret_cast<const char*>(Q);
  job.Q_stride = sizeof(double) * N * N;
  job.m = reinterpret_cast<const char*>(m);
  job.m_stride = sizeof(double) * N;
  job.t = reinterpret_cast<char*>(t);
  job.z = reinterpret_cast<char*>(z);
  job.t_stride = job.z_stride = sizeof(double) * N;
  point_status_at(job, status);
  return job;
}

template <class V>
const V* in_at(const char* base, std::size_t stride, std::size_t k) {
  return reinterpret_cast<const V*>(base + k * stride);
}
template <class V>
V* out_at(char* base, std::size_t stride, std::size_t k) {
  return reinterpret_cast<V*>(base + k * stride);
}

template <int N>
void put_result(const BatchJob& job, std::size_t k, const double* t, const double* z,
                double optval, double gap, std::int32_t steps, std::int32_t converged) {
  double* to = out_at<double>(job.t, job.t_stride, k);
  for (int i = 0; i < N; ++i) to[i] = t[i];
  if (job.z != nullptr) {
    double* zo = out_at<double>(job.z, job.z_stride, k);
    for (int i = 0; i < N; ++i) zo[i] = z[i];
  }
  if (job.status != nullptr) {
    char* s = job.status + k * job.status_stride;
    *reinterpret_cast<double*>(s) = optval;
    *reinterpret_cast<double*>(s + job.gap_at) = gap;
    *reinterpret_cast<std::int32_t*>(s + job.steps_at) = steps;
    *reinterpret_cast<std::int32_t*>(s + job.converged_at) = converged;
  }
  if (job.status_rows[0] != nullptr) {
    job.status_rows[0][k] = optval;
    job.status_rows[1][k] = gap;
    job.status_rows[2][k] = static_cast<double>(steps);
    job.status_rows[3][k] = static_cast<double>(converged);
  }
}

}  // namespace
}  // namespace vorta::batch
