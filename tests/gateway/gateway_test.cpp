// The plug-in as the host sees it: loaded from its file, called through
// mexFunction with host arrays, judged by its console text, its error exit
// and the structures it hands back. Run once per built size:
//   vorta_gateway_tests <path to vorta.mexa64> <n>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fields.h"
#include "plugin_host.h"
#include "tests/support/problems.h"

namespace {

namespace vt = vorta::testing;
using vt::Array;
using vt::CallResult;
using vt::Fields;

// main sets both before RUN_ALL_TESTS, and helpers and test bodies read them at run time. Until
// then n is 0, so nothing sized by n may be built during static initialisation.
std::string plugin_path;
int n = 0;

// ---- building inputs ---------------------------------------------------------

Array real(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
  // An empty vector goes in as a null data pointer, which is how the 0 x 0, 1 x 0 and 0 x 100000
  // arrays are made. For other sizes the caller must give rows * cols values in column-major
  // order, since no count is checked here.
  return Array(standin_double(rows, cols, values.empty() ? nullptr : values.data(), nullptr,
                              false));
}
Array scalar(double v) { return real(1, 1, {v}); }
Array column(const std::vector<double>& v) { return real(v.size(), 1, v); }
Array complex_matrix(std::size_t rows, std::size_t cols, const std::vector<double>& re) {
  // The imaginary parts are non-zero, so the array has truly complex content as well as the
  // complex form.
  const std::vector<double> im(rows * cols, 0.5);
  return Array(standin_double(rows, cols, re.data(), im.data(), false));
}
Array sparse_matrix(std::size_t rows, std::size_t cols, const std::vector<double>& re) {
  return Array(standin_double(rows, cols, re.data(), nullptr, true));
}
Array single_matrix(std::size_t rows, std::size_t cols, const std::vector<double>& re) {
  // Narrowing to float moves the value slightly, but not across an integer in the cases used: 3.9
  // still truncates to 3.
  const std::vector<float> v(re.begin(), re.end());
  return Array(standin_single(rows, cols, v.data()));
}
Array int32_matrix(std::size_t rows, std::size_t cols, std::int32_t fill) {
  const std::vector<std::int32_t> v(rows * cols, fill);
  return Array(standin_int32(rows, cols, v.data()));
}
Array logical(bool v) { return Array(standin_logical(1, 1, &v)); }
Array text(const char* s) { return Array(standin_char(s)); }
Array cell() { return Array(standin_cell(1, 1)); }


// Settings that are all plain doubles.
Array settings(std::initializer_list<std::pair<const char*, double>> keys) {
  // An empty key list gives a structure without fields, which is a different input from passing no
  // settings at all.
  Fields f;
  for (const auto& [name, value] : keys) f.add(name, scalar(value));
  return f.build();
}

// A problem of the plug-in's size: Q column-major, n x n.
struct Problem {
  std::vector<double> Q;
  std::vector<double> m;
};

Array params(const Problem& p) {
  return Fields().add("Q", real(n, n, p.Q)).add("m", column(p.m)).build();
}

// Small fixed problems whose minimisers are easy to see: for n = 2 the
// second variable is held at its bound, for n = 1 the minimiser is interior.
Problem fixed_problem() {
  // For n = 2, hold t1 at 0 and write u = t0 - 1. The objective is then 2u^2 + u + 1, least at u =
  // -0.25, so the minimiser is (0.75, 0) and the optimum 0.875. For n = 1 the minimiser is 1 and
  // the optimum 0.
  if (n == 2) return {{2.0, 0.5, 0.5, 1.0}, {1.0, -1.0}};
  return {{2.0}, {1.0}};
}

Problem other_problem() {
  // Both entries of m are positive, so the minimiser is m itself with objective 0. The state tests
  // need a problem whose data and result differ from those of fixed_problem.
  if (n == 2) return {{3.0, -1.0, -1.0, 2.0}, {0.5, 2.0}};
  return {{0.25}, {3.0}};
}

std::string size_message(const char* name, std::size_t rows, std::size_t cols) {
  // Only the first letter of the name is looked at: Q is expected as n x n and anything else as n
  // x 1. For n = 2, size_message("m", 1, 2) gives "m must be size (2,1), not (1,2)." and a
  // newline.
  const std::size_t want_cols = name[0] == 'Q' ? n : 1;
  return std::string(name) + " must be size (" + std::to_string(n) + "," +
         std::to_string(want_cols) + "), not (" + std::to_string(rows) + "," +
         std::to_string(cols) + ").\n";
}

// The arrays are moved in by a fold over push_back, since the elements of an initializer list
// could only be copied. The fold runs left to right, so the argument order becomes the input order
// of the call.
template <typename... A>
std::vector<Array> inputs(A&&... a) {
  std::vector<Array> v;
  (v.push_back(std::forward<A>(a)), ...);
  return v;
}

// The pointers are borrowed. The vector of arrays has to stay alive until the call that uses them
// has returned.
std::vector<const mxArray*> raw(const std::vector<Array>& arrays) {
  std::vector<const mxArray*> v;
  for (const Array& a : arrays) v.push_back(a.get());
  return v;
}

// ---- reading results -----------------------------------------------------------

// Value of a field that must hold a 1 x 1 real double.
double scalar_field(const mxArray* s, const char* name) {
  const mxArray* v = mxGetField(s, 0, name);
  EXPECT_NE(v, nullptr) << name;
  // An ASSERT cannot be used in a function that returns a value, so the null case is recorded by
  // EXPECT and left by hand. NaN equals nothing, so later equality checks on this field fail as
  // well.
  if (v == nullptr) return std::nan("");
  EXPECT_STREQ(standin_class_name(v), "double") << name;
  EXPECT_EQ(mxGetM(v), 1u) << name;
  EXPECT_EQ(mxGetN(v), 1u) << name;
  EXPECT_FALSE(mxIsComplex(v)) << name;
  EXPECT_FALSE(mxIsSparse(v)) << name;
  return mxGetPr(v)[0];
}

struct Status {
  // Everything is a double because that is how the plug-in hands the fields back. The step count
  // and the converged flag are therefore compared as doubles too.
  double optval, gap, steps, converged;
};

Status status_of(const CallResult& r) {
  const mxArray* s = r.output(1);
  EXPECT_NE(s, nullptr) << "no status output";
  // The zeroed Status only lets the test carry on. The EXPECT above has already marked it as
  // failed.
  if (s == nullptr) return {};
  return {scalar_field(s, "optval"), scalar_field(s, "gap"), scalar_field(s, "steps"),
          scalar_field(s, "converged")};
}

std::vector<double> solution_of(const CallResult& r) {
  const mxArray* v = r.output(0);
  EXPECT_NE(v, nullptr) << "no vars output";
  if (v == nullptr) return {};
  const mxArray* t = mxGetField(v, 0, "t");
  EXPECT_NE(t, nullptr) << "vars has no field t";
  if (t == nullptr) return {};
  EXPECT_STREQ(standin_class_name(t), "double");
  EXPECT_EQ(mxGetM(t), static_cast<std::size_t>(n));
  EXPECT_EQ(mxGetN(t), 1u);
  EXPECT_FALSE(mxIsComplex(t));
  const double* data = mxGetPr(t);
  // The values are copied out, so the vector stays valid after the CallResult that owns the array
  // is gone.
  return std::vector<double>(data, data + n);
}

// Two calls that must not differ: the same text and the same bits out.
void expect_same_outcome(const CallResult& a, const CallResult& b) {
  EXPECT_EQ(a.console, b.console);
  // The comparison is exact, without a tolerance: the same code on the same input has to round the
  // same way. A NaN in either result would count as a difference.
  EXPECT_EQ(solution_of(a), solution_of(b));
  const Status sa = status_of(a);
  const Status sb = status_of(b);
  EXPECT_EQ(sa.steps, sb.steps);
  EXPECT_EQ(sa.optval, sb.optval);
  EXPECT_EQ(sa.gap, sb.gap);
  EXPECT_EQ(sa.converged, sb.converged);
}

std::vector<std::string> field_names(const mxArray* s) {
  std::vector<std::string> names;
  // The names are kept in field order, so comparing the vector with a literal list checks the
  // order and the number of fields as well as their spelling.
  for (int i = 0; i < standin_field_count(s); ++i) names.emplace_back(standin_field_name(s, i));
  return names;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the newline and it is put back, so that lines can be compared with header and
  // with reprinted progress lines, which both end in one. An empty text gives no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

const char* const header = "iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n";
// The blank flag in the last field leaves a space where a minus sign would stand. The third number
// starts at column 3 + 3 + 10 + 2 + 9 + 2 = 29, an offset that the table test relies on.
const char* const progress_format = "%3d   %10.3e  %9.2e  %9.2e  %9.2e  % 6.4f\n";

struct ProgressLine {
  int iter;
  double objv, gap, eq, ineq, step;
};

// Parses a progress line and proves it is exactly what the format prints
// for the values it shows.
bool parse_progress(const std::string& line, ProgressLine& p) {
  // sscanf alone would accept any spacing and any number of digits. Printing the six values again
  // and comparing the text rejects a line with other widths, other precision, trailing text or no
  // newline. When this returns false, p may be partly filled.
  if (std::sscanf(line.c_str(), "%d %lf %lf %lf %lf %lf", &p.iter, &p.objv, &p.gap, &p.eq,
                  &p.ineq, &p.step) != 6) {
    return false;
  }
  char again[128];
  std::snprintf(again, sizeof again, progress_format, p.iter, p.objv, p.gap, p.eq, p.ineq,
                p.step);
  return line == again;
}

bool is_progress_line(const std::string& line) {
  ProgressLine p;
  return parse_progress(line, p);
}

// ---- the fixture -----------------------------------------------------------------

const char* const not_enough =
    "Not enough arguments: You need to specify at least the parameters.\n";
// These two are compared with the text of the error exit, not with the console, and carry no
// newline, unlike not_enough above.
const char* const invalid_params = "invalid parameters found.";
const char* const invalid_settings = "invalid settings found.";

class Gateway : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so records left by one test cannot reach the
  // next. Only calls within one test share a loaded plug-in.
  void SetUp() override { load(); }

  // A freshly loaded plug-in: its static records start from zero again.
  void load() {
    // The old plug-in has to go before the new one is loaded. Plain assignment would construct the
    // new one while the old still lives, and a system loader that counts references to a library
    // would then hand back the same static data.
    plugin_.reset();
    plugin_ = std::make_unique<vt::Plugin>(plugin_path);
  }

  CallResult call(int nlhs, const std::vector<const mxArray*>& inputs) {
    // Tests reach the plug-in through this method, so the two rules below are checked on
    // successful and failing calls alike. They use EXPECT, so the caller still gets the result to
    // examine.
    CallResult r = plugin_->call(nlhs, inputs);
    EXPECT_EQ(r.faults, "") << "the plug-in broke a host rule";
    // Non-structures and structures without elements count as having no keys.
    EXPECT_EQ(r.lookups_without_element, 0) << "looked up a field where there is no element";
    return r;
  }

  CallResult solve(const Problem& p, const Array& s, int nlhs = 2) {
    // The parameter array is owned here and lives until the call has returned. The settings array
    // is only borrowed, so one can serve many solves.
    Array in = params(p);
    return call(nlhs, {in.get(), s.get()});
  }

  CallResult solve_quiet(const Problem& p) { return solve(p, settings({{"verbose", 0}})); }

  std::unique_ptr<vt::Plugin> plugin_;
};

// The exact minimiser of (t - m)'Q(t - m) over t >= 0 and its objective.
std::vector<double> exact_minimiser(const Problem& p, double* value) {
  // The problem size is a template parameter in the support code but a run-time value here, so
  // each size needs a branch of its own. The qualified calls pick the support function and not
  // this one.
  if (n == 2) {
    vorta::testing::Problem<2> q;
    std::copy(p.Q.begin(), p.Q.end(), q.Q.begin());
    std::copy(p.m.begin(), p.m.end(), q.m.begin());
    const auto t = vorta::testing::exact_minimiser(q);
    *value = vorta::testing::objective(q, t.data());
    return {t.begin(), t.end()};
  }
  vorta::testing::Problem<1> q;
  q.Q[0] = p.Q[0];
  q.m[0] = p.m[0];
  const auto t = vorta::testing::exact_minimiser(q);
  *value = vorta::testing::objective(q, t.data());
  return {t.begin(), t.end()};
}

// This is the message for a value of an unusable kind: empty, complex, sparse, text, cell or
// structure. A number of a usable kind that does not fit an integer key gets range_message
// instead.
std::string value_message(const char* key) {
  return std::string("settings.") + key +
         " must be a real, non-empty numeric or logical value.\n";
}
std::string range_message(const char* key) {
  return std::string("settings.") + key + " must be a number within the 32-bit integer range.\n";
}

// The order is the order in which the plug-in reads these keys, and the error tests rely on it.
// The loop that adds them in reverse starts at index 7, so a change in the number of keys has to
// be made there too. The real keys, such as eps and s_init, are left out because they have no
// range check.
const char* const integer_keys[] = {"max_iters",          "refine_steps", "verbose",
                                    "better_start",       "verbose_refinement",
                                    "debug",              "extra_solves", "prepare_for_c"};

// ---- the stand-in host keeps the host's documented rules ---------------------

TEST(StandinHost, FieldLookupGivesNullWhereTheHostDoes) {
  const char* names[] = {"a"};
  Array s(standin_struct(2, 1, names));
  // release() gives the scalar to the structure, which owns it from then on. Only element 0 of the
  // two is filled.
  standin_struct_set(s.get(), 0, "a", scalar(1).release());
  Array d = scalar(1);
  Array c = cell();
  EXPECT_NE(mxGetField(s.get(), 0, "a"), nullptr);
  // The structure has elements 0 and 1, so index 2 is the first one past the end.
  EXPECT_EQ(mxGetField(s.get(), 2, "a"), nullptr);
  EXPECT_EQ(mxGetField(s.get(), -1, "a"), nullptr);
  // Field names are matched with case, which the settings tests depend on when they pass
  // "Verbose".
  EXPECT_EQ(mxGetField(s.get(), 0, "A"), nullptr);
  EXPECT_EQ(mxGetField(d.get(), 0, "a"), nullptr);
  EXPECT_EQ(mxGetField(c.get(), 0, "a"), nullptr);
}

TEST(StandinHost, ScalarAndClassQueriesOfEveryClass) {
  // Two entries let the same array serve 1 x 1 and 1 x 2 cases. A 1 x 1 array takes only the
  // first, so the complex case is 3 + 4i.
  const double re[] = {3.0, 0.0};
  const double im[] = {4.0, 0.0};
  const double sparse_values[] = {0.0, 5.0};
  const double zeros[] = {0.0, 0.0};
  const float single_value = 2.5f;
  const std::int32_t int_value = 5;
  const bool true_value = true;
  // The cases stand in a plain array so that each Array is built in place. A vector filled from an
  // initializer list would have to copy them.
  struct Case {
    const char* label;
    Array a;
    double scalar;
    bool numeric;
  } cases[] = {
      {"double", scalar(3.9), 3.9, true},
      {"complex double", Array(standin_double(1, 1, re, im, false)), 3.0, true},
      {"sparse: first stored entry", Array(standin_double(1, 2, sparse_values, nullptr, true)),
       5.0, true},
      {"sparse without entries", Array(standin_double(1, 2, zeros, nullptr, true)), 0.0, true},
      {"single", Array(standin_single(1, 1, &single_value)), 2.5, true},
      {"int32", Array(standin_int32(1, 1, &int_value)), 5.0, true},
      {"logical", Array(standin_logical(1, 1, &true_value)), 1.0, false},
      {"char", text("A"), 65.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The scalar is the real part for a complex array, the first stored entry for a sparse one (0
    // if none is stored) and the character code for text.
    EXPECT_EQ(mxGetScalar(c.a.get()), c.scalar);
    // Logical and char arrays give a scalar but do not count as numeric. A check by mxIsNumeric
    // alone would therefore turn away logical settings, which the plug-in has to accept.
    EXPECT_EQ(mxIsNumeric(c.a.get()), c.numeric);
  }
  Array s = Fields().build();
  EXPECT_FALSE(mxIsNumeric(cell().get()));
  EXPECT_FALSE(mxIsNumeric(s.get()));
  EXPECT_TRUE(mxIsStruct(s.get()));
}

// ---- errors ----------------------------------------------------------------------

struct ErrorCase {
  std::string label;
  // A function and not the arrays themselves: the case stays copyable, as a vector's initializer
  // list needs, and the inputs are built only when the case runs.
  std::function<std::vector<Array>()> make_inputs;
  // The console holds what is printed before the error exit, while error is the text of the exit
  // itself.
  std::string console;
  std::string error;
};

class GatewayErrors : public Gateway {
 protected:
  void run(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
      SCOPED_TRACE(c.label);
      // This vector owns the inputs while raw() lends out their pointers, so it must not be a
      // temporary that ends before the call.
      const std::vector<Array> in = c.make_inputs();
      // Two outputs asked for: none may be created all the same.
      const CallResult r = call(2, raw(in));
      // A call that returns normally shows up as "<no error>", which no case expects, so a missing
      // error exit fails with a readable text.
      EXPECT_EQ(r.error.value_or("<no error>"), c.error);
      EXPECT_EQ(r.console, c.console);
    }
  }
};

TEST_F(GatewayErrors, ParameterChecksPrintEveryProblemInOrder) {
  const Problem p = fixed_problem();
  const std::string missing_both =
      "could not find params.Q.\ncould not find params.m.\nError: 2 parameters are invalid.\n";
  // The count is of parameters, not of messages. A Q of the wrong size and the wrong class prints
  // two problems but still counts once.
  const std::string one_invalid = "Error: 1 parameters are invalid.\n";
  // Takes a maker for Q and returns a maker for the whole input, with a valid m beside it, so that
  // any message must come from Q. The problem is captured by copy, so the closures do not depend
  // on this scope.
  auto with_Q = [p](auto make_Q) {
    return [p, make_Q] { return inputs(Fields().add("Q", make_Q()).add("m", column(p.m)).build()); };
  };
  // The mirror of with_Q: Q is valid and only m varies.
  auto with_m = [p](auto make_m) {
    return [p, make_m] { return inputs(Fields().add("Q", real(n, n, p.Q)).add("m", make_m()).build()); };
  };
  const std::vector<double> nn(static_cast<std::size_t>(n * n), 1.0);
  // One row too many: 3 x 2 for n = 2 and 2 x 1 for n = 1.
  const std::vector<double> wrong(static_cast<std::size_t>((n + 1) * n), 1.0);
  const std::vector<ErrorCase> cases = {
      {"no input", [] { return inputs(); }, "", not_enough},
      {"params without Q and m", [] { return inputs(Fields().add("x", scalar(1)).build()); },
       missing_both, invalid_params},
      {"params without fields", [] { return inputs(Fields().build()); }, missing_both,
       invalid_params},
      {"params a double", [] { return inputs(scalar(1)); }, missing_both, invalid_params},
      {"params a cell", [] { return inputs(cell()); }, missing_both, invalid_params},
      {"params a structure with no elements",
       [p] { return inputs(Fields().add("Q", real(n, n, p.Q)).add("m", column(p.m)).build(0)); },
       missing_both, invalid_params},
      {"only element 0 of params is read",
       [p] {
         // The values go into element 1 of two. The expected messages report element 0's fields as
         // 0 x 0 and not as missing, which shows that the plug-in does not look further for a
         // usable element.
         return inputs(Fields().add("Q", real(n, n, p.Q)).add("m", column(p.m)).build(2, 1));
       },
       size_message("Q", 0, 0) + size_message("m", 0, 0) + "Error: 2 parameters are invalid.\n",
       invalid_params},
      {"m as a row", with_m([p] { return real(1, 2, {p.m[0], 1.0}); }),
       size_message("m", 1, 2) + one_invalid, invalid_params},
      {"Q of the wrong size and class int32", with_Q([] { return int32_matrix(3, 3, 1); }),
       size_message("Q", 3, 3) + "parameter Q must be a full matrix of doubles.\n" + one_invalid,
       invalid_params},
      {"Q complex", with_Q([nn] { return complex_matrix(n, n, nn); }),
       "parameter Q must be real.\n" + one_invalid, invalid_params},
      {"Q sparse", with_Q([nn] { return sparse_matrix(n, n, nn); }),
       "parameter Q must be a full matrix.\n" + one_invalid, invalid_params},
      {"Q single", with_Q([nn] { return single_matrix(n, n, nn); }),
       "parameter Q must be a full matrix of doubles.\n" + one_invalid, invalid_params},
      {"Q logical",
       with_Q([] {
         // std::vector<bool> packs its bits and has no array of bool to point to, so bytes holding
         // 1 are used in its place.
         const std::vector<char> v(static_cast<std::size_t>(n * n), 1);
         return Array(standin_logical(n, n, reinterpret_cast<const bool*>(v.data())));
       }),
       "parameter Q must be a full matrix of doubles.\n" + one_invalid, invalid_params},
      {"Q a cell", with_Q([] { return cell(); }),
       (n == 1 ? "" : size_message("Q", 1, 1)) +
           "parameter Q must be a full matrix of doubles.\n" + one_invalid,
       invalid_params},
      {"Q empty", with_Q([] { return real(0, 0, {}); }), size_message("Q", 0, 0) + one_invalid,
       invalid_params},
      {"Q empty with many columns", with_Q([] { return real(0, 100000, {}); }),
       size_message("Q", 0, 100000) + one_invalid, invalid_params},
      {"Q complex, sparse and of the wrong size: tests in order",
       with_Q([wrong] {
         // Three tests fail at once and their messages come in the order size, real, full. A
         // sparse array of doubles gets "a full matrix", while a wrong class gets "a full matrix
         // of doubles", so the two messages are not interchangeable.
         const std::vector<double> im(wrong.size(), 2.0);
         return Array(standin_double(n + 1, n, wrong.data(), im.data(), true));
       }),
       size_message("Q", n + 1, n) + "parameter Q must be real.\n" +
           "parameter Q must be a full matrix.\n" + one_invalid,
       invalid_params},
      {"Q text of the wrong size", with_Q([] { return text("abc"); }),
       size_message("Q", 1, 3) + "parameter Q must be a full matrix of doubles.\n" + one_invalid,
       invalid_params},
      {"m complex", with_m([p] { return complex_matrix(n, 1, p.m); }),
       "parameter m must be real.\n" + one_invalid, invalid_params},
      {"m sparse", with_m([p] { return sparse_matrix(n, 1, p.m); }),
       "parameter m must be a full matrix.\n" + one_invalid, invalid_params},
      {"m single", with_m([p] { return single_matrix(n, 1, p.m); }),
       "parameter m must be a full matrix of doubles.\n" + one_invalid, invalid_params},
      {"Q checked before m",
       [] { return inputs(Fields().add("m", real(3, 3, std::vector<double>(9, 1.0))).add("Q", int32_matrix(n, n, 1)).build()); },
       "parameter Q must be a full matrix of doubles.\n" + size_message("m", 3, 3) +
           "Error: 2 parameters are invalid.\n",
       invalid_params},
      {"Q wrong, m missing",
       [] { return inputs(Fields().add("Q", real(3, 3, std::vector<double>(9, 1.0))).build()); },
       size_message("Q", 3, 3) + "could not find params.m.\nError: 2 parameters are invalid.\n",
       invalid_params},
      {"settings of no keys do not hide a missing m",
       [p] { return inputs(Fields().add("Q", real(n, n, p.Q)).build(), settings({})); },
       "could not find params.m.\n" + one_invalid, invalid_params},
  };
  run(cases);
}

TEST_F(GatewayErrors, UnusableSettingValuesEndTheCallBeforeTheParameters) {
  const Problem p = fixed_problem();
  // Parameters are missing in every case: their messages must not appear.
  auto bad_verbose = [](auto make_value) {
    // The empty params structure would add two "could not find" lines if the parameters were
    // checked at all. Exact comparison of the console thus proves that the settings are read first
    // and end the call.
    return [make_value] { return inputs(Fields().build(), Fields().add("verbose", make_value()).build()); };
  };
  const double re[] = {1.0};
  const double im[] = {1.0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The limits apply after truncation towards zero. 2147483648 is one above the largest 32-bit
  // integer and -2147483649 one below the smallest, so both fail, while 2147483647.9 truncates to
  // the largest and is accepted in the conversion test.
  auto bad_max_iters = [](double v) {
    return [v] { return inputs(Fields().build(), settings({{"max_iters", v}})); };
  };
  const std::string verbose_value = value_message("verbose");
  const std::string range = range_message("max_iters");
  const std::vector<ErrorCase> cases = {
      {"empty double", bad_verbose([] { return real(0, 0, {}); }), verbose_value, invalid_settings},
      {"empty with columns", bad_verbose([] { return real(0, 3, {}); }), verbose_value,
       invalid_settings},
      {"empty int32", bad_verbose([] { return Array(standin_int32(1, 0, nullptr)); }),
       verbose_value, invalid_settings},
      {"complex", bad_verbose([re, im] { return Array(standin_double(1, 1, re, im, false)); }),
       verbose_value, invalid_settings},
      {"sparse", bad_verbose([re] { return Array(standin_double(1, 1, re, nullptr, true)); }),
       verbose_value, invalid_settings},
      {"char", bad_verbose([] { return text("1"); }), verbose_value, invalid_settings},
      {"cell", bad_verbose([] { return cell(); }), verbose_value, invalid_settings},
      {"structure", bad_verbose([] { return Fields().add("verbose", scalar(1)).build(); }),
       verbose_value, invalid_settings},
      {"only element 0 of settings is read",
       [] { return inputs(Fields().build(), Fields().add("verbose", scalar(0)).build(2, 1)); },
       verbose_value, invalid_settings},
      {"NaN", bad_max_iters(nan), range, invalid_settings},
      {"infinity", bad_max_iters(inf), range, invalid_settings},
      {"minus infinity", bad_max_iters(-inf), range, invalid_settings},
      {"just above the range", bad_max_iters(2147483648.0), range, invalid_settings},
      {"just below the range", bad_max_iters(-2147483649.0), range, invalid_settings},
      {"far outside", bad_max_iters(1e300), range, invalid_settings},
      {"every integer key, in reading order",
       [nan] {
         Fields f;
         f.add("eps", scalar(nan));  // a real key takes NaN as it is
         // Given in reverse so that the messages can only follow the key table.
         for (int k = 7; k >= 0; --k) f.add(integer_keys[k], scalar(nan));
         return inputs(Fields().build(), f.build());
       },
       [] {
         // The expected text is built at once by calling the lambda, in table order. With the keys
         // added in reverse, a plug-in that followed the order of the fields would print the
         // opposite sequence.
         std::string all;
         for (const char* key : integer_keys) all += range_message(key);
         return all;
       }(),
       invalid_settings},
      {"both kinds mixed, in reading order, with valid parameters",
       [p] {
         // The parameters are valid here, so nothing but the settings can cause the error. The
         // valid verbose adds no message, and reading goes on after the first bad key, so all four
         // bad ones are reported.
         return inputs(params(p), Fields()
                                      .add("prepare_for_c", cell())
                                      .add("s_init", text("x"))
                                      .add("max_iters", scalar(-3e9))
                                      .add("verbose", scalar(0))
                                      .add("eps", real(1, 0, {}))
                                      .build());
       },
       value_message("eps") + range_message("max_iters") + value_message("s_init") +
           value_message("prepare_for_c"),
       invalid_settings},
  };
  run(cases);
}

// ---- settings that are read ---------------------------------------------------

TEST_F(Gateway, SettingValuesConvertAsTheKeyTableSays) {
  struct Case {
    const char* label;
    std::function<Array()> make_settings;
    // The step count that the status must report. A printed table must have one line more than
    // that, for the header.
    double steps;
    bool table;  // progress table printed
  };
  // Without a reachable eps the run goes to max_iters; the fixed problem
  // converges in 3 steps under the defaults.
  auto limit = [](auto make_value) {
    // Only the way max_iters is given varies between these cases, so the reported steps show
    // directly which integer the plug-in made of it.
    return [make_value] {
      return Fields().add("eps", scalar(-1)).add("max_iters", make_value()).build();
    };
  };
  auto verbose = [](auto make_value) {
    return [make_value] { return Fields().add("verbose", make_value()).build(); };
  };
  // The case at the top of the range leaves eps at its default and so stops after 3 steps; with
  // eps -1 it could run for 2147483647 iterations. The two cases of 25 steps set no limit, so they
  // show the default one.
  const std::vector<Case> cases = {
      {"max_iters 3.9 truncates to 3", limit([] { return scalar(3.9); }), 3, true},
      {"max_iters 3", limit([] { return scalar(3); }), 3, true},
      {"max_iters 0.9 truncates to 0", limit([] { return scalar(0.9); }), 0, true},
      {"max_iters -2.5 truncates to -2: no iteration", limit([] { return scalar(-2.5); }), 0,
       true},
      {"max_iters int32 2", limit([] { return int32_matrix(1, 1, 2); }), 2, true},
      {"max_iters single 3.9", limit([] { return single_matrix(1, 1, {3.9}); }), 3, true},
      {"max_iters true", limit([] { return logical(true); }), 1, true},
      {"max_iters false", limit([] { return logical(false); }), 0, true},
      {"max_iters first element of a row", limit([] { return real(1, 3, {2, 7, 9}); }), 2, true},
      {"max_iters first element of an int32 matrix", limit([] { return int32_matrix(2, 2, 4); }),
       4, true},
      {"max_iters at the top of the range",
       [] { return settings({{"max_iters", 2147483647.9}}); }, 3, true},
      {"max_iters at the bottom of the range", limit([] { return scalar(-2147483648.9); }), 0,
       true},
      {"eps int32 0 is never met", [] { return Fields().add("eps", int32_matrix(1, 1, 0)).build(); },
       25, true},
      {"eps NaN is taken and never met", [] { return settings({{"eps", std::nan("")}}); }, 25,
       true},
      {"verbose true", verbose([] { return logical(true); }), 3, true},
      {"verbose int32 0", verbose([] { return int32_matrix(1, 1, 0); }), 3, false},
      {"verbose 0.5 truncates to 0", verbose([] { return scalar(0.5); }), 3, false},
      {"verbose -1", verbose([] { return scalar(-1); }), 3, true},
      {"verbose from element 0 only",
       [] { return Fields().add("verbose", scalar(0)).build(2, 0); }, 3, false},
      {"key names are exact", [] { return settings({{"Verbose", 0}, {"verbose ", 0}}); }, 3,
       true},
  };
  const Problem p = fixed_problem();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CallResult r = solve(p, c.make_settings());
    // The message is evaluated only if the assertion fails, and then r.error holds a value, so it
    // can be dereferenced here.
    ASSERT_FALSE(r.error) << *r.error;
    const Status s = status_of(r);
    EXPECT_EQ(s.steps, c.steps);
    if (c.table) {
      const std::vector<std::string> lines = lines_of(r.console);
      // One header plus one line for each iteration: 3 steps give 4 lines, and a limit of 0 or
      // below leaves the header alone.
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.steps) + 1) << r.console;
      EXPECT_EQ(lines[0], header);
    } else {
      EXPECT_EQ(r.console, "");
    }
  }
}

