// The batch plug-in: [vars, status] = vorta_batch(params, settings) solves
// many problems of one size (n, 1 or 2, from params.Q) in one call.
//
// The host's error exit does not return (it unwinds or jumps), so the
// order is: every check first, each one a plain function that may end the
// call; then the outputs are made, and the solve reads the inputs' doubles and
// fills the outputs' without a copy of either. No frame of ours holds an
// object with a destructor when the error exit runs, and the solver sees
// plain arrays of doubles only, never a host array; its threads never call
// the host.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gateway/shared.h"
#include "mex.h"
#include "batch/batch.h"
#include "solver/macros.h"
#include "solver/settings_table.h"
#include "vorta/version.h"
#include "vorta/vorta.hpp"

namespace vorta::gateway {
namespace {

using core::records::KeyKind;
using core::records::SettingKey;

constexpr std::size_t message_size = 1024;

[[noreturn]] VORTA_PRINTF_FORMAT(2, 3) void fail(const char* identifier, const char* format, ...) {
  char text[message_size];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The text goes as an argument: a '%' in a field name stays a '%'.
  mexErrMsgIdAndTxt(identifier, "%s", text);
#if defined(__GNUC__)
  // Not every host header marks the error exit as one that does not return.
  __builtin_unreachable();
#endif
}

// Size d (from 0) of `a`. A two-dimensional array is read through the size_t
// queries, so no size is cut to an int; more dimensions exist only in the
// int interface.
std::size_t size_of(const mxArray* a, int d) {
  if (mxGetNumberOfDimensions(a) == 2) return d == 0 ? mxGetM(a) : mxGetN(a);
  return static_cast<std::size_t>(mxGetDimensions(a)[d]);
}

// "2x2x5", as the host shows sizes.
void dimensions_text(const mxArray* a, char* out, std::size_t size) {
  const auto ndim = static_cast<int>(mxGetNumberOfDimensions(a));
  std::size_t used = 0;
  out[0] = '\0';
  for (int d = 0; d < ndim && used < size; ++d) {
    const int written = std::snprintf(out + used, size - used, d == 0 ? "%llu" : "x%llu",
                                      static_cast<unsigned long long>(size_of(a, d)));
    if (written < 0) break;
    used += static_cast<std::size_t>(written);
  }
}

// "2x2x5 complex double": what a caller gave, for the messages.
void describe(const mxArray* a, char* out, std::size_t size) {
  char dims[128];
  dimensions_text(a, dims, sizeof dims);
  std::snprintf(out, size, "%s%s%s %s", dims, mxIsSparse(a) ? " sparse" : "",
                mxIsComplex(a) ? " complex" : "", mxGetClassName(a));
}

// ---- settings -----------------------------------------------------------------

const char* identifier_of(const SettingKey& key) {
  return core::records::same_name(key.name, "threads") ? "vorta_batch:threads" : "vorta_batch:settings";
}

const SettingKey* key_named(const char* name) {
  for (const SettingKey& key : core::records::setting_keys) {
    if (core::records::same_name(key.name, name)) return &key;
  }
  return nullptr;
}

[[noreturn]] void fail_unknown_key(const char* name) {
  char keys[message_size];
  std::size_t used = 0;
  keys[0] = '\0';
  for (const SettingKey& key : core::records::setting_keys) {
    const int written = std::snprintf(keys + used, sizeof keys - used, "%s%s",
                                      used == 0 ? "" : ", ", key.name);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof keys - used) break;
    used += static_cast<std::size_t>(written);
  }
  fail("vorta_batch:settings", "settings.%s is not a settings key; the keys are %s.", name, keys);
}

// A choice key takes a name, as a char array: 'ipm' or 'exact'.
void read_choice(const mxArray* field, const SettingKey& key, vorta::Settings& settings) {
  const core::records::Choices* choices = nullptr;
  for (const auto& c : core::records::choices) {
    if (core::records::same_name(c.key, key.name)) choices = &c;
  }
  char listed[128];
  std::snprintf(listed, sizeof listed, "'%s' or '%s'", choices->names[0], choices->names[1]);
  char given[256];
  if (!mxIsChar(field) || mxGetNumberOfElements(field) == 0 ||
      mxGetString(field, given, sizeof given) != 0) {
    describe(field, given, sizeof given);
    fail("vorta_batch:settings", "settings.%s must be %s; got %s.", key.name, listed, given);
  }
  for (int i = 0; i < 2; ++i) {
    if (std::strcmp(given, choices->names[i]) == 0) {
      settings.*key.public_integer = i;
      return;
    }
  }
  fail("vorta_batch:settings", "settings.%s must be %s; got '%s'.", key.name, listed, given);
}

// A 1 x 1 structure, or [] for the defaults. Keys of vorta that only print
// or repeat the solve are checked as vorta checks them, then ignored.
void read_settings(const mxArray* in, vorta::Settings& settings) {
  char given[256];
  if (!mxIsStruct(in) || mxGetNumberOfElements(in) != 1) {
    const bool empty_double = mxIsClass(in, "double") && !mxIsSparse(in) && !mxIsComplex(in) &&
                              mxGetNumberOfDimensions(in) == 2 && mxGetM(in) == 0 &&
                              mxGetN(in) == 0;
    if (empty_double) return;
    describe(in, given, sizeof given);
    fail("vorta_batch:settings", "settings must be a 1-by-1 structure or []; got %s.", given);
  }
  const int fields = mxGetNumberOfFields(in);
  for (int f = 0; f < fields; ++f) {
    const char* name = mxGetFieldNameByNumber(in, f);
    if (name != nullptr && key_named(name) == nullptr) fail_unknown_key(name);
  }
  for (const SettingKey& key : core::records::setting_keys) {
    const mxArray* field = find_field(in, key.name);
    if (field == nullptr) continue;
    if (key.kind == KeyKind::choice) {
      read_choice(field, key, settings);
      continue;
    }
    if (!readable_setting(field)) {
      describe(field, given, sizeof given);
      fail(identifier_of(key),
           "settings.%s must be a real, non-empty numeric or logical value; got %s.", key.name,
           given);
    }
    const double value = mxGetScalar(field);
    double used = value;
    if (key.kind == KeyKind::integer) {
      if (!truncates_to_int32(value)) {
        char number[32];
        core::records::number_text(value, number, sizeof number);
        fail(identifier_of(key),
             "settings.%s must be a number within the 32-bit integer range; got %s.", key.name,
             number);
      }
      used = static_cast<std::int32_t>(value);
    }
    // The range of the C and C++ interfaces, on the value they would be
    // given; the message shows the caller's.
    if (!core::records::in_range(key, used)) {
      char text[message_size];
      core::records::out_of_range_message(key, value, text, sizeof text);
      fail(identifier_of(key), "%s", text);
    }
    if (key.public_real != nullptr) settings.*key.public_real = used;
    if (key.public_integer != nullptr) settings.*key.public_integer = static_cast<std::int32_t>(used);
  }
}

// ---- parameters ---------------------------------------------------------------

struct Shape {
  int n;
  std::size_t count;
};

const char* const params_fields = "fields Q (n-by-n-by-N) and m (n-by-N)";

const mxArray* double_field(const mxArray* params, const char* name, const char* identifier) {
  const mxArray* a = find_field(params, name);
  if (a == nullptr) {
    fail(identifier, "params.%s is missing: params must have %s.", name, params_fields);
  }
  if (!mxIsClass(a, "double") || mxIsComplex(a) || mxIsSparse(a)) {
    char given[256];
    describe(a, given, sizeof given);
    fail(identifier, "params.%s must be a real, full double array; got %s.", name, given);
  }
  return a;
}

// n = 1 takes the same three shapes for Q and m: N x 1, 1 x N and 1 x 1 x N,
// all N doubles in a row. Gives the count, or false for another shape.
bool vector_of_scalars(const mxArray* a, std::size_t& count) {
  const auto ndim = static_cast<int>(mxGetNumberOfDimensions(a));
  const std::size_t rows = size_of(a, 0);
  const std::size_t cols = size_of(a, 1);
  if (ndim == 2 && rows == 1) {
    count = cols;
  } else if (ndim == 2 && cols == 1) {
    count = rows;
  } else if (ndim == 3 && rows == 1 && cols == 1) {
    count = size_of(a, 2);
  } else {
    return false;
  }
  return true;
}

bool is_empty_matrix(const mxArray* a) {
  return mxGetNumberOfDimensions(a) == 2 && mxGetM(a) == 0 && mxGetN(a) == 0;
}

// 2 x 2 x N and 2 x 2 (N = 1) for n = 2, the vectors for n = 1, and [] for
// none (n = 0 here: m tells).
Shape shape_of_Q(const mxArray* Q) {
  const auto ndim = static_cast<int>(mxGetNumberOfDimensions(Q));
  if (size_of(Q, 0) == 2 && size_of(Q, 1) == 2) {
    if (ndim == 2) return {2, 1};
    if (ndim == 3) return {2, size_of(Q, 2)};
  }
  std::size_t count = 0;
  if (vector_of_scalars(Q, count)) return {1, count};
  if (is_empty_matrix(Q)) return {0, 0};
  char given[128];
  dimensions_text(Q, given, sizeof given);
  fail("vorta_batch:Q",
       "params.Q must be 2-by-2-by-N or 2-by-2 (n = 2), 1-by-N, N-by-1 or 1-by-1-by-N (n = 1), "
       "or [] (N = 0); got %s.",
       given);
}

bool m_fits(const mxArray* m, const Shape& shape) {
  if (shape.count == 0 && is_empty_matrix(m)) return true;
  if (shape.n == 2) {
    return mxGetNumberOfDimensions(m) == 2 && mxGetM(m) == 2 && mxGetN(m) == shape.count;
  }
  std::size_t count = 0;
  return vector_of_scalars(m, count) && count == shape.count;
}

Shape check_params(const mxArray* params, const double*& Q_data, const double*& m_data) {
  if (!mxIsStruct(params) || mxGetNumberOfElements(params) != 1) {
    char given[256];
    if (mxIsChar(params)) {
      // A near miss of vorta_batch('version').
      char text[40] = "";
      mxGetString(params, text, sizeof text);
      fail("vorta_batch:params",
           "params must be a 1-by-1 structure with %s, or 'version' alone for the version; got "
           "'%s'.",
           params_fields, text);
    }
    describe(params, given, sizeof given);
    fail("vorta_batch:params", "params must be a 1-by-1 structure with %s; got %s.",
         params_fields, given);
  }
  const mxArray* Q = double_field(params, "Q", "vorta_batch:Q");
  Shape shape = shape_of_Q(Q);
  // The outputs' sizes are ints in this interface.
  if (shape.count > 2147483647u) {
    fail("vorta_batch:Q", "params.Q holds %llu problems; at most 2147483647 fit the outputs.",
         static_cast<unsigned long long>(shape.count));
  }
  const mxArray* m = double_field(params, "m", "vorta_batch:m");
  if (shape.n == 0) shape.n = mxGetNumberOfDimensions(m) == 2 && mxGetM(m) == 2 ? 2 : 1;
  if (!m_fits(m, shape)) {
    char given[128];
    char of_Q[128];
    dimensions_text(m, given, sizeof given);
    dimensions_text(Q, of_Q, sizeof of_Q);
    fail("vorta_batch:m", "params.m must be %s with N = %llu%s, one %s per problem of params.Q (%s); got %s.",
         shape.n == 2 ? "2-by-N" : "1-by-N, N-by-1 or 1-by-1-by-N",
         static_cast<unsigned long long>(shape.count), shape.count == 0 ? " (or [])" : "",
         shape.n == 2 ? "column" : "entry", of_Q, given);
  }
  Q_data = mxGetPr(Q);
  m_data = mxGetPr(m);
  return shape;
}

// ---- the solve and the outputs ------------------------------------------------

mxArray* new_struct(int field_count, const char** field_names) {
  const mwSize dims[2] = {1, 1};
  return mxCreateStructArray(2, dims, field_count, field_names);
}

// A rows x cols double stored in field `name` of `s`, for the solver to fill;
// an empty one has no data to write.
double* new_field(mxArray* s, const char* name, int rows, std::size_t cols) {
  mxArray* a = mxCreateDoubleMatrix(rows, static_cast<mwSize>(cols), mxREAL);
  mxSetField(s, 0, name, a);
  return cols > 0 ? mxGetPr(a) : nullptr;
}

bool asks_for_version(int nrhs, const mxArray* prhs[]) {
  if (nrhs != 1 || !mxIsChar(prhs[0])) return false;
  char text[16];
  return mxGetString(prhs[0], text, sizeof text) == 0 && std::strcmp(text, "version") == 0;
}

void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // The host puts our name in front of each message: none starts with it.
  if (nrhs < 1 || nrhs > 2) {
    fail("vorta_batch:nargin",
         "expects vorta_batch(params), vorta_batch(params, settings) or vorta_batch('version'); "
         "got %d inputs.",
         nrhs);
  }
  if (asks_for_version(nrhs, prhs)) {
    if (nlhs > 1) {
      fail("vorta_batch:nargout", "gives 1 output for 'version'; %d were asked for.", nlhs);
    }
    plhs[0] = mxCreateString(VORTA_VERSION_STRING);
    return;
  }
  if (nlhs > 2) {
    fail("vorta_batch:nargout", "gives at most 2 outputs, vars and status; %d were asked for.",
         nlhs);
  }
  vorta::Settings settings;
  if (nrhs == 2) read_settings(prhs[1], settings);
  const double* Q_in = nullptr;
  const double* m_in = nullptr;
  const Shape shape = check_params(prhs[0], Q_in, m_in);
  const std::size_t count = shape.count;

