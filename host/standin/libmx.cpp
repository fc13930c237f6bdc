// Stand-in for the host's array library: the mx functions a plug-in may
// import, with the documented behaviour of the real host, plus the test-only
// extras of standin.h.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "standin.h"

// Models the host's arrays as heap records and carries out the mx calls on them, with extra
// functions that let a test build, inspect and destroy arrays. Arrays start in new_array and end
// in release, which also frees whatever a cell or structure holds, so live_arrays tells a test
// what is still allocated. A call that breaks the interface's rules mostly adds a line to
// misuse_log and returns null, zero or nothing instead of stopping, so a test has to read the log
// afterwards. The counters and the log are plain globals that last from one call to the next.
enum class ClassId { Double, Single, Int32, Logical, Char, Cell, Struct };

struct mxArray_tag {
  ClassId cls = ClassId::Double;
  // A 2x2x5 array has m = 2 and n = 10, so m * n counts the elements whatever the number of
  // dimensions.
  std::size_t m = 0;
  std::size_t n = 0;
  // Every dimension, at least two; n above is the product of all but the first.
  std::vector<std::size_t> dims;
  // Rebuilt on each mxGetDimensions call, so a pointer handed out earlier must not be kept across
  // another call on the same array.
  std::vector<int> dims_int;  // what mxGetDimensions hands out
  bool complex = false;
  // When set, re holds just the stored entries, so m * n no longer gives its length.
  bool sparse = false;
  // mxSetField refuses an array with this flag: with two holders, release would delete it twice.
  // Nothing clears the flag once it is set.
  bool owned = false;  // stored in a cell or a field
  // Numeric data, element type by class; kept in doubles so that a plug-in
  // reading it through mxGetPr stays within memory that is ours.
  std::vector<double> re;
  // Runs parallel to re, one imaginary part per element or per stored sparse entry; stays empty
  // for real arrays.
  std::vector<double> im;
  // Sparse doubles: column starts (n + 1) and row of each stored entry.
  std::vector<std::size_t> jc;
  std::vector<std::size_t> ir;
  // Cell elements, or struct values: element k's field f at k * names + f.
  std::vector<mxArray*> items;
  // The position of a name here is the f in the items index, so the order must not change once
  // items is filled.
  std::vector<std::string> names;
};

namespace {

long live_arrays = 0;
// Counts mxGetField calls on a null, a non-structure or an index out of range. Asking a valid
// element for a field it lacks is not counted.
long lookups_without_element = 0;
std::string misuse_log;
long live_blocks = 0;

void misuse(const std::string& what) { misuse_log += what + "\n"; }

// Sets the class and sizes but allocates no data; each caller fills re or items to match. An array
// with more dimensions gets its dims replaced afterwards.
mxArray* new_array(ClassId cls, std::size_t m, std::size_t n) {
  auto* a = new mxArray_tag;
  a->cls = cls;
  a->m = m;
  a->n = n;
  a->dims = {m, n};
  ++live_arrays;
  return a;
}

std::size_t elements(const mxArray* a) { return a->m * a->n; }

bool is_numeric(const mxArray* a) {
  return a->cls == ClassId::Double || a->cls == ClassId::Single || a->cls == ClassId::Int32;
}

// Raw storage for `count` elements of `bytes` each, at least one double long.
void reserve_raw(mxArray* a, std::size_t count, std::size_t bytes) {
  // Rounds the bytes up to whole doubles and adds one: three 4-byte elements give (12 + 7) / 8 + 1
  // = 3 doubles, and an empty array still gets 1, so re is not empty for these classes.
  a->re.assign((count * bytes + sizeof(double) - 1) / sizeof(double) + 1, 0.0);
}

// A null `values` leaves the elements zero, since reserve_raw has already cleared them.
template <typename T>
void fill_raw(mxArray* a, const T* values) {
  reserve_raw(a, elements(a), sizeof(T));
  if (values != nullptr) std::memcpy(a->re.data(), values, elements(a) * sizeof(T));
}

template <typename T>
T raw_at(const mxArray* a, std::size_t k) {
  T v;
  // Copying the bytes avoids reading the double storage through a pointer of another type. The
  // caller must keep k below the element count.
  std::memcpy(&v, reinterpret_cast<const char*>(a->re.data()) + k * sizeof(T), sizeof(T));
  return v;
}

int field_index(const mxArray* s, const char* name) {
  for (std::size_t f = 0; f < s->names.size(); ++f) {
    if (s->names[f] == name) return static_cast<int>(f);
  }
  return -1;
}

// Deletes depth first and tolerates null slots, which is how unset fields and cells are stored. It
// relies on the arrays forming a tree, each held by one container at most.
void release(mxArray* a) {
  if (a == nullptr) return;
  for (mxArray* item : a->items) release(item);
  delete a;
  --live_arrays;
}

}  // namespace

