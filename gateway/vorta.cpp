// The plug-in's entry point: reads the settings, checks and copies the
// parameters, solves, and builds the result structures. The solver never sees
// a host array; everything it reads was copied here.
#include <cstddef>
#include <cstdint>

#include "gateway/shared.h"
#include "mex.h"
#include "solver/records_layer.h"
#include "solver/settings_table.h"

// The size this plug-in is built for, set by the build.
#if !defined(VORTA_N)
#error "define VORTA_N, the size of the plug-in (1 or 2)"
#endif

namespace vorta::gateway {
namespace {

using core::records::KeyKind;
using core::records::KeyScope;
using core::records::Settings;
using core::records::SettingKey;

// Values that live for one call only.
struct CallOptions {
  std::int32_t extra_solves = 0;
  std::int32_t prepare_for_c = 0;
};

// Returns false when any given key had a value that cannot be used.
bool read_settings(const mxArray* in, Settings& settings, CallOptions& call) {
  bool all_valid = true;
  for (const SettingKey& key : core::records::setting_keys) {
    if (key.scope == KeyScope::batch) continue;
    const mxArray* field = find_field(in, key.name);
    if (field == nullptr) continue;
    if (!readable_setting(field)) {
      mexPrintf("settings.%s must be a real, non-empty numeric or logical value.\n", key.name);
      all_valid = false;
      continue;
    }
    const double value = mxGetScalar(field);
    if (key.kind == KeyKind::real) {
      settings.*key.record_real = value;
      continue;
    }
    if (!truncates_to_int32(value)) {
      mexPrintf("settings.%s must be a number within the 32-bit integer range.\n", key.name);
      all_valid = false;
      continue;
    }
    const auto truncated = static_cast<std::int32_t>(value);
    if (key.record_integer != nullptr) {
      settings.*key.record_integer = truncated;
    } else if (core::records::same_name(key.name, "extra_solves")) {
      call.extra_solves = truncated;
    } else {
      call.prepare_for_c = truncated;
    }
  }
  return all_valid;
}

// Checks one parameter against its r x c shape and copies it into `dest`
// when every test passes. All tests run so that every problem is reported.
bool check_and_copy(const mxArray* params_in, const char* name, std::size_t rows,
                    std::size_t cols, const char* size_message, double* dest) {
  const mxArray* a = find_field(params_in, name);
  if (a == nullptr) {
    mexPrintf("could not find params.%s.\n", name);
    return false;
  }
  int problems = 0;
  if (mxGetM(a) != rows || mxGetN(a) != cols) {
    mexPrintf(size_message, static_cast<int>(mxGetM(a)), static_cast<int>(mxGetN(a)));
    ++problems;
  }
  if (mxIsComplex(a)) {
    mexPrintf("parameter %s must be real.\n", name);
    ++problems;
  }
  if (!mxIsClass(a, "double")) {
    mexPrintf("parameter %s must be a full matrix of doubles.\n", name);
    ++problems;
  }
  if (mxIsSparse(a)) {
    mexPrintf("parameter %s must be a full matrix.\n", name);
    ++problems;
  }
  if (problems != 0) return false;
  const double* data = mxGetPr(a);
  for (std::size_t i = 0; i < rows * cols; ++i) dest[i] = data[i];
  return true;
}

template <int N>
void list_params(const core::records::Params<N>& params) {
  mexPrintf("settings.prepare_for_c == 1. thus, outputting for C.\n");
  for (int i = 0; i < N; ++i) mexPrintf("  params.m[%d] = %.6g;\n", i, params.m[i]);
  for (int i = 0; i < N * N; ++i) mexPrintf("  params.Q[%d] = %.6g;\n", i, params.Q[i]);
}

mxArray* new_struct(int field_count, const char** field_names) {
  const mwSize dims[1] = {1};
  return mxCreateStructArray(1, dims, field_count, field_names);
}

// The matrix is stored in its field before it is written.
double* new_field(mxArray* s, const char* name, int rows) {
  mxArray* value = mxCreateDoubleMatrix(rows, 1, mxREAL);
  mxSetField(s, 0, name, value);
  return mxGetPr(value);
}

template <int N>
void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using R = core::records::Records<N>;
  auto& params = R::params;
  auto& settings = R::settings;
  auto& work = R::work;
  constexpr int n = N;
  R::set_defaults();
  if (nrhs < 1) {
    mexErrMsgTxt("Not enough arguments: You need to specify at least the parameters.\n");
  }
  CallOptions call;
  if (nrhs >= 2 && !read_settings(prhs[1], settings, call)) mexErrMsgTxt("invalid settings found.");

  int valid = 0;
  if (check_and_copy(prhs[0], "Q", n, n, core::Instance<N>::q_size_message, params.Q)) ++valid;
  if (check_and_copy(prhs[0], "m", n, 1, core::Instance<N>::m_size_message, params.m)) ++valid;
  if (valid < 2) {
    mexPrintf("Error: %d parameters are invalid.\n", 2 - valid);
    mexErrMsgTxt("invalid parameters found.");
  }
  if (call.prepare_for_c != 0) list_params(params);

  const std::int32_t steps = R::solve();
  settings.verbose = 0;
  for (std::int32_t i = 0; i < call.extra_solves; ++i) R::solve();

  if (nlhs >= 2) {
    const char* names[] = {"optval", "gap", "steps", "converged"};
    mxArray* status = new_struct(4, names);
    plhs[1] = status;
    *new_field(status, "optval", 1) = work.optval;
    *new_field(status, "gap", 1) = work.gap;
    *new_field(status, "steps", 1) = static_cast<double>(steps);
    *new_field(status, "converged", 1) = static_cast<double>(work.converged);
  }
  const char* names[] = {"t"};
  mxArray* result = new_struct(1, names);
  plhs[0] = result;
  double* t = new_field(result, "t", n);
  for (int i = 0; i < n; ++i) t[i] = R::vars.t[i];
}

}  // namespace
}  // namespace vorta::gateway

extern "C" VORTA_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  vorta::gateway::run<VORTA_N>(nlhs, plhs, nrhs, prhs);
}
