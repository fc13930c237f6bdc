// The extension's parts: settings from keyword arguments (settings.cpp),
// arrays from the buffer protocol (arrays.cpp), the solves and their result
// types (solve.cpp), composed by module.cpp. Only the public interface of
// the library is used, and the settings table for the keys.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "vorta/vorta.hpp"

namespace vorta::python {

namespace nb = nanobind;

// --- settings.cpp

// The settings a call was given: every key not named keeps its default. An
// unknown name is a TypeError naming `function` and the key, a value of the
// wrong type a TypeError, a value no setting can hold a ValueError.
vorta::Settings settings_from(const nb::kwargs& kwargs, const char* function);

// Every setting with its default, as Python values (a named value as its name).
nb::dict default_settings();

// ", eps: float = 0.0001, ...": the settings as a signature's keyword-only
// parameters, for the functions' signatures and stubs.
std::string settings_signature();

// --- arrays.cpp

// A numeric array read through the buffer protocol, any dtype, strides or
// alignment; objects without a buffer go through numpy.asarray first. The
// buffer is released (which needs the GIL) when this dies.
struct Input {
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();

  // Reads `object` as the argument `name`; TypeError for complex values.
  void read(nb::handle object, const char* name);

  int ndim = 0;
  std::ptrdiff_t shape[3] = {0, 0, 0};
  std::ptrdiff_t strides[3] = {0, 0, 0};  // bytes
  const char* data = nullptr;
  bool aligned_double = false;  // native float64, 8-byte aligned

  // Values of problems [first, first + count) into `out`, each problem's
  // rows x cols block column-major. The problem axis has stride
  // `problem_stride`, the block's rows and columns row_stride and
  // col_stride (bytes).
  void (*gather)(const char* data, std::ptrdiff_t problem_stride, std::ptrdiff_t row_stride,
                 std::ptrdiff_t col_stride, int rows, int cols, std::size_t first,
                 std::size_t count, double* out) = nullptr;

 private:
  Py_buffer view_{};
  bool held_ = false;
  nb::object converted_;
};

// A new C-contiguous numpy array of one or two dimensions (cols < 0: one)
// of dtype float64, int32 or bool; its data in *data.
enum class DType { float64, int32, boolean };
nb::object new_array(std::size_t rows, std::ptrdiff_t cols, DType dtype, void** data);

// "(3, 2, 2)"
std::string shape_text(const Input& in);

// --- solve.cpp

void bind_solves(nb::module_& m);

// --- module.cpp

// The package's exception classes (vorta/_errors.py).
struct Errors {
  PyObject* vorta;        // VortaError
  PyObject* convergence;  // ConvergenceError
};
const Errors& errors();

}  // namespace vorta::python