extern "C" {

// ---- host functions --------------------------------------------------------

VORTA_HOST_API mxArray* mxGetField_700(const mxArray* s, int index, const char* name) {
  if (s == nullptr || s->cls != ClassId::Struct ||
      index < 0 || static_cast<std::size_t>(index) >= elements(s)) {
    ++lookups_without_element;
    return nullptr;
  }
  if (name == nullptr) return nullptr;
  const int f = field_index(s, name);
  if (f < 0) return nullptr;
  // With two names, element 1 and field 1 give slot 1 * 2 + 1 = 3. The result still belongs to the
  // structure, and it is null for a field that was never set.
  return s->items[static_cast<std::size_t>(index) * s->names.size() + static_cast<std::size_t>(f)];
}

// Like the host, the previous value is not freed: that is the caller's job.
VORTA_HOST_API void mxSetField_700(mxArray* s, int index, const char* name, mxArray* value) {
  if (s == nullptr || s->cls != ClassId::Struct) {
    misuse("mxSetField on an array that is not a structure");
    return;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= elements(s)) {
    misuse("mxSetField with index " + std::to_string(index) + " out of range");
    return;
  }
  const int f = name == nullptr ? -1 : field_index(s, name);
  if (f < 0) {
    misuse(std::string("mxSetField of missing field ") + (name ? name : "(null)"));
    return;
  }
  // Checked before anything is written, so a refused call leaves both the structure and the value
  // as they were.
  if (value != nullptr && value->owned) {
    misuse(std::string("mxSetField of field ") + name + " with an array held elsewhere");
    return;
  }
  // From here on the structure's release frees the value, and the caller must not destroy it
  // separately.
  if (value != nullptr) value->owned = true;
  s->items[static_cast<std::size_t>(index) * s->names.size() + static_cast<std::size_t>(f)] =
      value;
}

VORTA_HOST_API mxArray* mxCreateStructArray_700(int ndim, const int* dims, int nfields,
                                                const char** field_names) {
  std::size_t m = 1;
  std::size_t n = 1;
  if (ndim < 1 || dims == nullptr || nfields < 0) {
    misuse("mxCreateStructArray with bad dimensions or field count");
    return nullptr;
  }
  for (int d = 0; d < ndim; ++d) {
    if (dims[d] < 0) {
      misuse("mxCreateStructArray with a negative dimension");
      return nullptr;
    }
    if (d == 0) {
      m = static_cast<std::size_t>(dims[0]);
    } else {
      // Folds the later dimensions into n: sizes 2, 3, 4 end as m = 2 and n = 12. With a single
      // dimension n stays 1.
      n *= static_cast<std::size_t>(dims[d]);
    }
  }
  mxArray* s = new_array(ClassId::Struct, m, n);
  for (int f = 0; f < nfields; ++f) {
    const char* name = field_names[f];
    // s->names holds just the names accepted so far, so a hit in field_index means this one is a
    // repeat.
    if (name == nullptr || *name == '\0' || field_index(s, name) >= 0) {
      misuse("mxCreateStructArray with an empty or repeated field name");
      // Goes through release rather than a bare delete so that live_arrays drops back as well.
      release(s);
      return nullptr;
    }
    s->names.emplace_back(name);
  }
  // Sized after the names are complete, because the slot count is elements times names. Null marks
  // a field as not set yet.
  s->items.assign(elements(s) * s->names.size(), nullptr);
  return s;
}

VORTA_HOST_API mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity) {
  if (m < 0 || n < 0) {
    misuse("mxCreateDoubleMatrix with a negative size");
    return nullptr;
  }
  mxArray* a = new_array(ClassId::Double, static_cast<std::size_t>(m), static_cast<std::size_t>(n));
  a->re.assign(elements(a), 0.0);
  if (complexity == mxCOMPLEX) {
    a->complex = true;
    a->im.assign(elements(a), 0.0);
  }
  return a;
}

