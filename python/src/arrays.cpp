// Arrays in and out. Inputs come through the buffer protocol with byte
// strides, so that any layout, broadcast (stride 0), byte order or
// misalignment is read where it lies: the one conversion is the gather into
// the solver's column-major blocks, which runs without the GIL. Outputs are
// numpy arrays that numpy allocates.
#include "python/src/binding.h"

#include <cstring>

namespace vorta::python {

namespace {

template <class T, bool Swap>
inline double load(const char* p) {
  T v;
  if constexpr (Swap) {
    unsigned char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(p[sizeof(T) - 1 - i]);
    std::memcpy(&v, bytes, sizeof v);
  } else {
    std::memcpy(&v, p, sizeof v);  // any alignment
  }
  return static_cast<double>(v);
}

template <class T, bool Swap>
void gather(const char* data, std::ptrdiff_t problem_stride, std::ptrdiff_t row_stride,
            std::ptrdiff_t col_stride, int rows, int cols, std::size_t first, std::size_t count,
            double* out) {
  for (std::size_t k = 0; k < count; ++k) {
    const char* block = data + static_cast<std::ptrdiff_t>(first + k) * problem_stride;
    for (int j = 0; j < cols; ++j) {
      for (int i = 0; i < rows; ++i) *out++ = load<T, Swap>(block + i * row_stride + j * col_stride);
    }
  }
}

using Gather = decltype(Input::gather);

template <class T>
Gather gather_for(bool swap) {
  return swap ? &gather<T, true> : &gather<T, false>;
}

template <class Signed, class Unsigned>
Gather integer_gather(bool is_signed, bool swap) {
  return is_signed ? gather_for<Signed>(swap) : gather_for<Unsigned>(swap);
}

// The gather for a struct-module format ("d", "<f4"-style prefixes as numpy
// writes them), or null for a format read through numpy.asarray instead.
Gather gather_of(const char* format, Py_ssize_t itemsize, bool* complex) {
  *complex = false;
  bool swap = false;
  const bool little = [] {
    const std::uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
  }();
  switch (*format) {
    case '@': case '=': ++format; break;
    case '<': swap = !little; ++format; break;
    case '>': case '!': swap = little; ++format; break;
    default: break;
  }
  if (format[0] == 'Z') {
    *complex = true;
    return nullptr;
  }
  if (format[0] == '\0' || format[1] != '\0') return nullptr;
  const char c = format[0];
  switch (c) {
    case 'd':
      return itemsize == 8 ? gather_for<double>(swap) : nullptr;
    case 'f':
      return itemsize == 4 ? gather_for<float>(swap) : nullptr;
    case '?':
      return itemsize == 1 ? gather_for<std::uint8_t>(false) : nullptr;
    case 'b': case 'h': case 'i': case 'l': case 'q': case 'n':
    case 'B': case 'H': case 'I': case 'L': case 'Q': case 'N': {
      const bool is_signed = c >= 'a';
      switch (itemsize) {
        case 1: return integer_gather<std::int8_t, std::uint8_t>(is_signed, false);
        case 2: return integer_gather<std::int16_t, std::uint16_t>(is_signed, swap);
        case 4: return integer_gather<std::int32_t, std::uint32_t>(is_signed, swap);
        case 8: return integer_gather<std::int64_t, std::uint64_t>(is_signed, swap);
        default: return nullptr;
      }
    }
    default:
      return nullptr;
  }
}

// numpy and what the outputs are made with, looked up once. Kept for the
// interpreter's life: the module cannot be unloaded.
struct Numpy {
  PyObject* asarray;
  PyObject* empty;
  PyObject* float64;
  PyObject* dtypes[3];
};

const Numpy& numpy() {
  static const Numpy np = [] {
    nb::module_ mod = nb::module_::import_("numpy");
    Numpy n;
    n.asarray = nb::object(mod.attr("asarray")).release().ptr();
    n.empty = nb::object(mod.attr("empty")).release().ptr();
    n.float64 = nb::object(mod.attr("float64")).release().ptr();
    n.dtypes[0] = nb::object(mod.attr("dtype")("float64")).release().ptr();
    n.dtypes[1] = nb::object(mod.attr("dtype")("int32")).release().ptr();
    n.dtypes[2] = nb::object(mod.attr("dtype")("bool")).release().ptr();
    return n;
  }();
  return np;
}

}  // namespace

Input::~Input() {
  if (held_) PyBuffer_Release(&view_);
}

void Input::read(nb::handle object, const char* name) {
  nb::handle source = object;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (PyObject_GetBuffer(source.ptr(), &view_, PyBUF_RECORDS_RO) == 0) {
      held_ = true;
      bool complex = false;
      gather = gather_of(view_.format != nullptr ? view_.format : "B", view_.itemsize, &complex);
      if (complex) {
        throw nb::type_error((std::string(name) + " must be real, not complex").c_str());
      }
      if (gather != nullptr) break;
      PyBuffer_Release(&view_);
      held_ = false;
    } else {
      PyErr_Clear();
    }
    // No buffer (a list, a scalar), or one of a dtype read here: numpy
    // converts it, to float64 the second time.
    PyObject* args[] = {object.ptr(), attempt == 0 ? nullptr : numpy().float64};
    converted_ = nb::steal(PyObject_Vectorcall(numpy().asarray, args, attempt == 0 ? 1 : 2, nullptr));
    if (!converted_.is_valid()) throw nb::python_error();
    source = converted_;
  }
  if (!held_) throw nb::type_error((std::string(name) + " must be an array of real numbers").c_str());
  if (view_.ndim > 3) {
    ndim = view_.ndim;  // reported by the caller's shape check
    for (int i = 0; i < 3; ++i) shape[i] = view_.shape[i];
    return;
  }
  ndim = view_.ndim;
  for (int i = 0; i < ndim; ++i) {
    shape[i] = view_.shape[i];
    strides[i] = view_.strides != nullptr ? view_.strides[i] : 0;
  }
  if (view_.strides == nullptr) {  // C-contiguous
    std::ptrdiff_t s = view_.itemsize;
    for (int i = ndim - 1; i >= 0; --i) strides[i] = s, s *= shape[i];
  }
  data = static_cast<const char*>(view_.buf);
  aligned_double = gather == gather_for<double>(false) && reinterpret_cast<std::uintptr_t>(data) % alignof(double) == 0;
  if (aligned_double) {
    for (int i = 0; i < ndim; ++i) aligned_double = aligned_double && strides[i] % 8 == 0;
  }
}

nb::object new_array(std::size_t rows, std::ptrdiff_t cols, DType dtype, void** data) {
  nb::object shape = cols < 0 ? nb::make_tuple(rows) : nb::make_tuple(rows, cols);
  PyObject* args[] = {shape.ptr(), numpy().dtypes[static_cast<int>(dtype)]};
  nb::object array = nb::steal(PyObject_Vectorcall(numpy().empty, args, 2, nullptr));
  if (!array.is_valid()) throw nb::python_error();
  Py_buffer view;
  if (PyObject_GetBuffer(array.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) {
    throw nb::python_error();
  }
  *data = view.buf;
  PyBuffer_Release(&view);  // the array keeps its memory
  return array;
}

std::string shape_text(const Input& in) {
  std::string s = "(";
  for (int i = 0; i < in.ndim && i < 3; ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(in.shape[i]);
  }
  if (in.ndim > 3) s += ", ...";
  return s + (in.ndim == 1 ? ",)" : ")");
}

}  // namespace vorta::python
