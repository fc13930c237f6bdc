// The plug-in's entry point: reads the settings, checks and copies the
// parameters, solves, and builds the result structures. The solver never sees
// a host array; everything it reads was copied here.
#include <cstddef>
#include <cstdint>

#include "instance.h"
#include "mex.h"

namespace vorta::VORTA_NS {
namespace {

// Values that live for one call only.
struct CallOptions {
  std::int32_t extra_solves = 0;
  std::int32_t prepare_for_c = 0;
};

// One caller key: exactly one destination is set.
struct SettingKey {
  const char* name;
  double Settings::*real;
  std::int32_t Settings::*integer;
  std::int32_t CallOptions::*call;
};

// In reading order; messages about bad values follow this order too.
constexpr SettingKey setting_keys[] = {
    {"eps", &Settings::eps, nullptr, nullptr},
    {"max_iters", nullptr, &Settings::max_iters, nullptr},
    {"refine_steps", nullptr, &Settings::refine_steps, nullptr},
    {"verbose", nullptr, &Settings::verbose, nullptr},
    {"better_start", nullptr, &Settings::better_start, nullptr},
    {"verbose_refinement", nullptr, &Settings::verbose_refinement, nullptr},
    {"debug", nullptr, &Settings::debug, nullptr},
    {"kkt_reg", &Settings::kkt_reg, nullptr, nullptr},
    {"s_init", &Settings::s_init, nullptr, nullptr},
    {"z_init", &Settings::z_init, nullptr, nullptr},
    {"resid_tol", &Settings::resid_tol, nullptr, nullptr},
    {"extra_solves", nullptr, nullptr, &CallOptions::extra_solves},
    {"prepare_for_c", nullptr, nullptr, &CallOptions::prepare_for_c},
};

// Hosts disagree on field lookups in anything but a structure with elements
// (an error of their own, or a wild pointer), so those count as "no keys".
const mxArray* find_field(const mxArray* s, const char* key) {
  if (!mxIsStruct(s) || mxGetNumberOfElements(s) == 0) return nullptr;
  return mxGetField(s, 0, key);
}

bool readable_setting(const mxArray* v) {
  return (mxIsNumeric(v) || mxIsLogical(v)) && !mxIsComplex(v) && !mxIsSparse(v) &&
         mxGetNumberOfElements(v) > 0;
}

// NaN fails both comparisons; bounds are where truncation leaves int32.
bool truncates_to_int32(double v) { return v > -2147483649.0 && v < 2147483648.0; }

// Returns false when any given key had a value that cannot be used.
bool read_settings(const mxArray* in, CallOptions& call) {
  bool all_valid = true;
  for (const SettingKey& key : setting_keys) {
    const mxArray* field = find_field(in, key.name);
    if (field == nullptr) continue;
    if (!readable_setting(field)) {
      mexPrintf("settings.%s must be a real, non-empty numeric or logical value.\n", key.name);
      all_valid = false;
      continue;
    }
    const double value = mxGetScalar(field);
    if (key.real != nullptr) {
      settings.*key.real = value;
      continue;
    }
    if (!truncates_to_int32(value)) {
      mexPrintf("settings.%s must be a number within the 32-bit integer range.\n", key.name);
      all_valid = false;
      continue;
    }
    const auto truncated = static_cast<std::int32_t>(value);
    if (key.integer != nullptr) {
      settings.*key.integer = truncated;
    } else {
      call.*key.call = truncated;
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

void list_params() {
  mexPrintf("settings.prepare_for_c == 1. thus, outputting for C.\n");
  for (int i = 0; i < n; ++i) mexPrintf("  params.m[%d] = %.6g;\n", i, params.m[i]);
  for (int i = 0; i < n * n; ++i) mexPrintf("  params.Q[%d] = %.6g;\n", i, params.Q[i]);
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

void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  set_defaults();
  if (nrhs < 1) {
    mexErrMsgTxt("Not enough arguments: You need to specify at least the parameters.\n");
  }
  CallOptions call;
  if (nrhs >= 2 && !read_settings(prhs[1], call)) mexErrMsgTxt("invalid settings found.");

  int valid = 0;
  if (check_and_copy(prhs[0], "Q", n, n, q_size_message, params.Q)) ++valid;
  if (check_and_copy(prhs[0], "m", n, 1, m_size_message, params.m)) ++valid;
  if (valid < 2) {
    mexPrintf("Error: %d parameters are invalid.\n", 2 - valid);
    mexErrMsgTxt("invalid parameters found.");
  }
  if (call.prepare_for_c != 0) list_params();

  const std::int32_t steps = solve();
  settings.verbose = 0;
  for (std::int32_t i = 0; i < call.extra_solves; ++i) solve();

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
  for (int i = 0; i < n; ++i) t[i] = vars.t[i];
}

}  // namespace
}  // namespace vorta::VORTA_NS

// The only symbol the plug-in exports.
#if defined(_WIN32)
#define VORTA_ENTRY __declspec(dllexport)
#else
#define VORTA_ENTRY __attribute__((visibility("default")))
#endif

extern "C" VORTA_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  vorta::VORTA_NS::run(nlhs, plhs, nrhs, prhs);
}