VORTA_HOST_API double* mxGetPr(const mxArray* a) {
  if (a == nullptr) return nullptr;
  // Logs but does not return: the caller still gets the raw storage of a single, int32, logical or
  // char array, whose bytes are not doubles.
  if (a->cls != ClassId::Double) misuse("mxGetPr on an array of another class than double");
  // An empty array has no data; a null makes a read of it fail loudly.
  if (a->cls == ClassId::Double && (a->sparse ? a->ir.empty() : elements(a) == 0)) return nullptr;
  // Cells and structures keep their content in items and leave re empty, so they end here.
  if (a->re.empty()) return nullptr;
  // The pointer is to the array's own storage, not a copy, so writes through it change the array
  // and it dies with the array.
  return const_cast<double*>(a->re.data());
}

VORTA_HOST_API int mxGetNumberOfDimensions_700(const mxArray* a) {
  return static_cast<int>(a->dims.size());
}

// Sizes beyond int do not fit this interface; the host would refuse such an
// array, so a plug-in that asks has missed a check the host makes for it.
VORTA_HOST_API const int* mxGetDimensions_700(const mxArray* a) {
  // The int copy is only a cache, so refreshing it through a const array leaves the sizes
  // themselves unchanged.
  auto* w = const_cast<mxArray*>(a);
  w->dims_int.clear();
  for (std::size_t d : a->dims) {
    if (d > 2147483647u) misuse("mxGetDimensions of an array with a size beyond int");
    w->dims_int.push_back(static_cast<int>(d));
  }
  return w->dims_int.data();
}

VORTA_HOST_API int mxGetString_700(const mxArray* a, char* text, int length) {
  if (text == nullptr || length <= 0) return 1;
  text[0] = '\0';
  if (a->cls != ClassId::Char) return 1;
  const std::size_t count = elements(a);
  // One place is kept for the terminator. "version" has 7 characters: a length of 16 takes them
  // all and returns 0, while a length of 4 gives "ver" and returns 1.
  const std::size_t fits = std::min(count, static_cast<std::size_t>(length - 1));
  for (std::size_t k = 0; k < fits; ++k) text[k] = static_cast<char>(raw_at<std::uint16_t>(a, k));
  text[fits] = '\0';
  return fits < count ? 1 : 0;
}

VORTA_HOST_API bool mxIsChar(const mxArray* a) { return a->cls == ClassId::Char; }
VORTA_HOST_API const char* mxGetClassName(const mxArray* a) { return standin_class_name(a); }

VORTA_HOST_API int mxGetNumberOfFields(const mxArray* s) {
  return s->cls == ClassId::Struct ? static_cast<int>(s->names.size()) : 0;
}

VORTA_HOST_API const char* mxGetFieldNameByNumber(const mxArray* s, int number) {
  if (s->cls != ClassId::Struct || number < 0 ||
      static_cast<std::size_t>(number) >= s->names.size()) {
    return nullptr;
  }
  return s->names[static_cast<std::size_t>(number)].c_str();
}

VORTA_HOST_API mxArray* mxCreateString(const char* text) { return standin_char(text ? text : ""); }

VORTA_HOST_API void* mxMalloc(size_t bytes) {
  // A request for zero bytes becomes one byte, so a null result means that the allocation failed.
  void* p = std::malloc(bytes > 0 ? bytes : 1);
  if (p != nullptr) ++live_blocks;
  return p;
}

VORTA_HOST_API void mxFree(void* p) {
  if (p == nullptr) return;
  std::free(p);
  --live_blocks;
}

VORTA_HOST_API size_t mxGetM(const mxArray* a) { return a->m; }
VORTA_HOST_API size_t mxGetN(const mxArray* a) { return a->n; }
VORTA_HOST_API size_t mxGetNumberOfElements(const mxArray* a) { return elements(a); }
VORTA_HOST_API bool mxIsComplex(const mxArray* a) { return a->complex; }
VORTA_HOST_API bool mxIsSparse(const mxArray* a) { return a->sparse; }
VORTA_HOST_API bool mxIsStruct(const mxArray* a) { return a->cls == ClassId::Struct; }
VORTA_HOST_API bool mxIsNumeric(const mxArray* a) { return is_numeric(a); }
VORTA_HOST_API bool mxIsLogical(const mxArray* a) { return a->cls == ClassId::Logical; }

VORTA_HOST_API bool mxIsClass(const mxArray* a, const char* class_name) {
  return class_name != nullptr && std::strcmp(standin_class_name(a), class_name) == 0;
}