TEST_F(Gateway, SettingsThatAreNoStructureWithElementsLeaveTheDefaults) {
  const Problem p = fixed_problem();
  Array in = params(p);
  // The reference is a call with one input, so each case below is compared with settings that are
  // absent, not merely empty.
  const CallResult defaults = call(2, {in.get()});
  ASSERT_FALSE(defaults.error);
  struct Case {
    const char* label;
    Array settings;
  };
  Case cases[] = {
      {"a double", scalar(0)},
      {"false", logical(false)},
      {"text naming a key", text("verbose")},
      {"a cell", cell()},
      {"a structure with no elements", Fields().add("verbose", scalar(0)).build(0)},
      {"a structure without fields", Fields().build()},
      {"a structure of other fields", Fields().add("quiet", scalar(1)).build()},
      // vorta_batch's own key is no key of vorta's, whatever its value.
      {"threads 4", Fields().add("threads", scalar(4)).build()},
      {"threads a cell", Fields().add("threads", cell()).build()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CallResult r = call(2, {in.get(), c.settings.get()});
    ASSERT_FALSE(r.error) << *r.error;
    // The console is part of the comparison. The structure with no elements names verbose with 0,
    // so a plug-in that used it would lose the table and fail here. The calls share one plug-in,
    // so the outcome must not depend on earlier calls either.
    expect_same_outcome(r, defaults);
    EXPECT_EQ(status_of(r).converged, 1.0);
  }
}

TEST_F(Gateway, SettingsDoNotCarryOverToTheNextCall) {
  const Problem p = fixed_problem();
  // Both settings differ visibly from their defaults: no table and a stop after one step. If
  // either were kept, the second call would not print 4 lines or not report 3 steps.
  const CallResult quiet = solve(p, settings({{"verbose", 0}, {"max_iters", 1}}));
  EXPECT_EQ(quiet.console, "");
  EXPECT_EQ(status_of(quiet).steps, 1);
  Array in = params(p);
  const CallResult again = call(2, {in.get()});
  EXPECT_EQ(lines_of(again.console).size(), 4u);
  EXPECT_EQ(status_of(again).steps, 3);
}

// ---- the listing -------------------------------------------------------------------

TEST_F(Gateway, ListingForCFollowsTheTruncatedFlagAndPrecedesTheTable) {
  // Distinct entries, Q not symmetric: the listing must keep column-major
  // order and six significant digits.
  const Problem p = n == 2 ? Problem{{2.0, 0.25, 0.5, 1.23456789}, {1.5, -0.000123456789}}
                           : Problem{{1.23456789}, {-2.5}};
  // m is listed before Q, although params puts Q first. Q[1] = 0.25 is row 1 of column 0; a
  // row-major listing would show 0.5 there. Six significant digits turn 1.23456789 into 1.23457
  // and -0.000123456789 into -0.000123457.
  const std::string listing =
      n == 2 ? "settings.prepare_for_c == 1. thus, outputting for C.\n"
               "  params.m[0] = 1.5;\n"
               "  params.m[1] = -0.000123457;\n"
               "  params.Q[0] = 2;\n"
               "  params.Q[1] = 0.25;\n"
               "  params.Q[2] = 0.5;\n"
               "  params.Q[3] = 1.23457;\n"
             : "settings.prepare_for_c == 1. thus, outputting for C.\n"
               "  params.m[0] = -2.5;\n"
               "  params.Q[0] = 1.23457;\n";
  struct Case {
    const char* label;
    std::function<Array()> flag;
    // The flag counts as set when it is not zero after truncation, so -1 and 2 list but 0.5 and
    // -0.9 do not.
    bool listed;
  };
  const std::vector<Case> cases = {
      {"0.5 truncates to 0", [] { return scalar(0.5); }, false},
      {"-0.9 truncates to 0", [] { return scalar(-0.9); }, false},
      {"0", [] { return scalar(0); }, false},
      {"1", [] { return scalar(1); }, true},
      {"-1", [] { return scalar(-1); }, true},
      {"2", [] { return scalar(2); }, true},
      {"true", [] { return logical(true); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CallResult r =
        solve(p, Fields().add("prepare_for_c", c.flag()).add("max_iters", scalar(1)).build());
    ASSERT_FALSE(r.error) << *r.error;
    // When no listing is expected the whole console is taken as the table, so stray listing lines
    // break the line count below. When one is expected but the console is shorter than it, substr
    // throws and the test fails.
    const std::string table = r.console.substr(c.listed ? listing.size() : 0);
    if (c.listed) {
      EXPECT_EQ(r.console.substr(0, listing.size()), listing);
    }
    const std::vector<std::string> lines = lines_of(table);
    ASSERT_EQ(lines.size(), 2u) << r.console;
    EXPECT_EQ(lines[0], header);
    EXPECT_TRUE(is_progress_line(lines[1])) << lines[1];
  }
  // verbose silences the table but not the listing, so the listing must be the entire console text
  // here.
  const CallResult quiet =
      solve(p, settings({{"prepare_for_c", 1}, {"verbose", 0}, {"max_iters", 1}}));
  EXPECT_EQ(quiet.console, listing);
}

// ---- extra solves ----------------------------------------------------------------

// Everything but the progress table: what the extra solves still print.
std::string without_table(const std::string& console) {
  std::string rest;
  for (const std::string& line : lines_of(console)) {
    // Lines are dropped only if they equal the header or reprint exactly as a progress line. A
    // malformed table line therefore stays in the rest and shows up as a difference.
    if (line != header && !is_progress_line(line)) rest += line;
  }
  return rest;
}

TEST_F(Gateway, ExtraSolvesRepeatTheSolveWithOnlyTheTableSilenced) {
  const Problem p = fixed_problem();
  // Diagnostics and refinement reports stay on in every solve, so each
  // solve leaves its trace; the run stops at max_iters so optval is not
  // refreshed by the quiet solves.
  auto run = [&](double extra) {
    // eps -1 keeps the stopping test from passing, so each solve does the same two steps whatever
    // the number of extra solves.
    return solve(p, settings({{"debug", 1}, {"verbose_refinement", 1}, {"eps", -1},
                              {"max_iters", 2}, {"extra_solves", extra}}));
  };
  const CallResult one = run(0);
  ASSERT_FALSE(one.error) << *one.error;
  const std::string trace = without_table(one.console);
  // Two guards for the comparison below. An empty trace would make the number of solves invisible,
  // and a trace equal to the console would mean that the first solve printed no table.
  ASSERT_NE(trace, "");
  ASSERT_NE(trace, one.console);
  const Status first = status_of(one);

  struct Case {
    double extra;
    // The total is one plus the truncated number of extra solves, with negatives taken as none:
    // 0.9 gives 1, 3.7 gives 1 + 3 = 4.
    int solves;
  } cases[] = {{0, 1}, {-1, 1}, {-2147483648.0, 1}, {0.9, 1}, {1, 2}, {3, 4}, {3.7, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("extra_solves " + std::to_string(c.extra));
    const CallResult r = run(c.extra);
    std::string expected = one.console;
    // The first solve prints its table and its diagnostics, and each later one adds the
    // diagnostics alone. For 4 solves the trace is thus appended three times.
    for (int k = 1; k < c.solves; ++k) expected += trace;
    EXPECT_EQ(r.console, expected);
    const Status s = status_of(r);
    EXPECT_EQ(s.steps, first.steps);
    EXPECT_EQ(s.optval, first.optval);
    EXPECT_EQ(s.gap, first.gap);
    EXPECT_EQ(s.converged, 0);
  }
}

// ---- outputs -------------------------------------------------------------------------

TEST_F(Gateway, OutputsFollowTheNumberAskedFor) {
  const Problem p = fixed_problem();
  Array in = params(p);
  Array quiet = settings({{"verbose", 0}});
  // With 0 outputs asked for, the first is still expected, because the host shows it as ans. With
  // 3, no third output may appear.
  for (int nlhs : {0, 1, 2, 3}) {
    SCOPED_TRACE("nlhs " + std::to_string(nlhs));
    const CallResult r = call(nlhs, {in.get(), quiet.get()});
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_NE(r.output(0), nullptr);
    EXPECT_EQ(field_names(r.output(0)), std::vector<std::string>{"t"});
    EXPECT_EQ(mxGetNumberOfElements(r.output(0)), 1u);
    EXPECT_EQ(solution_of(r).size(), static_cast<std::size_t>(n));
    if (nlhs < 2) {
      EXPECT_EQ(r.output(1), nullptr);
      continue;
    }
    ASSERT_NE(r.output(1), nullptr);
    // The list is compared in order, so a reordered or added status field fails as well.
    EXPECT_EQ(field_names(r.output(1)),
              (std::vector<std::string>{"optval", "gap", "steps", "converged"}));
    EXPECT_EQ(mxGetNumberOfElements(r.output(1)), 1u);
    const Status s = status_of(r);  // each field checked to be a 1 x 1 real double
    EXPECT_EQ(s.converged, 1);
    EXPECT_EQ(r.output(2), nullptr);
  }
}

TEST_F(Gateway, InputsAfterTheSecondChangeNothing) {
  const Problem p = fixed_problem();
  Array in = params(p);
  Array s = settings({{"max_iters", 2}});
  const CallResult two = call(2, {in.get(), s.get()});
  // The structure among these would silence the table and raise the limit to 9 if it were read, so
  // taking the last input as the settings would be noticed.
  Array extras[] = {scalar(0), cell(), settings({{"verbose", 0}, {"max_iters", 9}}), Fields().build(0)};
  for (const Array& extra : extras) {
    SCOPED_TRACE(standin_class_name(extra.get()));
    const CallResult three = call(2, {in.get(), s.get(), extra.get()});
    expect_same_outcome(three, two);
  }
}

TEST_F(Gateway, EveryCreatedArrayIsHandedBack) {
  // The count is taken before any input exists. The inner block then ends the life of inputs and
  // results before the count is read again, so a remaining difference is an array that nobody
  // owns.
  const long before = standin_live_arrays();
  {
    const Problem p = fixed_problem();
    Array in = params(p);
    Array quiet = settings({{"verbose", 0}, {"extra_solves", 2}});
    Array bad = settings({{"max_iters", std::nan("")}});
    Array no_m = Fields().add("Q", real(n, n, p.Q)).build();
    // For each output count the four calls take different ways out: a full solve with extra
    // solves, bad settings, a missing parameter and no input at all.
    for (int nlhs : {0, 1, 2}) {
      call(nlhs, {in.get(), quiet.get()});
      call(nlhs, {in.get(), bad.get()});
      call(nlhs, {no_m.get()});
      call(nlhs, {});
    }
  }
  EXPECT_EQ(standin_live_arrays(), before);
}

// ---- the progress table ----------------------------------------------------------

TEST_F(Gateway, VerboseSolveOfTheFixedProblemPrintsThisTable) {
  const Problem p = fixed_problem();
  Array in = params(p);
  const CallResult r = call(2, {in.get()});
  ASSERT_FALSE(r.error) << *r.error;
  const Status s = status_of(r);
  double optimum = 0;
  exact_minimiser(p, &optimum);

  // What any correct table of this solve must show, whatever its digits.
  const std::vector<std::string> lines = lines_of(r.console);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(s.steps) + 1);
  EXPECT_EQ(lines[0], header);
  // No settings are passed, so this has to match the plug-in's default eps. The residual limit of
  // 1e-6 used below goes with it. A change of either default changes which line is the last.
  const double eps = 1e-4;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    SCOPED_TRACE(lines[k]);
    ProgressLine line;
    ASSERT_TRUE(parse_progress(lines[k], line));
    EXPECT_EQ(line.iter, static_cast<int>(k));
    // Columns 29 to 37 hold the third number. It is eight characters wide in a field of nine,
    // hence the leading blank.
    EXPECT_EQ(lines[k].substr(29, 9), " 0.00e+00");  // no equality constraints
    EXPECT_GT(line.step, 0.0);
    EXPECT_LE(line.step, 1.0);
    const bool last = k + 1 == lines.size();
    // The stopping test passes first at the last line.
    EXPECT_EQ(line.gap < eps && line.ineq <= 1e-6, last);
    if (last) {
      EXPECT_NEAR(line.objv, optimum, 1e-3);
      char shown[64];
      // The status holds full doubles while the table shows only a few digits, so both are brought
      // to the table's precision and compared as text.
      std::snprintf(shown, sizeof shown, "%10.3e %9.2e", s.optval, s.gap);
      char printed[64];
      std::snprintf(printed, sizeof printed, "%10.3e %9.2e", line.objv, line.gap);
      EXPECT_STREQ(shown, printed);
    }
  }
  EXPECT_EQ(s.converged, 1);

  // The digits themselves, as the build printed them once and checked above.
  const char* const expected =
      n == 2 ? "iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n"
               "  1    8.821e-01   2.63e-01   0.00e+00   1.34e-02   0.9932\n"
               "  2    8.751e-01   3.78e-03   0.00e+00   2.76e-05   0.9979\n"
               "  3    8.750e-01   3.77e-05   0.00e+00   2.76e-07   0.9900\n"
             : "iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n"
               "  1    1.848e-03   1.25e-01   0.00e+00   9.55e-15   1.0000\n"
               "  2    1.848e-07   1.22e-03   0.00e+00   4.44e-16   0.9916\n"
               "  3    1.848e-11   1.22e-05   0.00e+00   0.00e+00   0.9900\n";
  EXPECT_EQ(r.console, expected);
}

// ---- answers ----------------------------------------------------------------------------

std::vector<Problem> closed_form_cases() {
  // In the coupling case t1 is 0, and with u = t0 - 1 the objective is 2u^2 - 1.8u + 1, least at u
  // = 0.45. So t0 is 1.45, above its m of 1.
  if (n == 2) {
    return {
        {{2.0, 0.5, 0.5, 1.0}, {1.0, 2.0}},     // interior
        {{2.0, 0.5, 0.5, 1.0}, {1.0, -1.0}},    // t1 at its bound
        {{2.0, 0.5, 0.5, 1.0}, {-1.0, 1.0}},    // t0 at its bound
        {{2.0, 0.5, 0.5, 1.0}, {-1.0, -1.0}},   // both at their bounds
        {{2.0, -0.9, -0.9, 1.0}, {1.0, -1.0}},  // coupling pulls t0 up
        {{10.0, 0.0, 0.0, 0.1}, {3.0, 4.0}},    // badly scaled
    };
  }
  // With one variable the minimiser is the larger of m and 0: 1, 0, 3 and 0.02. Only the second
  // case has a non-zero optimum, 2 * (0 + 2)^2 = 8.
  return {{{2.0}, {1.0}}, {{2.0}, {-2.0}}, {{0.1}, {3.0}}, {{50.0}, {0.02}}};
}

void expect_answer(const CallResult& r, const Problem& p, double tol) {
  // ASSERT ends only this function, not the calling test, so a loop over problems goes on to the
  // next one.
  ASSERT_FALSE(r.error) << *r.error;
  double optimum = 0;
  const std::vector<double> exact = exact_minimiser(p, &optimum);
  const std::vector<double> t = solution_of(r);
  ASSERT_EQ(t.size(), exact.size());
  for (int i = 0; i < n; ++i) EXPECT_NEAR(t[i], exact[i], tol) << "t[" << i << "]";
  const Status s = status_of(r);
  EXPECT_EQ(s.converged, 1);
  // The tolerance is absolute near zero and relative for large values: an optimum of 8 with tol
  // 3e-3 allows 0.027.
  EXPECT_NEAR(s.optval, optimum, tol * (1 + std::fabs(optimum)));
}

TEST_F(Gateway, AnswersMatchTheExactMinimiser) {
  for (const Problem& p : closed_form_cases()) {
    SCOPED_TRACE("m[0] = " + std::to_string(p.m[0]) + ", Q[0] = " + std::to_string(p.Q[0]));
    // The default stopping test allows a gap of about 1e-4, so the answer is only roughly exact.
    // The second solve tightens eps and raises the step limit, which is what justifies the much
    // smaller tolerance there.
    expect_answer(solve(p, settings({{"verbose", 0}})), p, 3e-3);
    expect_answer(solve(p, settings({{"verbose", 0}, {"eps", 1e-10}, {"max_iters", 50}})), p,
                  1e-7);
  }
}

TEST_F(Gateway, AnswersOfSeededProblemsAtTightTolerance) {
  // The fixed seed gives the same problems in each run, so a failure can be repeated from the
  // problem number in the trace. The generator moves on with each draw, so removing or adding one
  // changes the problems after it.
  vorta::testing::SplitMix rng(20240611);
  Array tight = settings({{"verbose", 0}, {"eps", 1e-10}, {"max_iters", 50}});
  for (int k = 0; k < 40; ++k) {
    Problem p;
    if (n == 2) {
      const auto q = vorta::testing::random_problem<2>(rng);
      p = {{q.Q.begin(), q.Q.end()}, {q.m.begin(), q.m.end()}};
    } else {
      const auto q = vorta::testing::random_problem<1>(rng);
      p = {{q.Q.begin(), q.Q.end()}, {q.m.begin(), q.m.end()}};
    }
    SCOPED_TRACE("problem " + std::to_string(k));
    expect_answer(solve(p, tight), p, 1e-7);
  }
}

TEST_F(Gateway, NoConvergenceReportedOutsideTheConstraints) {
  // A plain start below zero reaches the unconstrained minimiser, where the
  // gap and residuals alone would pass the stopping test.
  const Problem p = n == 2 ? Problem{{2.0, 0.5, 0.5, 1.0}, {1.0, -1.0}} : Problem{{2.0}, {-1.0}};
  const CallResult r =
      solve(p, settings({{"verbose", 0}, {"better_start", 0}, {"s_init", -1}, {"z_init", -1}}));
  ASSERT_FALSE(r.error) << *r.error;
  const Status s = status_of(r);
  EXPECT_EQ(s.converged, 0);
  // The run used up the default limit although the gap is tiny, so what held back convergence was
  // the sign of the iterate and not a slow solve.
  EXPECT_EQ(s.steps, 25);
  EXPECT_LT(std::fabs(s.gap), 1e-4);
  const std::vector<double> t = solution_of(r);
  EXPECT_LT(*std::min_element(t.begin(), t.end()), 0.0);
}

// ---- state between calls -------------------------------------------------------------

TEST_F(Gateway, FreshPluginStartsFromZeroAndKeepsWhatQuietSolvesDoNotRefresh) {
  const Problem p = fixed_problem();
  // No iteration at all: nothing refreshed, and a plain start at x = 0.
  const CallResult none = solve(p, settings({{"verbose", 0}, {"max_iters", 0}, {"better_start", 0}}));
  Status s = status_of(none);
  EXPECT_EQ(s.optval, 0);
  EXPECT_EQ(s.gap, 0);
  EXPECT_EQ(s.steps, 0);
  EXPECT_EQ(s.converged, 0);
  EXPECT_EQ(solution_of(none), std::vector<double>(n, 0.0));

  // Quiet and stopped at the limit: gap refreshed, optval not.
  s = status_of(solve(p, settings({{"verbose", 0}, {"eps", -1}, {"max_iters", 2}})));
  EXPECT_EQ(s.optval, 0);
  EXPECT_GT(s.gap, 0);
  EXPECT_EQ(s.converged, 0);

  // This solve prints its table and converges, so it refreshes both optval and gap and gives the
  // values that the next two calls must keep or replace.
  const Status solved = status_of(solve(p, settings({})));
  ASSERT_EQ(solved.converged, 1);
  // Without this guard, a kept optval could not be told from one that was reset to zero.
  ASSERT_NE(solved.optval, 0);

  // With no iterations neither record is refreshed, so both still show the previous solve. The
  // converged flag is not kept: it goes back to 0.
  s = status_of(solve(p, settings({{"verbose", 0}, {"max_iters", 0}})));
  EXPECT_EQ(s.optval, solved.optval);
  EXPECT_EQ(s.gap, solved.gap);
  EXPECT_EQ(s.converged, 0);

  // One quiet iteration that does not converge replaces gap but leaves optval alone, so the two
  // records can come from different solves.
  s = status_of(solve(p, settings({{"verbose", 0}, {"eps", -1}, {"max_iters", 1}})));
  EXPECT_EQ(s.optval, solved.optval);
  EXPECT_NE(s.gap, solved.gap);

  // The same call as before the reload now reports zeros, which shows that the kept values lived
  // in the loaded plug-in and nowhere else.
  load();
  s = status_of(solve(p, settings({{"verbose", 0}, {"max_iters", 0}})));
  EXPECT_EQ(s.optval, 0);
  EXPECT_EQ(s.gap, 0);
}

TEST_F(Gateway, FailedSettingsSolveNothing) {
  const Problem p = fixed_problem();
  const Status solved = status_of(solve(p, settings({})));
  ASSERT_EQ(solved.converged, 1);
  // Would converge, and so refresh optval, if it were solved.
  const CallResult failed =
      solve(other_problem(), Fields().add("verbose", scalar(0)).add("eps", text("1e-4")).build());
  EXPECT_EQ(failed.error.value_or(""), invalid_settings);
  // A call with no iterations reads the records without refreshing them, so it shows whether the
  // failed call left any trace of the other problem.
  const Status after = status_of(solve(p, settings({{"verbose", 0}, {"max_iters", 0}})));
  EXPECT_EQ(after.optval, solved.optval);
  EXPECT_EQ(after.gap, solved.gap);
}

TEST_F(Gateway, ACallAfterAHalfValidFailureBehavesAsOnAFreshPlugin) {
  const Problem p = fixed_problem();
  const Problem q = other_problem();
  // The listing prints the parameters that the solve really uses, so an entry left over from the
  // other problem would show in the console even if the answer came out close.
  auto valid_call = [&] { return solve(p, settings({{"prepare_for_c", 1}})); };

  ASSERT_EQ(status_of(solve(q, settings({{"verbose", 0}}))).converged, 1);
  // Q is valid and m is 1 x 0, so the call fails after Q has passed its checks. That is the point
  // where a half-copied problem could remain.
  Array only_Q = Fields().add("Q", real(n, n, q.Q)).add("m", real(1, 0, {})).build();
  const CallResult failed = call(2, {only_Q.get()});
  EXPECT_EQ(failed.error.value_or(""), invalid_params);
  EXPECT_EQ(failed.console, size_message("m", 1, 0) + "Error: 1 parameters are invalid.\n");
  const CallResult after = valid_call();

  // The plug-in is reloaded between the two calls, so the second has no history. The outcomes are
  // compared exactly, not within a tolerance.
  load();
  const CallResult fresh = valid_call();
  expect_same_outcome(after, fresh);
  EXPECT_EQ(status_of(after).converged, 1);
  expect_answer(after, p, 3e-3);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own options from argv, so exactly the path and n should
  // remain. atoi gives 0 for text that is not a number, which is turned away like any other size.
  if (argc != 3 || (std::atoi(argv[2]) != 1 && std::atoi(argv[2]) != 2)) {
    std::fprintf(stderr, "usage: %s <plug-in> <n: 2 or 1> [gtest options]\n", argv[0]);
    // RUN_ALL_TESTS returns 0 or 1, so 2 tells a wrong command line from failed tests.
    return 2;
  }
  plugin_path = argv[1];
  n = std::atoi(argv[2]);
  return RUN_ALL_TESTS();
}
