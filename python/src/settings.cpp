// Keyword arguments to settings, from the one settings table: a key with a
// field in the public settings is a keyword, under its name, with the
// public default. A new key in the table is a new keyword here.
#include "python/src/binding.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "solver/settings_table.h"
#include "vorta/vorta.h"

namespace vorta::python {

namespace {

using core::records::SettingKey;

// Keys whose values Python names instead of numbering. Each list turns on
// by itself once the library defines its constants.
struct NamedValue {
  const char* name;
  std::int32_t value;
};
struct NamedKey {
  const char* key;
  const NamedValue* values;
  int count;
};
#if defined(VORTA_METHOD_IPM) && defined(VORTA_METHOD_EXACT)
constexpr NamedValue method_values[] = {{"ipm", VORTA_METHOD_IPM}, {"exact", VORTA_METHOD_EXACT}};
#endif
constexpr NamedKey named_keys[] = {
#if defined(VORTA_METHOD_IPM) && defined(VORTA_METHOD_EXACT)
    {"method", method_values, 2},
#endif
    {nullptr, nullptr, 0}};

const NamedKey* named_key(const char* key) {
  for (const NamedKey* k = named_keys; k->key != nullptr; ++k) {
    if (std::strcmp(k->key, key) == 0) return k;
  }
  return nullptr;
}

bool is_public(const SettingKey& key) {
  return key.public_real != nullptr || key.public_integer != nullptr;
}

const SettingKey* find_key(const char* name) {
  for (const SettingKey& key : core::records::setting_keys) {
    if (is_public(key) && std::strcmp(key.name, name) == 0) return &key;
  }
  return nullptr;
}

const char* class_name(nb::handle value) { return Py_TYPE(value.ptr())->tp_name; }

void set_named(vorta::Settings& s, const SettingKey& key, const NamedKey& named, nb::handle value) {
  if (!PyUnicode_Check(value.ptr())) {
    throw nb::type_error(("settings." + std::string(key.name) + " must be a str, not " +
                          class_name(value)).c_str());
  }
  const char* given = PyUnicode_AsUTF8(value.ptr());
  if (given == nullptr) throw nb::python_error();
  std::string choices;
  for (int i = 0; i < named.count; ++i) {
    if (std::strcmp(named.values[i].name, given) == 0) {
      s.*key.public_integer = named.values[i].value;
      return;
    }
    choices += (i == 0 ? "'" : ", '") + std::string(named.values[i].name) + "'";
  }
  throw nb::value_error(("settings." + std::string(key.name) + " must be one of " + choices +
                         ", not '" + given + "'").c_str());
}

void set_value(vorta::Settings& s, const SettingKey& key, nb::handle value) {
  if (key.public_real != nullptr) {
    // Any real number, as float() takes it; strings are not numbers here.
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
        !(PyFloat_Check(value.ptr()) || PyNumber_Check(value.ptr()))) {
      throw nb::type_error(("settings." + std::string(key.name) + " must be a real number, not " +
                            class_name(value)).c_str());
    }
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw nb::python_error();
    s.*key.public_real = v;
    return;
  }
  if (const NamedKey* named = named_key(key.name)) {
    set_named(s, key, *named, value);
    return;
  }
  // Integers only (int, numpy integers, bool): 2.5 iterations mean nothing.
  if (!PyIndex_Check(value.ptr())) {
    throw nb::type_error(("settings." + std::string(key.name) + " must be an integer, not " +
                          class_name(value)).c_str());
  }
  nb::object index = nb::steal(PyNumber_Index(value.ptr()));
  if (!index.is_valid()) throw nb::python_error();
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw nb::python_error();
  if (overflow != 0 || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    throw nb::value_error(("settings." + std::string(key.name) + " must fit in 32 bits, not " +
                           nb::repr(value).c_str()).c_str());
  }
  s.*key.public_integer = static_cast<std::int32_t>(v);
}

nb::object python_default(const SettingKey& key) {
  const vorta::Settings defaults{};
  if (key.public_real != nullptr) return nb::float_(defaults.*key.public_real);
  const std::int32_t v = defaults.*key.public_integer;
  if (const NamedKey* named = named_key(key.name)) {
    for (int i = 0; i < named->count; ++i) {
      if (named->values[i].value == v) return nb::str(named->values[i].name);
    }
  }
  return nb::int_(v);
}

}  // namespace

vorta::Settings settings_from(const nb::kwargs& kwargs, const char* function) {
  vorta::Settings s{};
  for (auto [name, value] : kwargs) {
    const char* key_name = PyUnicode_AsUTF8(name.ptr());
    if (key_name == nullptr) throw nb::python_error();
    const SettingKey* key = find_key(key_name);
    if (key == nullptr) {
      throw nb::type_error((std::string(function) + "() got an unexpected keyword argument '" +
                            key_name + "'").c_str());
    }
    set_value(s, *key, value);
  }
  return s;
}

nb::dict default_settings() {
  nb::dict d;
  for (const SettingKey& key : core::records::setting_keys) {
    if (is_public(key)) d[key.name] = python_default(key);
  }
  return d;
}

std::string settings_signature() {
  std::string sig;
  for (const SettingKey& key : core::records::setting_keys) {
    if (!is_public(key)) continue;
    const char* type = key.public_real != nullptr ? "float" : named_key(key.name) ? "str" : "int";
    sig += std::string(", ") + key.name + ": " + type + " = " + nb::repr(python_default(key)).c_str();
  }
  return sig;
}

}  // namespace vorta::python
