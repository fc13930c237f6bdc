// libFuzzer target: sequences of host calls, decoded from the fuzzer's bytes
// (gateway_input.h), into the built plug-ins (both sizes and vorta_batch)
// loaded once through the test host. Loading the real files rather than linking the gateway in keeps what
// the host sees: the versioned entry, the plug-in's own static records, the
// host libraries bound by name, and the test host's rule checks (slots,
// arrays handed back, misuse, lookups). The plug-ins are never unloaded,
// since their coverage counters must stay mapped.
//
// Beyond the sanitizers, every call is held to an oracle written from the
// gateway's contract, and after every input two reference calls must give
// the bits they gave on the fresh load. Each problem of a vorta_batch call
// must have the bits of vorta::solve on it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/gateway_input.h"
#include "plugin_host.h"
#include "tests/support/bits.h"
#include "vorta/vorta.hpp"

namespace {

using vorta::fuzz::Call;
using vorta::fuzz::Kind;
using vorta::fuzz::Value;
using vorta::testing::Array;
using vorta::testing::CallResult;
using vorta::testing::Plugin;

// ---- failing with a readable story -------------------------------------------

std::string describe(const Value& v) {
  // Indexed by the kind's integer value, so the order here must follow the enumerators of Kind;
  // class_names further down relies on the same order.
  static const char* const kinds[] = {"double", "single", "int32", "logical",
                                      "char",   "cell",   "struct"};
  std::ostringstream out;
  out << kinds[static_cast<int>(v.kind)] << " " << v.rows << "x" << v.cols;
  if (v.three_d) out << "x" << v.pages;
  if (v.complex) out << " complex";
  if (v.sparse) out << " sparse";
  if (v.kind == Kind::Char) out << " '" << v.text << "'";
  if (!v.re.empty()) {
    out << " [";
    for (std::size_t k = 0; k < v.re.size(); ++k) out << (k ? " " : "") << v.re[k];
    out << "]";
  }
  if (v.kind == Kind::Cell) {
    out << " {";
    for (const Value& item : v.items) out << " " << describe(item) << ";";
    out << " }";
  }
  if (v.kind == Kind::Struct) {
    out << " {";
    // A struct's items lie element by element, each element holding its fields in the order of
    // names. With names Q and m, item 3 is shown as (1).m: 3 / 2 gives the element, 3 % 2 the
    // name. build() fills the host structure by the same rule.
    for (std::size_t k = 0; k < v.items.size(); ++k) {
      out << " (" << k / v.names.size() << ")." << v.names[k % v.names.size()] << " = "
          << describe(v.items[k]) << ";";
    }
    out << " }";
  }
  return out.str();
}

// The text ends with a newline after its last line, so fail() and the story built in
// LLVMFuzzerTestOneInput can append it without a separator.
std::string describe(const Call& c) {
  std::ostringstream out;
  out << (c.batch ? "vorta_batch" : "vorta") << ", n = " << c.n << ", nlhs = " << c.nlhs << ", nrhs = " << c.inputs.size() << "\n";
  for (std::size_t k = 0; k < c.inputs.size(); ++k) {
    out << "  input " << k << ": " << describe(c.inputs[k]) << "\n";
  }
  return out.str();
}

// Prints the story and aborts, which libFuzzer reports as a crash and saves the input for. Both
// pointers may be null, for checks that belong to no single call. Because it does not return,
// callers may use a pointer straight after testing it for null here.
[[noreturn]] void fail(const std::string& what, const Call* call, const CallResult* r) {
  std::fprintf(stderr, "\n==== vorta fuzz invariant broken: %s\n", what.c_str());
  if (call != nullptr) std::fprintf(stderr, "call: %s", describe(*call).c_str());
  if (r != nullptr) {
    std::fprintf(stderr, "error: %s\nconsole:\n%s\n", r->error ? r->error->c_str() : "(none)",
                 r->console.c_str());
  }
  std::abort();
}

using vorta::testing::identical_bits;
using vorta::testing::same_bits;

// ---- host arrays from decoded values -------------------------------------------

mxArray* build(const Value& v) {
  // Nested values are built by recursion and handed to their parent cell or structure. The
  // outermost array goes back to run(), which puts it in an Array; the children get no wrapper of
  // their own.
  switch (v.kind) {
    case Kind::Double: {
      if (v.three_d) {
        const std::size_t dims[3] = {v.rows, v.cols, v.pages};
        return standin_double_nd(3, dims, v.re.empty() ? nullptr : v.re.data());
      }
      static const double no_imaginary = 0.0;  // a complex empty array is still complex
      const double* im = !v.complex ? nullptr : v.im.empty() ? &no_imaginary : v.im.data();
      return standin_double(v.rows, v.cols, v.re.empty() ? nullptr : v.re.data(), im, v.sparse);
    }
    case Kind::Single: {
      // Decoded numbers are held as doubles whatever the kind, so single and int32 arrays need a
      // converted copy. The copy lives until the host function returns.
      const std::vector<float> f(v.re.begin(), v.re.end());
      return standin_single(v.rows, v.cols, f.empty() ? nullptr : f.data());
    }
    case Kind::Int32: {
      const std::vector<std::int32_t> i(v.re.begin(), v.re.end());
      return standin_int32(v.rows, v.cols, i.empty() ? nullptr : i.data());
    }
    case Kind::Logical: {
      // std::vector<bool> packs its elements and has no bool array to point at, hence the plain
      // block. The extra element keeps the block non-empty for an empty value. NaN becomes true,
      // since it compares unequal to 0.
      std::unique_ptr<bool[]> b(new bool[v.re.size() + 1]);
      for (std::size_t k = 0; k < v.re.size(); ++k) b[k] = v.re[k] != 0.0;
      return standin_logical(v.rows, v.cols, b.get());
    }
    case Kind::Char:
      return standin_char(v.text.c_str());
    case Kind::Cell: {
      mxArray* c = standin_cell(v.rows, v.cols);
      for (std::size_t k = 0; k < v.items.size(); ++k) standin_cell_set(c, k, build(v.items[k]));
      return c;
    }
    case Kind::Struct: {
      // These pointers refer to the strings inside v, so v.names must stay unchanged until the
      // structure is filled.
      std::vector<const char*> names;
      for (const std::string& s : v.names) names.push_back(s.c_str());
      mxArray* s = standin_struct(v.cols, static_cast<int>(names.size()), names.data());
      for (std::size_t k = 0; k < v.items.size(); ++k) {
        standin_struct_set(s, k / names.size(), names[k % names.size()], build(v.items[k]));
      }
      return s;
    }
  }
  return nullptr;
}

// ---- the oracle: what the gateway must do with a call ------------------------

struct Settings {
  // What the oracle assumes for a key the call leaves out, so these must agree with the gateway's
  // own defaults. Some fields, such as kkt_reg and s_init, are read just for the messages a bad
  // value causes; eps, max_iters, resid_tol and the printing switches also steer the checks in
  // check_call().
  double eps = 1e-4, kkt_reg = 1e-7, s_init = 1, z_init = 1, resid_tol = 1e-6;
  std::int64_t max_iters = 25, refine_steps = 1, verbose = 1, better_start = 1,
               verbose_refinement = 0, debug = 0, extra_solves = 0, prepare_for_c = 0;
};

struct Expectation {
  // When set, the call must fail with exactly this text, and settings, Q and m are not to be
  // relied on.
  std::optional<std::string> error;
  std::string console;  // all of it on the error path, the listing on success
  Settings settings;
  std::vector<double> Q, m;
};

// Field `key` of element 0, or null where the gateway must see no keys.
const Value* field(const Value& s, const char* key) {
  // A structure array with no elements can still have field names, but there is no element to read
  // them from. Otherwise the first names.size() items belong to element 0, so f indexes names and
  // items alike. The pointer returned leads into s and lasts as long as s does.
  if (s.kind != Kind::Struct || s.numel() == 0) return nullptr;
  for (std::size_t f = 0; f < s.names.size(); ++f) {
    if (s.names[f] == key) return &s.items[f];
  }
  return nullptr;
}

bool numeric_or_logical(const Value& v) {
  return v.kind == Kind::Double || v.kind == Kind::Single || v.kind == Kind::Int32 ||
         v.kind == Kind::Logical;
}

template <typename... A>
std::string format(const char* f, A... a) {
  // Text beyond 255 characters is cut. That is why the batch messages append parts such as given()
  // or the joined list of keys outside this call.
  char text[256];
  std::snprintf(text, sizeof text, f, a...);
  return text;
}

void read_setting(const Value& settings, const char* key, double* real, std::int64_t* integer,
                  std::string& messages) {
  // Exactly one of real and integer is non-null and says how the key is read. A missing key leaves
  // the default in place. A bad value appends its message and the caller goes on to the next key,
  // so one call can collect several messages.
  const Value* v = field(settings, key);
  if (v == nullptr) return;
  // The emptiness test also guards v->re[0] below. Of a larger array just the first element
  // counts.
  if (!numeric_or_logical(*v) || v->complex || v->sparse || v->numel() == 0) {
    messages += format("settings.%s must be a real, non-empty numeric or logical value.\n", key);
    return;
  }
  const double first = v->re[0];
  if (real != nullptr) {
    *real = first;
  } else if (!(first > -2147483649.0 && first < 2147483648.0)) {
    // NaN fails both comparisons, so the negated test brings it here as well. The open bounds
    // admit whatever truncates into range: 2147483647.9 becomes 2147483647, while 2147483648 is
    // refused.
    messages += format("settings.%s must be a number within the 32-bit integer range.\n", key);
  } else {
    *integer = static_cast<std::int64_t>(first);
  }
}

// Checks one parameter; its values when valid.
std::optional<std::vector<double>> check(const Value& params, const char* name, int n,
                                         std::string& messages) {
  const Value* v = field(params, name);
  if (v == nullptr) {
    messages += format("could not find params.%s.\n", name);
    return std::nullopt;
  }
  // Q is n x n and m is n x 1; the first letter of the name tells them apart.
  const std::size_t cols = name[0] == 'Q' ? n : 1;
  // What the host's column count gives: every dimension after the first.
  const std::size_t seen_cols = v->cols * v->pages;
  // No test returns early, so one parameter can give several messages. Their order matters,
  // because check_call() compares the whole console text. A 2x2x3 Q with n = 2 has 2 * 3 = 6 seen
  // columns and gives "Q must be size (2,2), not (2,6)."
  bool valid = true;
  if (v->rows != static_cast<std::size_t>(n) || seen_cols != cols) {
    messages += format("%s must be size (%d,%d), not (%d,%d).\n", name, n, static_cast<int>(cols),
                       static_cast<int>(v->rows), static_cast<int>(seen_cols));
    valid = false;
  }
  if (v->complex) {
    messages += format("parameter %s must be real.\n", name);
    valid = false;
  }
  if (v->kind != Kind::Double) {
    messages += format("parameter %s must be a full matrix of doubles.\n", name);
    valid = false;
  }
  if (v->sparse) {
    messages += format("parameter %s must be a full matrix.\n", name);
    valid = false;
  }
  if (!valid) return std::nullopt;
  return v->re;
}

// Follows the gateway's order of tests: no input at all, then the settings, then the parameters. A
// call that is wrong in both settings and parameters must therefore report just the settings.
// Inputs after the second are ignored.
Expectation expect(const Call& c) {
  Expectation e;
  if (c.inputs.empty()) {
    e.error = "Not enough arguments: You need to specify at least the parameters.\n";
    return e;
  }
  Settings& s = e.settings;
  if (c.inputs.size() >= 2) {
    // A second input that is no structure, or has no elements, yields no keys through field() and
    // so leaves every default. The reads below stand in the order in which the messages must
    // appear.
    const Value& in = c.inputs[1];
    std::string m;
    read_setting(in, "eps", &s.eps, nullptr, m);
    read_setting(in, "max_iters", nullptr, &s.max_iters, m);
    read_setting(in, "refine_steps", nullptr, &s.refine_steps, m);
    read_setting(in, "verbose", nullptr, &s.verbose, m);
    read_setting(in, "better_start", nullptr, &s.better_start, m);
    read_setting(in, "verbose_refinement", nullptr, &s.verbose_refinement, m);
    read_setting(in, "debug", nullptr, &s.debug, m);
    read_setting(in, "kkt_reg", &s.kkt_reg, nullptr, m);
    read_setting(in, "s_init", &s.s_init, nullptr, m);
    read_setting(in, "z_init", &s.z_init, nullptr, m);
    read_setting(in, "resid_tol", &s.resid_tol, nullptr, m);
    read_setting(in, "extra_solves", nullptr, &s.extra_solves, m);
    read_setting(in, "prepare_for_c", nullptr, &s.prepare_for_c, m);
    if (!m.empty()) {
      e.error = "invalid settings found.";
      e.console = m;
      return e;
    }
  }
  std::string m;
  const auto Q = check(c.inputs[0], "Q", c.n, m);
  const auto mv = check(c.inputs[0], "m", c.n, m);
  // Both parameters are checked before giving up, so the closing line can count 1 or 2. With Q
  // missing and m valid the console reads "could not find params.Q." followed by "Error: 1
  // parameters are invalid."
  if (!Q || !mv) {
    e.error = "invalid parameters found.";
    e.console = m + format("Error: %d parameters are invalid.\n", (Q ? 0 : 1) + (mv ? 0 : 1));
    return e;
  }
  e.Q = *Q;
  e.m = *mv;
  // Any nonzero value asks for the listing, although its text says == 1. It lists m before Q, with
  // Q in its stored order, and the solve still follows, so this is a prefix of the console and not
  // the whole of it.
  if (s.prepare_for_c != 0) {
    e.console = "settings.prepare_for_c == 1. thus, outputting for C.\n";
    for (int i = 0; i < c.n; ++i) e.console += format("  params.m[%d] = %.6g;\n", i, e.m[i]);
    for (int i = 0; i < c.n * c.n; ++i) e.console += format("  params.Q[%d] = %.6g;\n", i, e.Q[i]);
  }
  return e;
}

// ---- checking a call against the oracle --------------------------------------

// A field of a one-element result structure that must be an r x 1 real double.
const double* result_field(const mxArray* s, const char* name, std::size_t rows,
                           const Call& c, const CallResult& r) {
  const mxArray* v = mxGetField(s, 0, name);
  if (v == nullptr) fail(std::string("result lacks field ") + name, &c, &r);
  if (std::strcmp(standin_class_name(v), "double") != 0 || mxGetM(v) != rows ||
      mxGetN(v) != 1 || mxIsComplex(v) || mxIsSparse(v)) {
    fail(std::string("result field ") + name + " has the wrong shape or class", &c, &r);
  }
  // The pointer leads into the result held by r and must not be used after r is gone.
  return mxGetPr(v);
}

void expect_fields(const mxArray* s, const std::vector<std::string>& names, const Call& c,
                   const CallResult& r) {
  if (s == nullptr || !mxIsStruct(s) || mxGetM(s) != 1 || mxGetN(s) != 1) {
    fail("result is not a 1x1 structure", &c, &r);
  }
  // The count is compared first, so the loop below cannot ask for a field index the structure does
  // not have.
  if (standin_field_count(s) != static_cast<int>(names.size())) fail("result field count", &c, &r);
  for (std::size_t f = 0; f < names.size(); ++f) {
    if (names[f] != standin_field_name(s, static_cast<int>(f))) fail("result field order", &c, &r);
  }
}

// Compared character by character: when verbose is on, this line must follow the listing directly.
const char* const header = "iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n";

std::size_t count_lines(const std::string& text) {
  std::size_t lines = 0;
  // Counts newline characters, so a last line without one is not counted.
  for (char ch : text) lines += ch == '\n';
  return lines;
}

void check_call(const Call& c, const CallResult& r) {
  // The host's own rules come before the oracle, since they hold for calls that end in an error
  // too.
  if (!r.faults.empty()) fail("the test host saw a broken host rule:\n" + r.faults, &c, &r);
  if (r.lookups_without_element != 0) fail("field lookup where there is no element", &c, &r);

  const Expectation e = expect(c);
  if (e.error) {
    // An empty r.error differs from any text, so a call that should have failed but succeeded is
    // caught here as well.
    if (r.error != e.error) fail("expected the error \"" + *e.error + "\"", &c, &r);
    if (r.console != e.console) fail("error messages differ; expected:\n" + e.console, &c, &r);
    return;  // no output: the host checked that no array was created
  }
  if (r.error) fail("unexpected error exit", &c, &r);

  const int n = c.n;
  const Settings& s = e.settings;
  // The gateway gives two outputs, however many the caller asks for. Output 0 is demanded below
  // even when nlhs is 0.
  for (int k = 2; k < c.nlhs; ++k) {
    if (r.output(k) != nullptr) fail("an output beyond status was created", &c, &r);
  }
  expect_fields(r.output(0), {"t"}, c, r);
  const double* t = result_field(r.output(0), "t", static_cast<std::size_t>(n), c, r);
  if (c.nlhs < 2) {
    if (r.output(1) != nullptr) fail("status created without being asked for", &c, &r);
  } else {
    const mxArray* status = r.output(1);
    expect_fields(status, {"optval", "gap", "steps", "converged"}, c, r);
    // For optval the shape and class are all that is checked here; the oracle does not predict its
    // value.
    result_field(status, "optval", 1, c, r);
    const double gap = *result_field(status, "gap", 1, c, r);
    const double steps = *result_field(status, "steps", 1, c, r);
    const double converged = *result_field(status, "converged", 1, c, r);
    // A max_iters of zero or below allows no iteration, so steps must then be 0. The test below is
    // written as a negation so that a NaN fails it too.
    const double limit = s.max_iters > 0 ? static_cast<double>(s.max_iters) : 0.0;
    if (!(steps >= 0 && steps <= limit && steps == std::floor(steps))) {
      fail(format("steps %g outside 0 .. max_iters %g", steps, limit), &c, &r);
    }
    if (converged != 0 && converged != 1) fail("converged neither 0 nor 1", &c, &r);
    if (converged == 1) {
      // The stopping test wants the gap strictly below eps. Negating the comparison also catches a
      // NaN gap and a NaN eps, neither of which can count as converged.
      if (!(gap < s.eps)) fail(format("converged with gap %g, eps %g", gap, s.eps), &c, &r);
      if (steps < 1) fail("converged without an iteration", &c, &r);
      // The stopping test bounds |t - s| by resid_tol and keeps s >= 0; a
      // resid_tol whose square overflows leaves the residual unbounded.
      const double tol = std::fabs(s.resid_tol) * (1 + 1e-9);
      // The first part of the loop condition switches the whole check off: 1e200 squares to
      // infinity, and a NaN tol fails the comparison too. With the default resid_tol of 1e-6, an
      // entry may lie below zero by just over 1e-6; the factor on tol leaves room for rounding.
      for (int i = 0; tol * tol < HUGE_VAL && i < n; ++i) {
        if (!(t[i] >= -tol)) fail(format("converged at t[%d] = %g < 0", i, t[i]), &c, &r);
      }
    }
    // One progress line per iteration of the first solve, and nothing else
    // when only the table may print.
    if (s.verbose != 0 && s.debug == 0 && s.verbose_refinement == 0 &&
        count_lines(r.console) != count_lines(e.console) + 1 + static_cast<std::size_t>(steps)) {
      // The total is the listing, one header line and one line per step. For n = 2 with
      // prepare_for_c set the listing has 1 + 2 + 4 = 7 lines, so 5 steps make 7 + 1 + 5 = 13. The
      // count needs steps from the status output, so it is made just when nlhs is at least 2.
      fail("progress table does not have one line per step", &c, &r);
    }
  }
  // Compares just the front of the console, since the solver's own output may follow. This must
  // come before the header test: that one starts reading at e.console.size(), and compare() throws
  // if the position lies past the end of the text.
  if (r.console.compare(0, e.console.size(), e.console) != 0) fail("listing differs", &c, &r);
  const bool talks = s.verbose != 0 || s.debug != 0 || s.verbose_refinement != 0;
  // With every printing switch off the console must equal the listing, which is empty unless
  // prepare_for_c was set.
  if (!talks && r.console != e.console) fail("printed although nothing may print", &c, &r);
  if (s.verbose != 0 && r.console.compare(e.console.size(), std::strlen(header), header) != 0) {
    fail("progress header missing after the listing", &c, &r);
  }
}

// ---- the batch plug-in's oracle -------------------------------------------------

const char* const class_names[] = {"double", "single", "int32", "logical", "char", "cell", "struct"};

std::string dims_text(const Value& v) {
  std::string s = std::to_string(v.rows) + "x" + std::to_string(v.cols);
  if (v.dimension_count() == 3) s += "x" + std::to_string(v.pages);
  return s;
}

// Gives the size, then the attributes, then the class, as in "3x3 sparse complex double". The
// error messages are compared whole, so this order is part of the contract.
std::string given(const Value& v) {
  return dims_text(v) + (v.sparse ? " sparse" : "") + (v.complex ? " complex" : "") + " " +
         class_names[static_cast<int>(v.kind)];
}

// vorta_batch's keys in its reading order, and where each lands.
// The accepted values of the public fields: above `low` (or at it when
// `at_low`) and at most `high`, as the message says.
struct BatchKey {
  const char* name;
  bool integer;
  // At most one of these two member pointers is set, and it names the field of vorta::Settings
  // that takes the value. Where both are null, the value is still checked but then dropped.
  double vorta::Settings::*real;
  std::int32_t vorta::Settings::*whole;
  // For integer keys the limits apply after truncation: a max_iters of -0.5 becomes 0 and is
  // accepted.
  double low, high;
  bool at_low;
  const char* range;
};
// The largest finite double. As an upper limit it refuses infinity and nothing else.
constexpr double top = 1.7976931348623157e308;
const char* const threads_range =
    "0 or more (0: as many as gain, 1: the caller's thread only, k: at most k)";
// The order decides which of several bad values is reported, and it is also the order of the list
// in the unknown-key message. Keys with an empty range text accept any number that passed the
// 32-bit test, so that text is not shown. The method row serves for its name, since
// batch_settings() handles the key before it looks at the limits.
const BatchKey batch_keys[] = {
    {"eps", false, &vorta::Settings::eps, nullptr, 0, top, false, "finite and above 0"},
    {"max_iters", true, nullptr, &vorta::Settings::max_iters, 0, 2147483647.0, true, "0 or more"},
    {"refine_steps", true, nullptr, &vorta::Settings::refine_steps, 0, 2147483647.0, true, "0 or more"},
    {"verbose", true, nullptr, nullptr, -top, top, true, ""},
    {"better_start", true, nullptr, &vorta::Settings::better_start, 0, 1, true, "0 or 1"},
    {"verbose_refinement", true, nullptr, nullptr, -top, top, true, ""},
    {"debug", true, nullptr, nullptr, -top, top, true, ""},
    {"kkt_reg", false, &vorta::Settings::kkt_reg, nullptr, 0, top, true, "finite and 0 or more"},
    {"s_init", false, &vorta::Settings::s_init, nullptr, 0, top, false, "finite and above 0"},
    {"z_init", false, &vorta::Settings::z_init, nullptr, 0, top, false, "finite and above 0"},
    {"resid_tol", false, &vorta::Settings::resid_tol, nullptr, 0, 1e154, false,
     "above 0 and at most 1e154 (it is squared)"},
    {"extra_solves", true, nullptr, nullptr, -top, top, true, ""},
    {"prepare_for_c", true, nullptr, nullptr, -top, top, true, ""},
    {"threads", true, nullptr, &vorta::Settings::threads, 0, 2147483647.0, true, threads_range},
    {"method", true, nullptr, &vorta::Settings::method, 0, 1, true, "0 (ipm) or 1 (exact)"},  // a name, not a number
};

// As the host shows a number: NaN, Inf, -Inf, else the shortest of 15 to 17
// digits that reads back as the same double.
std::string shown(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  std::string s;
  // 0.1 reads back from 15 digits and shows as 0.1, while 0.1 + 0.2 needs 17 and shows as
  // 0.30000000000000004. Seventeen digits are enough for every finite double, so the loop ends
  // with a text that reads back exactly.
  for (int digits = 15; digits <= 17; ++digits) {
    s = format("%.*g", digits, v);
    if (std::strtod(s.c_str(), nullptr) == v) break;
  }
  return s;
}

struct BatchExpectation {
  std::string error_id;  // empty: no error
  std::string error;
  // When set, the call asks for the version text and the fields below have no meaning.
  bool version = false;
  // Stays 0 until Q, or m when Q is [], settles the size.
  int n = 0;
  std::size_t count = 0;
  vorta::Settings settings;
  std::vector<double> Q, m;
};

BatchExpectation batch_error(const char* id, std::string message) {
  BatchExpectation e;
  e.error_id = id;
  e.error = std::move(message);
  return e;
}

const char* const params_fields = "fields Q (n-by-n-by-N) and m (n-by-N)";

// The error a settings value causes, if any; else the settings it gives.
std::optional<BatchExpectation> batch_settings(const Value& in, vorta::Settings& s) {
  if (in.kind != Kind::Struct || in.numel() != 1) {
    // Only a real, full 0x0 double counts as [] and keeps the defaults; a 1x0 double is refused
    // like any other wrong input.
    if (in.kind == Kind::Double && !in.sparse && !in.complex && in.dimension_count() == 2 &&
        in.rows == 0 && in.cols == 0) {
      return std::nullopt;
    }
    return batch_error("vorta_batch:settings",
                       "settings must be a 1-by-1 structure or []; got " + given(in) + ".");
  }
  // Every name is checked before any value, so an unknown key is reported even when a known one
  // has a bad value. Among several unknown keys the first in the structure's own order is named.
  for (const std::string& name : in.names) {
    bool known = false;
    for (const BatchKey& k : batch_keys) known = known || name == k.name;
    if (!known) {
      std::string keys;
      for (const BatchKey& k : batch_keys) keys += std::string(keys.empty() ? "" : ", ") + k.name;
      return batch_error("vorta_batch:settings",
                         "settings." + name + " is not a settings key; the keys are " + keys + ".");
    }
  }
  // Runs in table order, not in the order of the caller's fields, and stops at the first bad
  // value, whereas read_setting() collects all messages. On an error s may be partly filled;
  // expect_batch() then drops it.
  for (const BatchKey& k : batch_keys) {
    const Value* v = field(in, k.name);
    if (v == nullptr) continue;
    const char* id = std::strcmp(k.name, "threads") == 0 ? "vorta_batch:threads" : "vorta_batch:settings";
    if (std::strcmp(k.name, "method") == 0) {
      // An empty char array is described by size and class, as there is no text to quote.
      const bool named = v->kind == Kind::Char && v->numel() > 0;
      if (named && (v->text == "ipm" || v->text == "exact")) {
        s.method = v->text == "exact" ? vorta::method_exact : vorta::method_ipm;
        continue;
      }
      return batch_error(id, "settings.method must be 'ipm' or 'exact'; got " +
                                 (named ? "'" + v->text + "'" : given(*v)) + ".");
    }
    if (!numeric_or_logical(*v) || v->complex || v->sparse || v->numel() == 0) {
      return batch_error(id, format("settings.%s must be a real, non-empty numeric or logical value; got ",
                                    k.name) + given(*v) + ".");
    }
    // An int32 has no negative zero: the host reads -0 as 0.
    const double first = v->kind == Kind::Int32 && v->re[0] == 0.0 ? 0.0 : v->re[0];
    // The limits and the stored field use the truncated value, the message uses the original one:
    // a max_iters of -1.5 is tested as -1 but reported as "got -1.5".
    double used = first;
    if (k.integer) {
      if (!(first > -2147483649.0 && first < 2147483648.0)) {
        return batch_error(id, format("settings.%s must be a number within the 32-bit integer range; got %s.",
                                      k.name, shown(first).c_str()));
      }
      used = static_cast<std::int32_t>(first);
    }
    // Written as a negation so that NaN, which fails each comparison, is refused for real keys
    // too.
    if (!((k.at_low ? used >= k.low : used > k.low) && used <= k.high)) {
      return batch_error(id, format("settings.%s must be %s; got %s.", k.name, k.range, shown(first).c_str()));
    }
    if (k.real != nullptr) s.*k.real = used;
    if (k.whole != nullptr) s.*k.whole = static_cast<std::int32_t>(used);
  }
  return std::nullopt;
}

// The double field `name` of params, or the error about it.
std::optional<BatchExpectation> batch_field(const Value& params, const char* name, const char* id,
                                            const Value*& out) {
  // Set even when an error follows; the caller may use it once no error comes back. It points into
  // params, so no values are copied.
  out = field(params, name);
  if (out == nullptr) {
    return batch_error(id, format("params.%s is missing: params must have %s.", name, params_fields));
  }
  if (out->kind != Kind::Double || out->complex || out->sparse) {
    return batch_error(id, format("params.%s must be a real, full double array; got ", name) +
                               given(*out) + ".");
  }
  return std::nullopt;
}

// The order of the tests is part of the contract, as just the first failure is reported: number of
// inputs, 'version', number of outputs, settings, params, Q, then m.
BatchExpectation expect_batch(const Call& c) {
  const std::size_t nrhs = c.inputs.size();
  if (nrhs < 1 || nrhs > 2) {
    return batch_error("vorta_batch:nargin",
                       format("expects vorta_batch(params), vorta_batch(params, settings) or "
                              "vorta_batch('version'); got %d inputs.", static_cast<int>(nrhs)));
  }
  // The word must be the sole input. With a second input it goes on to the tests below and is
  // refused as params, provided the settings are valid.
  if (nrhs == 1 && c.inputs[0].kind == Kind::Char && c.inputs[0].text == "version") {
    if (c.nlhs > 1) {
      return batch_error("vorta_batch:nargout",
                         format("gives 1 output for 'version'; %d were asked for.", c.nlhs));
    }
    BatchExpectation e;
    e.version = true;
    return e;
  }
  if (c.nlhs > 2) {
    return batch_error("vorta_batch:nargout",
                       format("gives at most 2 outputs, vars and status; %d were asked for.", c.nlhs));
  }
  BatchExpectation e;
  if (nrhs == 2) {
    if (auto error = batch_settings(c.inputs[1], e.settings)) return *error;
  }
  const Value& params = c.inputs[0];
  if (params.kind != Kind::Struct || params.numel() != 1) {
    if (params.kind == Kind::Char) {
      // The quoted text is cut to its first 39 characters.
      return batch_error("vorta_batch:params", std::string("params must be a 1-by-1 structure with ") +
                                                   params_fields + ", or 'version' alone for the version; got '" +
                                                   params.text.substr(0, 39) + "'.");
    }
    return batch_error("vorta_batch:params", std::string("params must be a 1-by-1 structure with ") +
                                                 params_fields + "; got " + given(params) + ".");
  }
  // n = 1: N x 1, 1 x N or 1 x 1 x N, for Q and m alike.
  const auto scalars = [](const Value& v, std::size_t& count) {
    // Each return assigns count and then yields true through the comma operator. A 1x0 array
    // passes with count 0, but 0x0 does not, which leaves [] to the separate test below.
    const int ndim = v.dimension_count();
    if (ndim == 2 && v.rows == 1) return count = v.cols, true;
    if (ndim == 2 && v.cols == 1) return count = v.rows, true;
    if (ndim == 3 && v.rows == 1 && v.cols == 1) return count = v.pages, true;
    return false;
  };
  const auto empty = [](const Value& v) { return v.dimension_count() == 2 && v.rows == 0 && v.cols == 0; };
  const Value* Q = nullptr;
  if (auto error = batch_field(params, "Q", "vorta_batch:Q", Q)) return *error;
  const int ndim = Q->dimension_count();
  // The two sizes cannot be confused, since a 2x2 array has no dimension of length 1 among its
  // first two. An empty Q passes through with e.n still 0.
  if (Q->rows == 2 && Q->cols == 2) {
    e.n = 2;
    e.count = ndim == 2 ? 1 : Q->pages;
  } else if (scalars(*Q, e.count)) {
    e.n = 1;
  } else if (!empty(*Q)) {
    return batch_error("vorta_batch:Q",
                       "params.Q must be 2-by-2-by-N or 2-by-2 (n = 2), 1-by-N, N-by-1 or 1-by-1-by-N "
                       "(n = 1), or [] (N = 0); got " + dims_text(*Q) + ".");
  }
  const Value* m = nullptr;
  if (auto error = batch_field(params, "m", "vorta_batch:m", m)) return *error;
  // With Q = [] the size comes from m: a 2x0 m gives n = 2 and so results of size 2x0, anything
  // else gives n = 1.
  if (e.n == 0) e.n = m->dimension_count() == 2 && m->rows == 2 ? 2 : 1;
  std::size_t m_count = 0;
  // For n = 1 the two arrays need not lie the same way: a 1x3 Q goes with a 3x1 m. The separate
  // m_count keeps e.count as Q gave it, for the message below.
  const bool m_fits = (e.count == 0 && empty(*m)) ||
                      (e.n == 2 ? m->dimension_count() == 2 && m->rows == 2 && m->cols == e.count
                                : scalars(*m, m_count) && m_count == e.count);
  if (!m_fits) {
    // A 2x2x3 Q with a 2x2 m gives "params.m must be 2-by-N with N = 3, one column per problem of
    // params.Q (2x2x3); got 2x2."
    return batch_error("vorta_batch:m",
                       format("params.m must be %s with N = %zu%s, one %s per problem of params.Q (",
                              e.n == 2 ? "2-by-N" : "1-by-N, N-by-1 or 1-by-1-by-N", e.count,
                              e.count == 0 ? " (or [])" : "", e.n == 2 ? "column" : "entry") +
                           dims_text(*Q) + "); got " + dims_text(*m) + ".");
  }
  e.Q = Q->re;
  e.m = m->re;
  return e;
}

// A field of a 1 x 1 result structure that must be a rows x cols real double.
const double* batch_result(const mxArray* s, const char* name, std::size_t rows, std::size_t cols,
                           const Call& c, const CallResult& r) {
  const mxArray* v = mxGetField(s, 0, name);
  if (v == nullptr) fail(std::string("result lacks field ") + name, &c, &r);
  // The dimension count is tested as well because mxGetN() multiplies all dimensions after the
  // first, so a three-dimensional array could otherwise pass for rows x cols.
  if (std::strcmp(standin_class_name(v), "double") != 0 || mxGetNumberOfDimensions(v) != 2 ||
      mxGetM(v) != rows || mxGetN(v) != cols || mxIsComplex(v) || mxIsSparse(v)) {
    fail(std::string("result field ") + name + " has the wrong shape or class", &c, &r);
  }
  return mxGetPr(v);
}

template <int N>
void check_batch_bits(const BatchExpectation& e, const double* t, const double* z,
                      const double* const* status, const Call& c, const CallResult& r) {
  for (std::size_t k = 0; k < e.count; ++k) {
    vorta::Problem<N> p;
    // Problems lie one after another. For N = 2, problem 1 takes Q[4] to Q[7] and m[2] to m[3],
    // and its results are at t[2] to t[3] and z[2] to z[3].
    for (int i = 0; i < N * N; ++i) p.Q[i] = e.Q[k * N * N + i];
    for (int i = 0; i < N; ++i) p.m[i] = e.m[k * N + i];
    const vorta::Result<N> want = vorta::solve<N>(p, e.settings);
    bool same = true;
    for (int i = 0; i < N; ++i) {
      same = same && same_bits(t[k * N + i], want.t[i]) && same_bits(z[k * N + i], want.z[i]);
    }
    // Null when the call did not ask for status; t and z are still compared. Steps and converged
    // are whole numbers, so they are compared by value, the others by their bits.
    if (status != nullptr) {
      same = same && same_bits(status[0][k], want.optval) && same_bits(status[1][k], want.gap) &&
             status[2][k] == want.steps && status[3][k] == want.converged;
    }
    if (!same) fail(format("problem %zu differs from its single solve", k), &c, &r);
  }
}

void check_batch_call(const Call& c, const CallResult& r) {
  if (!r.faults.empty()) fail("the test host saw a broken host rule:\n" + r.faults, &c, &r);
  if (r.lookups_without_element != 0) fail("field lookup where there is no element", &c, &r);
  // Holds for error calls too, and also when verbose or debug is set: the batch plug-in accepts
  // those keys but must print nothing.
  if (!r.console.empty()) fail("vorta_batch printed", &c, &r);
  const BatchExpectation e = expect_batch(c);
  if (!e.error_id.empty()) {
    if (r.error != e.error || r.error_id != e.error_id) {
      fail("expected the error " + e.error_id + " \"" + e.error + "\"", &c, &r);
    }
    return;
  }
  if (r.error) fail("unexpected error exit " + r.error_id, &c, &r);
  // 'version' gives one output, a solve gives two.
  for (int k = e.version ? 1 : 2; k < c.nlhs; ++k) {
    if (r.output(k) != nullptr) fail("an output beyond those given was created", &c, &r);
  }
  if (e.version) {
    char text[32];
    // mxGetString() also reports failure when the text does not fit, so the version may have at
    // most 31 characters.
    if (r.output(0) == nullptr || !mxIsChar(r.output(0)) ||
        mxGetString(r.output(0), text, sizeof text) != 0 || std::strcmp(text, VORTA_VERSION) != 0) {
      fail("'version' does not give the version text", &c, &r);
    }
    return;
  }
  const std::size_t n = static_cast<std::size_t>(e.n);
  expect_fields(r.output(0), {"t", "z"}, c, r);
  const double* t = batch_result(r.output(0), "t", n, e.count, c, r);
  const double* z = batch_result(r.output(0), "z", n, e.count, c, r);
  const double* status[4] = {};
  if (c.nlhs < 2) {
    if (r.output(1) != nullptr) fail("status created without being asked for", &c, &r);
  } else {
    expect_fields(r.output(1), {"optval", "gap", "steps", "converged"}, c, r);
    const char* names[] = {"optval", "gap", "steps", "converged"};
    for (int f = 0; f < 4; ++f) status[f] = batch_result(r.output(1), names[f], 1, e.count, c, r);
  }
  // The size is known at run time but is a template argument of the solver, hence the two
  // branches.
  if (e.n == 2) {
    check_batch_bits<2>(e, t, z, c.nlhs < 2 ? nullptr : status, c, r);
  } else {
    check_batch_bits<1>(e, t, z, c.nlhs < 2 ? nullptr : status, c, r);
  }
}

// ---- the reference calls and the plug-ins ------------------------------------

struct Reference {
  std::string console;
  std::vector<double> values;  // per call: t, then the four status fields
};

// Two references: one with every default, which shows any setting that
// outlives its call, and one with everything that prints and an extra solve.
std::vector<Call> reference_calls(int n) {
  // The references are written as fuzzer bytes and decoded again, so they take the same path as
  // the fuzzer's own calls.
  vorta::fuzz::Writer w;
  // Must equal the number of passes of the loop below.
  w.calls(2);
  for (bool loud : {false, true}) {
    // Both calls ask for two outputs, because reference_result() reads the status of each. The
    // quiet one passes params alone.
    w.call(n, 2, loud ? 2 : 1).structure(1, {"Q", "m"});
    if (n == 2) {
      w.real(2, 2, {2.0, 0.5, 0.5, 1.0}).real(2, 1, {1.0, -1.0});
    } else {
      w.real(1, 1, {2.0}).real(1, 1, {1.0});
    }
    if (loud) {
      // The five values on the next line belong to these names in order.
      w.structure(1, {"verbose", "debug", "verbose_refinement", "prepare_for_c", "extra_solves"});
      w.scalar(1).scalar(1).scalar(1).scalar(1).scalar(1);
    }
  }
  const auto& bytes = w.bytes();
  return vorta::fuzz::Reader(bytes.data(), bytes.size()).calls();
}

struct Loaded {
  Plugin* plugin = nullptr;
  std::vector<Call> references;
  // Recorded in load(), before any fuzzer input runs, and not changed afterwards.
  Reference fresh;
};
Loaded loaded[2];  // n = 2, n = 1
Loaded& instance(int n) { return loaded[n == 2 ? 0 : 1]; }
Plugin* batch_plugin = nullptr;  // vorta_batch

// VORTA_FUZZ_SHOW=1 prints the calls of every input, to read what it does.
bool show_calls = false;

CallResult run(const Call& c, bool show = false) {
  // These own the host arrays until the function returns; inputs just points at them. Releasing
  // them here is what lets the count of live arrays return to its starting value after each input.
  std::vector<Array> arrays;
  std::vector<const mxArray*> inputs;
  for (const Value& v : c.inputs) {
    arrays.emplace_back(build(v));
    inputs.push_back(arrays.back().get());
  }
  CallResult r = (c.batch ? batch_plugin : instance(c.n).plugin)->call(c.nlhs, inputs);
  // Printed before the checks, so that a call which breaks a rule is shown before fail() aborts.
  if (show) {
    std::fprintf(stderr, "call: %serror: %s\nconsole:\n%s\n", describe(c).c_str(),
                 r.error ? r.error->c_str() : "(none)", r.console.c_str());
  }
  if (c.batch) {
    check_batch_call(c, r);
  } else {
    check_call(c, r);
  }
  return r;
}

// The references' console text and result values, in call order.
Reference reference_result(int n) {
  Reference ref;
  // Each reference goes through run(), so it is held to the oracle as well as recorded.
  for (const Call& c : instance(n).references) {
    const CallResult r = run(c);
    ref.console += r.console;
    const double* t = mxGetPr(mxGetField(r.output(0), 0, "t"));
    ref.values.insert(ref.values.end(), t, t + n);
    for (const char* name : {"optval", "gap", "steps", "converged"}) {
      ref.values.push_back(*mxGetPr(mxGetField(r.output(1), 0, name)));
      // A reference that stops early would be a poor measure of the solver's state, so failing to
      // converge counts as an error at once.
      if (std::strcmp(name, "converged") == 0 && ref.values.back() != 1) {
        fail("a reference call does not converge", &c, &r);
      }
    }
  }
  return ref;
}

void load(int n, const char* path) {
  Loaded& l = instance(n);
  // The plug-in and the references must be in place before reference_result(), which reaches both
  // through instance(n). The references are then the first calls this load makes.
  l.plugin = new Plugin(path);  // kept for the life of the process
  l.references = reference_calls(n);
  l.fresh = reference_result(n);
}

// The built plug-ins, unless the environment names others of the same build
// (VORTA_FUZZ_PLUGIN_N2, VORTA_FUZZ_PLUGIN_N1, VORTA_FUZZ_PLUGIN_BATCH).
const char* plugin_path(const char* variable, const char* built) {
  const char* path = std::getenv(variable);
  // An empty variable counts as not set.
  return path != nullptr && *path != '\0' ? path : built;
}

}  // namespace

