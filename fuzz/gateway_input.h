// The byte format the gateway fuzzer decodes into a sequence of host calls,
// and the writer the seed program builds inputs with. Reading past the end
// gives zeros, and zeros decode to the smallest thing of each kind (an empty
// double, no fields), so every byte string is a valid input.
//
//   input  := count:u8 call{1 + count % 4}
//   call   := shape:u8 value{nrhs}         bit 0: n = 1 (else 2); bits 1-2: nlhs;
//                                          bits 3-4: nrhs; bit 5: to vorta_batch
//                                          (which takes n from the input)
//   value  := kind:u8 body                 kind % 7, below; at depth 3 no cell or struct
//   double := rows cols flags:u8 number{rows*cols} [number{rows*cols} when complex]
//             flags bit 0: complex, bit 1: sparse, bit 2: three dimensions
//             (then pages:u8 follows the flags, the array is real and full)
//   single, int32 := rows cols number{rows*cols}
//   logical := rows cols u8{rows*cols}      bit 0 of each
//   char   := length:u8 u8{length % 8}     printable ASCII
//   cell   := rows cols value{rows*cols}
//   struct := nelem:u8 nfields:u8 name:u8{nfields % 16} value{nelem % 4 * fields}
//   rows, cols := u8                       through `dimensions`
//   number := tag:u8 [8 raw bytes when tag >= 200]
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vorta::fuzz {

enum class Kind : std::uint8_t { Double, Single, Int32, Logical, Char, Cell, Struct };
constexpr int kind_count = 7;
constexpr int max_depth = 3;
constexpr std::size_t max_calls = 4;
constexpr int max_fields = 16;
constexpr int max_elements = 4;  // of a structure array
// Arrays with more elements than this get their column count set to 0, so a
// large dimension only ever comes with an empty array.
constexpr std::size_t max_numel = 36;

// Row and column counts: the sizes the gateway checks against, and a few far
// outside them (beyond 32 bits too, for the %d of the size messages).
constexpr std::size_t dimensions[] = {0, 1, 2, 1, 2, 3, 1, 2, 4, 0, 1, 2, 5,
                                      65536, 2147483648u, 4294967297u};
constexpr std::size_t dimension_count = sizeof dimensions / sizeof dimensions[0];

// The third dimension of a three-dimensional double.
constexpr std::size_t pages[] = {0, 1, 2, 3, 4, 5};
constexpr std::size_t page_count = sizeof pages / sizeof pages[0];

// Field names: the parameters, every settings key, and near misses.
constexpr const char* field_names[] = {
    "Q",       "m",         "eps",          "max_iters",     "refine_steps", "verbose",
    "better_start", "verbose_refinement", "debug", "kkt_reg", "s_init", "z_init",
    "resid_tol", "extra_solves", "prepare_for_c", "q", "EPS", "t", "threads", "method"};
constexpr int field_name_count = sizeof field_names / sizeof field_names[0];

// Number tags below special_count pick one of these; up to raw_tag they give
// (tag - 120) / 4, small values a solve can work with; from raw_tag on, the
// next 8 bytes are the double itself.
inline constexpr double special_numbers[] = {
    0.0, -0.0, 1.0, -1.0, 2.0, 0.5, -0.5, 3.0,
    1e-4, 1e-6, 1e-7, 1e-10, 1e12, 1e-12, 1e150, -1e150,
    1e-150, 1e300, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), 2147483647.0,
    2147483647.5, 2147483648.0, -2147483648.0, -2147483648.5,
    -2147483649.0, 25.0, 100.0, 1e9, 0.99, -0.99, 1e-300, 1.5e154};
constexpr int special_count = sizeof special_numbers / sizeof special_numbers[0];
constexpr int raw_tag = 200;
constexpr double small_number(int tag) { return (tag - 120) / 4.0; }

// Keys whose value multiplies the work of a call. Values in (cap, 2^31) are
// lowered to the cap, so a run stays short; NaN, infinities and values outside
// the 32-bit range pass unchanged (the gateway rejects them at once).
struct WorkCap {
  const char* key;
  double cap;
};
constexpr WorkCap work_caps[] = {
    {"max_iters", 60}, {"extra_solves", 3}, {"refine_steps", 6}, {"threads", 4}};

inline double work_cap(const std::string& key) {
  for (const WorkCap& c : work_caps) {
    if (key == c.key) return c.cap;
  }
  return std::numeric_limits<double>::infinity();
}
inline double capped(double v, double cap) { return v > cap && v < 2147483648.0 ? cap : v; }