// The first element as a double; sparse: the first stored entry, or 0.
VORTA_HOST_API double mxGetScalar(const mxArray* a) {
  if (a->cls == ClassId::Cell || a->cls == ClassId::Struct) {
    misuse("mxGetScalar on a cell or structure");
    return 0.0;
  }
  // Must come before the element count test: a sparse array can have m * n elements and still
  // store none, which makes re[0] invalid.
  if (a->sparse) return a->ir.empty() ? 0.0 : a->re[0];
  if (elements(a) == 0) {
    misuse("mxGetScalar on an empty array");
    return 0.0;
  }
  switch (a->cls) {
    case ClassId::Double: return a->re[0];
    case ClassId::Single: return static_cast<double>(raw_at<float>(a, 0));
    case ClassId::Int32: return static_cast<double>(raw_at<std::int32_t>(a, 0));
    case ClassId::Logical: return raw_at<std::uint8_t>(a, 0) != 0 ? 1.0 : 0.0;
    case ClassId::Char: return static_cast<double>(raw_at<std::uint16_t>(a, 0));
    default: return 0.0;
  }
}

// ---- test-only extras ------------------------------------------------------

STANDIN_API mxArray* standin_double(std::size_t m, std::size_t n, const double* re,
                                    const double* im, bool sparse) {
  mxArray* a = new_array(ClassId::Double, m, n);
  a->complex = im != nullptr;
  const std::size_t count = elements(a);
  if (!sparse) {
    a->re.assign(count, 0.0);
    // `re` must hold m * n values in column order; null gives an array of zeros.
    if (re != nullptr) a->re.assign(re, re + count);
    if (im != nullptr) a->im.assign(im, im + count);
    return a;
  }
  a->sparse = true;
  // Columns [0, 3] and [4, 0] of a 2x2 input give ir = {1, 0}, re = {3, 4} and jc = {0, 1, 2};
  // column j owns entries jc[j] up to but not including jc[j + 1].
  a->jc.push_back(0);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < m; ++i) {
      const std::size_t k = i + m * j;
      const double r = re != nullptr ? re[k] : 0.0;
      const double c = im != nullptr ? im[k] : 0.0;
      // An entry is dropped only if both parts are zero, so a purely imaginary value keeps its
      // place in re and im alike. A NaN compares unequal to zero and is stored.
      if (r == 0.0 && c == 0.0) continue;
      a->ir.push_back(i);
      a->re.push_back(r);
      if (im != nullptr) a->im.push_back(c);
    }
    a->jc.push_back(a->ir.size());
  }
  return a;
}

STANDIN_API mxArray* standin_double_nd(std::size_t ndim, const std::size_t* dims,
                                       const double* re) {
  std::size_t rows = ndim > 0 ? dims[0] : 0;
  std::size_t cols = 1;
  for (std::size_t d = 1; d < ndim; ++d) cols *= dims[d];
  mxArray* a = standin_double(rows, cols, re, nullptr, false);
  // As a host stores it: trailing singleton dimensions dropped, two kept.
  std::size_t kept = ndim;
  while (kept > 2 && dims[kept - 1] == 1) --kept;
  // Sizes 2, 2, 1 are kept as {2, 2}, and 2, 2, 5 stay whole. The dropped sizes are all 1, so m
  // and n still agree with dims.
  a->dims.assign(dims, dims + kept);
  while (a->dims.size() < 2) a->dims.push_back(1);
  return a;
}

STANDIN_API mxArray* standin_single(std::size_t m, std::size_t n, const float* re) {
  mxArray* a = new_array(ClassId::Single, m, n);
  fill_raw(a, re);
  return a;
}

STANDIN_API mxArray* standin_int32(std::size_t m, std::size_t n, const std::int32_t* re) {
  mxArray* a = new_array(ClassId::Int32, m, n);
  fill_raw(a, re);
  return a;
}

STANDIN_API mxArray* standin_logical(std::size_t m, std::size_t n, const bool* re) {
  mxArray* a = new_array(ClassId::Logical, m, n);
  // One byte per element, whatever the size of bool, because mxGetScalar reads logicals back as
  // uint8.
  reserve_raw(a, elements(a), 1);
  auto* bytes = reinterpret_cast<std::uint8_t*>(a->re.data());
  for (std::size_t k = 0; re != nullptr && k < elements(a); ++k) bytes[k] = re[k] ? 1 : 0;
  return a;
}