  // The only error left is VORTA_ISA's: asked before any output exists, so
  // that the error exit finds none made.
  vorta::batch::BatchReport report;
  if (vorta::batch::batch_isa_name(&report) == nullptr) fail("vorta_batch:isa", "%s", report.message);

  // The solver reads the inputs' doubles in place and writes each problem's
  // results into the outputs: nothing of size N beyond them.
  const char* var_names[] = {"t", "z"};
  mxArray* vars = new_struct(2, var_names);
  plhs[0] = vars;
  double* t = new_field(vars, "t", shape.n, count);
  double* z = new_field(vars, "z", shape.n, count);
  vorta::batch::BatchJob job = shape.n == 2 ? vorta::batch::job_of_arrays<2>(Q_in, m_in, t, z, nullptr)
                                           : vorta::batch::job_of_arrays<1>(Q_in, m_in, t, z, nullptr);
  if (nlhs >= 2) {
    const char* status_names[] = {"optval", "gap", "steps", "converged"};
    mxArray* status = new_struct(4, status_names);
    plhs[1] = status;
    for (int f = 0; f < 4; ++f) job.status_rows[f] = new_field(status, status_names[f], 1, count);
  }
  const vorta::batch::BatchError failure =
      shape.n == 2 ? vorta::batch::run_batch<2>(count, job, settings, nullptr, &report)
                   : vorta::batch::run_batch<1>(count, job, settings, nullptr, &report);
  // Reached only when another thread changed VORTA_ISA since the check
  // above. The outputs exist by then: the host frees them, as it frees every
  // array of a call that ends in an error.
  if (failure != vorta::batch::BatchError::none) fail("vorta_batch:isa", "%s", report.message);
}

}  // namespace
}  // namespace vorta::gateway

extern "C" VORTA_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  vorta::gateway::run(nlhs, plhs, nrhs, prhs);
}
