// A host structure built field by field for the plug-in tests:
// Fields().add("Q", ...).add("m", ...).build().
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plugin_host.h"

namespace vorta::testing {

class Fields {
 public:
  Fields& add(std::string name, Array value) & {
    names_.push_back(std::move(name));
    values_.push_back(std::move(value));
    return *this;
  }
  Fields&& add(std::string name, Array value) && {
    return std::move(add(std::move(name), std::move(value)));
  }
  // Element k of an nelem-element array gets the values; the others keep
  // empty doubles, as a host fills the rest of a grown structure array.
  Array build(std::size_t nelem = 1, std::size_t k = 0) {
    std::vector<const char*> names;
    for (const std::string& s : names_) names.push_back(s.c_str());
    Array s(standin_struct(nelem, static_cast<int>(names.size()), names.data()));
    for (std::size_t e = 0; e < nelem; ++e) {
      for (std::size_t f = 0; f < names_.size(); ++f) {
        mxArray* value = e == k ? values_[f].release() : standin_double(0, 0, nullptr, nullptr, false);
        standin_struct_set(s.get(), e, names_[f].c_str(), value);
      }
    }
    return s;
  }

 private:
  std::vector<std::string> names_;
  std::vector<Array> values_;
};

}  // namespace vorta::testing