STANDIN_API mxArray* standin_char(const char* text) {
  const std::size_t length = std::strlen(text);
  mxArray* a = new_array(ClassId::Char, 1, length);
  // Characters are widened to 16-bit units, the width that mxGetString and mxGetScalar read. An
  // empty text becomes a 1x0 array.
  std::vector<std::uint16_t> units(text, text + length);
  fill_raw(a, units.data());
  return a;
}

STANDIN_API mxArray* standin_cell(std::size_t m, std::size_t n) {
  mxArray* a = new_array(ClassId::Cell, m, n);
  a->items.assign(elements(a), nullptr);
  return a;
}

// Takes over `value` whether it succeeds or not: on failure it is released, so the caller must not
// use it again. Unlike mxSetField, it frees the element it replaces.
STANDIN_API bool standin_cell_set(mxArray* cell, std::size_t k, mxArray* value) {
  if (cell == nullptr || cell->cls != ClassId::Cell || k >= elements(cell)) {
    release(value);
    return false;
  }
  release(cell->items[k]);
  if (value != nullptr) value->owned = true;
  cell->items[k] = value;
  return true;
}

// Makes a 1 x nelem structure with all fields unset, so a test can also build one with no element
// or with several.
STANDIN_API mxArray* standin_struct(std::size_t nelem, int nfields, const char** names) {
  mxArray* s = new_array(ClassId::Struct, 1, nelem);
  for (int f = 0; f < nfields; ++f) s->names.emplace_back(names[f]);
  s->items.assign(elements(s) * s->names.size(), nullptr);
  return s;
}

STANDIN_API bool standin_struct_set(mxArray* s, std::size_t k, const char* name,
                                    mxArray* value) {
  // The class test comes first, so a null or another class yields -1 and elements(s) below is not
  // evaluated.
  const int f = s != nullptr && s->cls == ClassId::Struct ? field_index(s, name) : -1;
  if (f < 0 || k >= elements(s)) {
    release(value);
    return false;
  }
  mxArray*& slot = s->items[k * s->names.size() + static_cast<std::size_t>(f)];
  release(slot);
  if (value != nullptr) value->owned = true;
  slot = value;
  return true;
}

STANDIN_API int standin_field_count(const mxArray* s) {
  return s != nullptr && s->cls == ClassId::Struct ? static_cast<int>(s->names.size()) : 0;
}

STANDIN_API const char* standin_field_name(const mxArray* s, int i) {
  // The count is 0 for null and for other classes, so this one range test covers those cases too.
  if (i < 0 || i >= standin_field_count(s)) return nullptr;
  return s->names[static_cast<std::size_t>(i)].c_str();
}

STANDIN_API const char* standin_class_name(const mxArray* a) {
  switch (a->cls) {
    case ClassId::Double: return "double";
    case ClassId::Single: return "single";
    case ClassId::Int32: return "int32";
    case ClassId::Logical: return "logical";
    case ClassId::Char: return "char";
    case ClassId::Cell: return "cell";
    case ClassId::Struct: return "struct";
  }
  return "unknown";
}

STANDIN_API const double* standin_imag(const mxArray* a) {
  return a != nullptr && a->complex && !a->im.empty() ? a->im.data() : nullptr;
}

// Meant for an array that no container holds; destroying a held one would leave its container with
// a dangling slot.
STANDIN_API void standin_destroy(mxArray* a) { release(a); }

STANDIN_API long standin_live_arrays(void) { return live_arrays; }

// Counts the array itself and everything below it, with null slots adding nothing: a structure
// with two numeric fields set gives 3. That is the amount by which destroying it lowers
// live_arrays.
STANDIN_API long standin_tree_size(const mxArray* a) {
  if (a == nullptr) return 0;
  long count = 1;
  for (const mxArray* item : a->items) count += standin_tree_size(item);
  return count;
}

STANDIN_API long standin_lookups_without_element(void) { return lookups_without_element; }
STANDIN_API void standin_lookups_clear(void) { lookups_without_element = 0; }

STANDIN_API long standin_live_blocks(void) { return live_blocks; }

// The text belongs to the log, so it has to be read or copied before the next misuse or clear.
STANDIN_API const char* standin_misuse(void) { return misuse_log.c_str(); }
STANDIN_API void standin_misuse_clear(void) { misuse_log.clear(); }

}  // extern "C"