// libFuzzer calls this once, before the first input, so the fresh results are taken while no
// fuzzed call has touched the plug-ins.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  load(2, plugin_path("VORTA_FUZZ_PLUGIN_N2", VORTA_FUZZ_PLUGIN_N2));
  load(1, plugin_path("VORTA_FUZZ_PLUGIN_N1", VORTA_FUZZ_PLUGIN_N1));
  batch_plugin = new Plugin(plugin_path("VORTA_FUZZ_PLUGIN_BATCH", VORTA_FUZZ_PLUGIN_BATCH));
  // Being set at all is what counts, whatever the value.
  show_calls = std::getenv("VORTA_FUZZ_SHOW") != nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The baseline is taken per input, so arrays that were alive before this input are not held
  // against it.
  const long live = standin_live_arrays();
  const std::vector<Call> calls = vorta::fuzz::Reader(data, size).calls();
  bool used[2] = {false, false};
  for (const Call& c : calls) {
    run(c, show_calls);
    // Batch calls go to a plug-in of their own and do not touch the two instances, so they call
    // for no reference run.
    if (!c.batch) used[c.n == 2 ? 0 : 1] = true;
  }
  // By now run() has released the inputs and results of every call, so any surplus is an array
  // that nothing gave back.
  if (standin_live_arrays() != live) fail("host arrays left alive after the input", nullptr, nullptr);
  for (int n : {2, 1}) {
    if (!used[n == 2 ? 0 : 1]) continue;
    const Reference now = reference_result(n);
    const Reference& fresh = instance(n).fresh;
    // The sizes are compared before the loop, which indexes both vectors with the same k.
    bool same = now.console == fresh.console && now.values.size() == fresh.values.size();
    for (std::size_t k = 0; same && k < now.values.size(); ++k) {
      same = identical_bits(now.values[k], fresh.values[k]);
    }
    if (!same) {
      // State may have been left by any call of the input, so the story lists all of them and not
      // just the last.
      std::string story = "reference call after this input differs from the fresh load (n = " +
                          std::to_string(n) + ")\nfresh console:\n" + fresh.console +
                          "\nnow:\n" + now.console + "\ncalls of the input:\n";
      for (const Call& c : calls) story += describe(c);
      fail(story, nullptr, nullptr);
    }
  }
  return 0;
}
