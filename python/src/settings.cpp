// Keyword arguments to settings, from the one settings table: a key with a
// field in the public settings is a keyword, under its name, with the
// public default. A new key in the table is a new keyword here.
#include "python/src/binding.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "solver/settings_table.h"

namespace vorta::python {

namespace {

using core::records::SettingKey;

// The names of a choice key's values, from the table (index = value).
const core::records::Choices* choices_of(const SettingKey& key) {
  if (key.kind != core::records::KeyKind::choice) return nullptr;
  for (const auto& c : core::records::choices) {
    if (core::records::same_name(c.key, key.name)) return &c;
  }
  return nullptr;
}

constexpr int choice_count = sizeof(core::records::Choices::names) / sizeof(const char*);

// "'ipm' or 'exact'", as vorta_batch lists them.
std::string listed(const core::records::Choices& c) {
  std::string text;
  for (int i = 0; i < choice_count; ++i) {
    text += (i == 0 ? "'" : i + 1 == choice_count ? " or '" : ", '") + std::string(c.names[i]) + "'";
  }
  return text;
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

// A choice is a name, as vorta_batch takes it, never the C number: a
// number is a TypeError as for a str given to a numeric key.
void set_choice(vorta::Settings& s, const SettingKey& key, const core::records::Choices& c,
                nb::handle value) {
  const std::string must = "settings." + std::string(key.name) + " must be " + listed(c);
  if (!PyUnicode_Check(value.ptr())) {
    throw nb::type_error((must + "; got " + class_name(value) + " " + nb::repr(value).c_str() + ".").c_str());
  }
  const char* given = PyUnicode_AsUTF8(value.ptr());
  if (given == nullptr) throw nb::python_error();
  for (int i = 0; i < choice_count; ++i) {
    if (std::strcmp(c.names[i], given) == 0) {
      s.*key.public_integer = i;
      return;
    }
  }
  throw nb::value_error((must + "; got " + nb::repr(value).c_str() + ".").c_str());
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
  if (const core::records::Choices* c = choices_of(key)) {
    set_choice(s, key, *c, value);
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
    // No int32 holds it, so the library never sees it: its message here.
    throw nb::value_error(("settings." + std::string(key.name) + " must be " + key.range.text +
                           "; got " + nb::repr(index).c_str() + ".").c_str());
  }
  s.*key.public_integer = static_cast<std::int32_t>(v);
}

nb::object python_default(const SettingKey& key) {
  const vorta::Settings defaults{};
  if (key.public_real != nullptr) return nb::float_(defaults.*key.public_real);
  const std::int32_t v = defaults.*key.public_integer;
  if (const core::records::Choices* c = choices_of(key)) return nb::str(c->names[v]);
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
    const char* type = key.public_real != nullptr ? "float" : choices_of(key) ? "str" : "int";
    sig += std::string(", ") + key.name + ": " + type + " = " + nb::repr(python_default(key)).c_str();
  }
  return sig;
}

}  // namespace vorta::python