// One host array as decoded: the fuzzer builds it, and its oracle predicts
// from it what the gateway must print.
struct Value {
  Kind kind = Kind::Double;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::size_t pages = 1;   // three-dimensional doubles: rows x cols x pages
  bool three_d = false;    // doubles only; a host keeps pages == 1 as two dimensions
  bool complex = false;  // doubles only
  bool sparse = false;   // doubles only
  // Numeric contents column-major, already in the class's range and
  // precision (float values for single, integers for int32, 0/1 for logical).
  std::vector<double> re;
  std::vector<double> im;
  std::string text;             // char
  std::vector<Value> items;     // cell elements; struct element k field f at k*names + f
  std::vector<std::string> names;  // struct fields

  std::size_t numel() const { return rows * cols * pages; }
  int dimension_count() const { return three_d && pages != 1 ? 3 : 2; }
};

struct Call {
  bool batch = false;  // to vorta_batch, which ignores n
  int n = 2;
  int nlhs = 0;
  std::vector<Value> inputs;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  double number() {
    const int tag = byte();
    if (tag < special_count) return special_numbers[tag];
    if (tag < raw_tag) return small_number(tag);
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(byte()) << (8 * k);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  std::vector<Call> calls() {
    std::vector<Call> out(1 + byte() % max_calls);
    for (Call& c : out) {
      const std::uint8_t shape = byte();
      c.batch = (shape & 32) != 0;
      c.n = (shape & 1) != 0 ? 1 : 2;
      c.nlhs = (shape >> 1) & 3;
      const int nrhs = (shape >> 3) & 3;
      for (int k = 0; k < nrhs; ++k) c.inputs.push_back(value(0, ""));
    }
    return out;
  }

 private:
  std::size_t dimension() { return dimensions[byte() % dimension_count]; }

  void shape(Value& v) {
    v.rows = dimension();
    v.cols = dimension();
    if (v.rows != 0 && v.cols != 0 && (v.rows > max_numel || v.cols > max_numel ||
                                        v.rows * v.cols > max_numel)) {
      v.cols = 0;
    }
  }

  Value value(int depth, const std::string& key) {
    Value v;
    int kind = byte() % kind_count;
    if (depth >= max_depth && kind >= static_cast<int>(Kind::Cell)) kind = 0;
    v.kind = static_cast<Kind>(kind);
    const double cap = work_cap(key);
    switch (v.kind) {
      case Kind::Double: {
        shape(v);
        const std::uint8_t flags = byte();
        v.three_d = (flags & 4) != 0;
        if (v.three_d) {
          v.pages = pages[byte() % page_count];
          if (v.rows > max_numel || v.cols > max_numel || v.numel() > max_numel) {
            v.rows = std::min<std::size_t>(v.rows, 2);
            v.cols = 0;
          }
        }
        v.complex = (flags & 1) != 0 && !v.three_d;
        // A sparse array keeps one entry per column, however empty.
        v.sparse = (flags & 2) != 0 && v.cols <= max_numel && !v.three_d;
        for (std::size_t k = 0; k < v.numel(); ++k) v.re.push_back(capped(number(), cap));
        for (std::size_t k = 0; v.complex && k < v.numel(); ++k) v.im.push_back(number());
        break;
      }
      case Kind::Single:
        shape(v);
        for (std::size_t k = 0; k < v.numel(); ++k) {
          const auto f = static_cast<float>(number());  // out of range: infinity
          v.re.push_back(capped(static_cast<double>(f), cap));
        }
        break;
      case Kind::Int32:
        shape(v);
        for (std::size_t k = 0; k < v.numel(); ++k) v.re.push_back(capped(to_int32(number()), cap));
        break;
      case Kind::Logical:
        shape(v);
        for (std::size_t k = 0; k < v.numel(); ++k) v.re.push_back(byte() & 1);
        break;
      case Kind::Char: {
        const int length = byte() % 8;
        for (int k = 0; k < length; ++k) v.text.push_back(static_cast<char>(' ' + byte() % 95));
        v.rows = 1;
        v.cols = v.text.size();
        break;
      }
      case Kind::Cell:
        shape(v);
        for (std::size_t k = 0; k < v.numel(); ++k) v.items.push_back(value(depth + 1, ""));
        break;
      case Kind::Struct: {
        v.rows = 1;
        v.cols = byte() % max_elements;
        const int nfields = byte() % max_fields;
        for (int f = 0; f < nfields; ++f) {
          const std::string name = field_names[byte() % field_name_count];
          bool repeated = false;
          for (const std::string& have : v.names) repeated = repeated || have == name;
          if (!repeated) v.names.push_back(name);  // a host has no repeated fields
        }
        for (std::size_t e = 0; e < v.cols; ++e) {
          for (const std::string& name : v.names) v.items.push_back(value(depth + 1, name));
        }
        break;
      }
    }
    return v;
  }

  // What an int32 array can hold: truncated, saturated at the ends, NaN as 0.
  static double to_int32(double v) {
    if (std::isnan(v)) return 0.0;
    if (v <= -2147483648.0) return -2147483648.0;
    if (v >= 2147483647.0) return 2147483647.0;
    return std::trunc(v);
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Builds inputs in the format above, for the seed corpus.
class Writer {
 public:
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  Writer& byte(std::uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  Writer& calls(int count) { return byte(static_cast<std::uint8_t>(count - 1)); }
  Writer& call(int n, int nlhs, int nrhs) {
    return byte(static_cast<std::uint8_t>((n == 1 ? 1 : 0) | (nlhs << 1) | (nrhs << 3)));
  }
  Writer& batch_call(int nlhs, int nrhs) {
    return byte(static_cast<std::uint8_t>(32 | (nlhs << 1) | (nrhs << 3)));
  }
  // A real full rows x cols x p double.
  Writer& real3(std::size_t rows, std::size_t cols, std::size_t p, const std::vector<double>& values) {
    kind(Kind::Double).dims(rows, cols).byte(4);
    for (std::size_t k = 0; k < page_count; ++k) {
      if (pages[k] == p) {
        byte(static_cast<std::uint8_t>(k));
        break;
      }
    }
    for (double v : values) number(v);
    return *this;
  }
  // A number in its shortest form, so that mutating one byte of a seed
  // gives another plain value; raw when it has no tag.
  Writer& number(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof v);
    for (int tag = 0; tag < special_count; ++tag) {
      if (std::memcmp(&special_numbers[tag], &v, sizeof v) == 0) return byte(static_cast<std::uint8_t>(tag));
    }
    for (int tag = special_count; tag < raw_tag; ++tag) {
      if (small_number(tag) == v) return byte(static_cast<std::uint8_t>(tag));
    }
    byte(raw_tag);
    for (int k = 0; k < 8; ++k) byte(static_cast<std::uint8_t>(bits >> (8 * k)));
    return *this;
  }
  Writer& kind(Kind k) { return byte(static_cast<std::uint8_t>(k)); }
  Writer& dims(std::size_t rows, std::size_t cols) { return dim(rows).dim(cols); }
  // A double matrix, real and full unless flags say otherwise (bit 0 complex,
  // then `imag` follows, bit 1 sparse).
  Writer& real(std::size_t rows, std::size_t cols, const std::vector<double>& values,
               std::uint8_t flags = 0, const std::vector<double>& imag = {}) {
    kind(Kind::Double).dims(rows, cols).byte(flags);
    for (double v : values) number(v);
    for (double v : imag) number(v);
    return *this;
  }
  Writer& scalar(double v) { return real(1, 1, {v}); }
  Writer& int32(double v) { return kind(Kind::Int32).dims(1, 1).number(v); }
  Writer& logical(bool v) { return kind(Kind::Logical).dims(1, 1).byte(v ? 1 : 0); }
  Writer& text(const char* s) {
    kind(Kind::Char).byte(static_cast<std::uint8_t>(std::strlen(s)));
    for (; *s != '\0'; ++s) byte(static_cast<std::uint8_t>(*s - ' '));
    return *this;
  }
  // A cell header; then its rows * cols values.
  Writer& cell(std::size_t rows, std::size_t cols) { return kind(Kind::Cell).dims(rows, cols); }
  // A 1 x nelem structure header; then the values, element by element.
  Writer& structure(int nelem, const std::vector<const char*>& names) {
    kind(Kind::Struct).byte(static_cast<std::uint8_t>(nelem));
    byte(static_cast<std::uint8_t>(names.size()));
    for (const char* name : names) byte(field_index(name));
    return *this;
  }

 private:
  Writer& dim(std::size_t d) {
    for (std::size_t k = 0; k < dimension_count; ++k) {
      if (dimensions[k] == d) return byte(static_cast<std::uint8_t>(k));
    }
    return byte(0);
  }
  static std::uint8_t field_index(const char* name) {
    for (int k = 0; k < field_name_count; ++k) {
      if (std::strcmp(field_names[k], name) == 0) return static_cast<std::uint8_t>(k);
    }
    return 0;
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace vorta::fuzz
