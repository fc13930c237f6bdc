// solve and solve_batch. A batch runs as parts on threads of its own, each
// part as chunks that fit the first-level cache: a chunk's Q is gathered
// into the solver's column-major order (numpy's Q[k, i, j] is row i, column
// j, so the off-diagonals swap), its m too unless it can be read in place,
// the library solves the chunk on this thread, and the status records are
// spread into the result's arrays. Every problem gets the bits of its
// single solve: the library promises that for any split of a batch.
#include "python/src/binding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "solver/settings_table.h"
#include "vorta/vorta.h"

namespace vorta::python {

namespace {

// The arrays of a batch's results; out= hands them back to be filled again.
struct Result {
  nb::object t, z, optval, gap, steps, converged;
  double* t_data = nullptr;
  double* z_data = nullptr;
  double* optval_data = nullptr;
  double* gap_data = nullptr;
  std::int32_t* steps_data = nullptr;
  bool* converged_data = nullptr;
  std::size_t count = 0;
  int n = 0;
  std::size_t not_converged = 0;
};

// One problem's.
struct Solution {
  nb::object t, z;
  double optval = 0.0;
  double gap = 0.0;
  std::int32_t steps = 0;
  bool converged = false;
};

Result new_result(std::size_t count, int n) {
  Result r;
  void* p;
  r.t = new_array(count, n, DType::float64, &p);
  r.t_data = static_cast<double*>(p);
  r.z = new_array(count, n, DType::float64, &p);
  r.z_data = static_cast<double*>(p);
  r.optval = new_array(count, -1, DType::float64, &p);
  r.optval_data = static_cast<double*>(p);
  r.gap = new_array(count, -1, DType::float64, &p);
  r.gap_data = static_cast<double*>(p);
  r.steps = new_array(count, -1, DType::int32, &p);
  r.steps_data = static_cast<std::int32_t*>(p);
  r.converged = new_array(count, -1, DType::boolean, &p);
  r.converged_data = static_cast<bool*>(p);
  r.count = count;
  r.n = n;
  return r;
}

// An input's problem axis: its stride, or 0 when every problem shares it.
struct Operand {
  const Input* in;
  std::ptrdiff_t problem_stride;
  std::ptrdiff_t row_stride;
  std::ptrdiff_t col_stride;
  bool in_place;  // the solver's layout already: read where it lies
  // numpy's own layout of n = 2 blocks, aligned float64: read in place
  // wherever a chunk's blocks are symmetric.
  bool symmetric_candidate;
};

struct Job {
  Operand Q, m;
  vorta::Settings settings;  // threads 1: the parts are the threads
  Result* result;
};

struct Tally {
  std::size_t not_converged = 0;
  std::size_t first = static_cast<std::size_t>(-1);
  std::exception_ptr error;
};

// Problems per call of the library: long enough that a call's own checks
// cost a fraction of a nanosecond per problem, short enough that the
// gathered Q and the status records of one chunk (72 bytes a problem for
// n = 2) stay within the second-level cache.
constexpr std::size_t chunk_size = 16384;

// Whether every block of [first, first + count) is symmetric to the bit: a
// row-major block is then the solver's column-major one, read in place.
inline bool symmetric_blocks(const double* Q, std::size_t count) {
  std::uint64_t differ = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::uint64_t upper, lower;
    std::memcpy(&upper, Q + 4 * k + 1, sizeof upper);
    std::memcpy(&lower, Q + 4 * k + 2, sizeof lower);
    differ |= upper ^ lower;
  }
  return differ == 0;
}

template <int N>
void run_part(const Job& job, std::size_t begin, std::size_t end, Tally& tally) {
  Result& r = *job.result;
  try {
    const std::size_t longest = std::min(chunk_size, end - begin);
    std::vector<double> Q_chunk, m_chunk;
    std::vector<vorta::Status> status(longest);
    // A shared operand is gathered once, for a whole chunk.
    bool Q_filled = false, m_filled = false;
    for (std::size_t b = begin; b < end; b += chunk_size) {
      const std::size_t c = std::min(chunk_size, end - b);
      const double* Q = nullptr;
      if (job.Q.in_place || job.Q.symmetric_candidate) {
        Q = reinterpret_cast<const double*>(job.Q.in->data + static_cast<std::ptrdiff_t>(b) * job.Q.problem_stride);
        if (!job.Q.in_place && !symmetric_blocks(Q, c)) Q = nullptr;
      }
      if (Q == nullptr) {
        if (!(Q_filled && job.Q.problem_stride == 0)) {
          const std::size_t rows = job.Q.problem_stride == 0 ? longest : c;
          Q_chunk.resize(longest * N * N);
          job.Q.in->gather(job.Q.in->data, job.Q.problem_stride, job.Q.row_stride, job.Q.col_stride,
                           N, N, b, rows, Q_chunk.data());
          Q_filled = true;
        }
        Q = Q_chunk.data();
      }
      const double* m;
      if (job.m.in_place) {
        m = reinterpret_cast<const double*>(job.m.in->data + static_cast<std::ptrdiff_t>(b) * job.m.problem_stride);
      } else {
        if (!(m_filled && job.m.problem_stride == 0)) {
          m_chunk.resize(longest * N);
          job.m.in->gather(job.m.in->data, job.m.problem_stride, job.m.row_stride, 0, N, 1, b,
                           job.m.problem_stride == 0 ? longest : c, m_chunk.data());
          m_filled = true;
        }
        m = m_chunk.data();
      }
      if (c == 1) {
        // Lanes would solve one problem at the cost of several.
        vorta::Problem<N> p;
        std::memcpy(p.Q, Q, sizeof p.Q);
        std::memcpy(p.m, m, sizeof p.m);
        const vorta::Result<N> one = vorta::solve<N>(p, job.settings);
        std::memcpy(r.t_data + b * N, one.t, sizeof one.t);
        std::memcpy(r.z_data + b * N, one.z, sizeof one.z);
        status[0] = vorta::Status{one.optval, one.gap, one.steps, one.converged};
      } else {
        vorta::solve_batch<N>(c, Q, m, job.settings, r.t_data + b * N, r.z_data + b * N, status.data());
      }
      for (std::size_t i = 0; i < c; ++i) {
        r.optval_data[b + i] = status[i].optval;
        r.gap_data[b + i] = status[i].gap;
        r.steps_data[b + i] = status[i].steps;
        const bool converged = status[i].converged != 0;
        r.converged_data[b + i] = converged;
        if (!converged) {
          if (tally.not_converged++ == 0) tally.first = b + i;
        }
      }
    }
  } catch (...) {
    tally.error = std::current_exception();
  }
}

// The library's own choice of threads, which the parts take over here.
template <int N>
int part_count(std::size_t count, const vorta::Settings& settings) {
  return vorta::batch_threads<N>(count, settings);
}

template <int N>
Tally run(const Job& job, std::size_t count, const vorta::Settings& settings) {
  const int parts = part_count<N>(count, settings);
  std::vector<Tally> tallies(static_cast<std::size_t>(parts));
  auto bounds = [&](int i) { return count * static_cast<std::size_t>(i) / static_cast<std::size_t>(parts); };
  std::vector<std::thread> started;
  started.reserve(static_cast<std::size_t>(parts - 1));
  int next = 1;
  try {
    for (; next < parts; ++next) {
      started.emplace_back(run_part<N>, std::cref(job), bounds(next), bounds(next + 1),
                           std::ref(tallies[static_cast<std::size_t>(next)]));
    }
  } catch (const std::system_error&) {
    // No more threads to be had: the caller's takes the rest.
  }
  run_part<N>(job, bounds(0), bounds(1), tallies[0]);
  for (int i = next; i < parts; ++i) run_part<N>(job, bounds(i), bounds(i + 1), tallies[static_cast<std::size_t>(i)]);
  for (std::thread& t : started) t.join();
  Tally total;
  for (const Tally& t : tallies) {
    if (t.error && !total.error) total.error = t.error;
    if (t.not_converged > 0 && total.not_converged == 0) total.first = t.first;
    total.not_converged += t.not_converged;
  }
  return total;
}

[[noreturn]] void raise_not_converged(std::size_t first, std::size_t not_converged,
                                      std::size_t count, nb::handle result) {
  const std::string message = "problem " + std::to_string(first) + " did not converge (" +
                              std::to_string(not_converged) + " of " + std::to_string(count) +
                              " did not)";
  nb::object error = nb::steal(PyObject_CallFunction(errors().convergence, "s", message.c_str()));
  if (!error.is_valid()) throw nb::python_error();
  nb::setattr(error, "index", nb::int_(first));
  nb::setattr(error, "result", result);
  PyErr_SetObject(errors().convergence, error.ptr());
  throw nb::python_error();
}

std::string size_message(const std::string& context) {
  return std::string(vorta_error_message(VORTA_ERROR_SIZE)) + ": " + context;
}

// Q (N, n, n) or (n, n), m (N, n) or (n,), the leading axes broadcast as
// numpy's do; n from m.
int check_shapes(const Input& Q, const Input& m, std::size_t* count) {
  if (m.ndim < 1 || m.ndim > 2) {
    throw nb::value_error(("m must have shape (N, n) or (n,), not " + shape_text(m)).c_str());
  }
  const std::ptrdiff_t n = m.shape[m.ndim - 1];
  if (n != 1 && n != 2) throw nb::value_error(size_message("m has shape " + shape_text(m)).c_str());
  if (Q.ndim < 2 || Q.ndim > 3 || Q.shape[Q.ndim - 1] != n || Q.shape[Q.ndim - 2] != n) {
    const std::string nn = std::to_string(n);
    throw nb::value_error(("Q must have shape (N, " + nn + ", " + nn + ") or (" + nn + ", " + nn +
                           ") for m of shape " + shape_text(m) + ", not " + shape_text(Q)).c_str());
  }
  const std::ptrdiff_t q = Q.ndim == 3 ? Q.shape[0] : -1;
  const std::ptrdiff_t k = m.ndim == 2 ? m.shape[0] : -1;
  std::ptrdiff_t c = std::max(q, k);
  if (q >= 0 && k >= 0 && q != k && q != 1 && k != 1) {
    throw nb::value_error(("Q holds " + std::to_string(q) + " problems but m " + std::to_string(k) +
                           ": the counts must match, or one be 1 or absent").c_str());
  }
  if (q == 0 || k == 0) c = 0;
  *count = c < 0 ? 1 : static_cast<std::size_t>(c);
  return static_cast<int>(n);
}

Operand operand(const Input& in, int n, bool matrix) {
  const int axes = matrix ? 2 : 1;
  Operand o{&in, 0, in.strides[in.ndim - axes], matrix ? in.strides[in.ndim - 1] : 0, false, false};
  const bool leading = in.ndim > axes && in.shape[0] != 1;
  if (leading) o.problem_stride = in.strides[0];
  // numpy's row-major (n, n) block is the solver's column-major one only for
  // n = 1, or when the block is stored transposed (Q.transpose(0, 2, 1)).
  const std::ptrdiff_t d = static_cast<std::ptrdiff_t>(sizeof(double));
  const std::ptrdiff_t block = matrix ? n * n * d : n * d;
  o.in_place = in.aligned_double && leading && o.problem_stride == block &&
               (n == 1 || (o.row_stride == d && (!matrix || o.col_stride == n * d)));
  o.symmetric_candidate = matrix && n == 2 && !o.in_place && in.aligned_double && leading &&
                          o.problem_stride == block && o.row_stride == n * d && o.col_stride == d;
  return o;
}

// The library's checks before any output exists, with its messages: the
// settings by the table the library checks them with, and VORTA_ISA when it
// is set (unset, the library takes the best the processor runs, which
// cannot fail).
void check_batch(const vorta::Settings& s) {
  char message[256];
  if (core::records::out_of_range_message(s, message, sizeof message)) throw nb::value_error(message);
  const char* isa = std::getenv("VORTA_ISA");
  if (isa != nullptr && *isa != '\0') vorta::batch_isa();
}

nb::object solve_batch(nb::handle Q_object, nb::handle m_object, nb::handle out, bool check,
                       const nb::kwargs& kwargs) {
  const vorta::Settings settings = settings_from(kwargs, "solve_batch");
  Input Q, m;
  Q.read(Q_object, "Q");
  m.read(m_object, "m");
  std::size_t count;
  const int n = check_shapes(Q, m, &count);
  check_batch(settings);

  nb::object result_object;
  Result* result;
  if (out.is_none()) {
    result_object = nb::cast(new_result(count, n), nb::rv_policy::move);
    result = nb::inst_ptr<Result>(result_object);
  } else {
    if (!nb::isinstance<Result>(out)) {
      throw nb::type_error(("out must be a vorta.Result, not " + std::string(Py_TYPE(out.ptr())->tp_name)).c_str());
    }
    result = nb::inst_ptr<Result>(out);
    if (result->count != count || result->n != n) {
      throw nb::value_error(("out holds " + std::to_string(result->count) + " problems of n = " +
                             std::to_string(result->n) + ", not " + std::to_string(count) +
                             " of n = " + std::to_string(n)).c_str());
    }
    result_object = nb::borrow(out);
  }

  Job job{operand(Q, n, true), operand(m, n, false), settings, result};
  job.settings.threads = 1;
  Tally tally;
  if (count > 0) {
    nb::gil_scoped_release release;
    tally = n == 2 ? run<2>(job, count, settings) : run<1>(job, count, settings);
  }
  if (tally.error) std::rethrow_exception(tally.error);
  result->not_converged = tally.not_converged;
  if (check && tally.not_converged > 0) raise_not_converged(tally.first, tally.not_converged, count, result_object);
  return result_object;
}

template <int N>
Solution solve_one(const Input& Q, const Input& m, const vorta::Settings& settings) {
  vorta::Problem<N> p;
  Q.gather(Q.data, 0, Q.strides[0], Q.strides[1], N, N, 0, 1, p.Q);
  m.gather(m.data, 0, m.strides[0], 0, N, 1, 0, 1, p.m);
  vorta::Result<N> r;
  {
    nb::gil_scoped_release release;
    r = vorta::solve<N>(p, settings);
  }
  Solution s;
  void* data;
  s.t = new_array(N, -1, DType::float64, &data);
  std::memcpy(data, r.t, sizeof r.t);
  s.z = new_array(N, -1, DType::float64, &data);
  std::memcpy(data, r.z, sizeof r.z);
  s.optval = r.optval;
  s.gap = r.gap;
  s.steps = r.steps;
  s.converged = r.converged != 0;
  return s;
}

nb::object solve(nb::handle Q_object, nb::handle m_object, bool check, const nb::kwargs& kwargs) {
  const vorta::Settings settings = settings_from(kwargs, "solve");
  Input Q, m;
  Q.read(Q_object, "Q");
  m.read(m_object, "m");
  if (m.ndim != 1) throw nb::value_error(("m must have shape (n,), not " + shape_text(m)).c_str());
  const std::ptrdiff_t n = m.shape[0];
  if (n != 1 && n != 2) throw nb::value_error(size_message("m has shape " + shape_text(m)).c_str());
  if (Q.ndim != 2 || Q.shape[0] != n || Q.shape[1] != n) {
    const std::string nn = std::to_string(n);
    throw nb::value_error(("Q must have shape (" + nn + ", " + nn + ") for m of shape " +
                           shape_text(m) + ", not " + shape_text(Q)).c_str());
  }
  // The library checks every setting, threads too, before it solves.
  nb::object s = nb::cast(n == 2 ? solve_one<2>(Q, m, settings) : solve_one<1>(Q, m, settings),
                          nb::rv_policy::move);
  if (check && !nb::inst_ptr<Solution>(s)->converged) raise_not_converged(0, 1, 1, s);
  return s;
}

}  // namespace

void bind_solves(nb::module_& m) {
  nb::class_<Result>(m, "Result",
                     "The results of a batch, one row or entry per problem; not_converged "
                     "counts the problems whose stopping test did not pass.")
      .def_prop_ro("t", [](const Result& r) { return r.t; }, nb::sig("def t(self) -> numpy.ndarray"),
                   "(N, n) float64: the solutions")
      .def_prop_ro("z", [](const Result& r) { return r.z; }, nb::sig("def z(self) -> numpy.ndarray"),
                   "(N, n) float64: the multipliers of t >= 0")
      .def_prop_ro("optval", [](const Result& r) { return r.optval; },
                   nb::sig("def optval(self) -> numpy.ndarray"), "(N,) float64: (t - m)'Q(t - m) at t")
      .def_prop_ro("gap", [](const Result& r) { return r.gap; }, nb::sig("def gap(self) -> numpy.ndarray"),
                   "(N,) float64: the duality gap at t")
      .def_prop_ro("steps", [](const Result& r) { return r.steps; },
                   nb::sig("def steps(self) -> numpy.ndarray"), "(N,) int32: iterations")
      .def_prop_ro("converged", [](const Result& r) { return r.converged; },
                   nb::sig("def converged(self) -> numpy.ndarray"),
                   "(N,) bool: whether the stopping test passed")
      .def_ro("not_converged", &Result::not_converged, "how many problems did not converge")
      .def("__len__", [](const Result& r) { return r.count; })
      .def("__repr__", [](const Result& r) {
        return "vorta.Result(N=" + std::to_string(r.count) + ", n=" + std::to_string(r.n) +
               ", not_converged=" + std::to_string(r.not_converged) + ")";
      });

  nb::class_<Solution>(m, "Solution", "The result of one problem.")
      .def_prop_ro("t", [](const Solution& s) { return s.t; }, nb::sig("def t(self) -> numpy.ndarray"),
                   "(n,) float64: the solution")
      .def_prop_ro("z", [](const Solution& s) { return s.z; }, nb::sig("def z(self) -> numpy.ndarray"),
                   "(n,) float64: the multipliers of t >= 0")
      .def_ro("optval", &Solution::optval, "(t - m)'Q(t - m) at t")
      .def_ro("gap", &Solution::gap, "the duality gap at t")
      .def_ro("steps", &Solution::steps, "iterations")
      .def_ro("converged", &Solution::converged, "whether the stopping test passed")
      .def("__repr__", [](const Solution& s) {
        return std::string("vorta.Solution(t=") + nb::repr(s.t).c_str() + ", optval=" +
               nb::repr(nb::float_(s.optval)).c_str() + ", steps=" + std::to_string(s.steps) +
               ", converged=" + (s.converged ? "True" : "False") + ")";
      });

  // Signatures name every setting with its default, from the table; they
  // live as long as the module.
  static const std::string batch_sig =
      "def solve_batch(Q: numpy.typing.ArrayLike, m: numpy.typing.ArrayLike, *, "
      "out: Result | None = None, check: bool = False" + settings_signature() + ") -> Result";
  static const std::string solve_sig =
      "def solve(Q: numpy.typing.ArrayLike, m: numpy.typing.ArrayLike, *, check: bool = False" +
      settings_signature() + ") -> Solution";
  m.def("solve_batch", &solve_batch, nb::arg("Q"), nb::arg("m"), nb::kw_only(),
        nb::arg("out") = nb::none(), nb::arg("check") = false, nb::arg("kwargs"),
        nb::sig(batch_sig.c_str()),
        "Solves many problems: Q (N, n, n), or (n, n) for all, with Q[k, i, j] row i, column j;\n"
        "m (N, n). Settings are keywords (vorta.default_settings()); out= refills an earlier\n"
        "Result of the same shape; check=True raises vorta.ConvergenceError naming the first\n"
        "problem that did not converge.");
  m.def("solve", &solve, nb::arg("Q"), nb::arg("m"), nb::kw_only(), nb::arg("check") = false,
        nb::arg("kwargs"), nb::sig(solve_sig.c_str()),
        "Solves one problem: Q (n, n), m (n,), n = 1 or 2.");
}

}  // namespace vorta::python
