// Every settings key, once: its name, kind and default, the record field it
// sets and the field of the public settings. The records' defaults, the
// plug-ins' key lists and the conversion of the public settings all read it.
#pragma once

#include <cstdint>
#include <cstring>

#include "vorta/vorta.hpp"
#include "solver/records.h"

namespace vorta::core::records {

// A choice is a name from a list (choices_of), kept as its index.
enum class KeyKind : unsigned char { real, integer, choice };

// Which call reads a key: every one (solver), only the single solve's
// plug-in, which keeps it for the call itself (call), or only a batch
// (batch). A key with no public field prints or repeats, which batches skip.
enum class KeyScope : unsigned char { solver, call, batch };

struct SettingKey {
  const char* name;
  KeyKind kind;
  KeyScope scope;
  double default_value;
  double Settings::*record_real;
  std::int32_t Settings::*record_integer;
  double vorta::Settings::*public_real;
  std::int32_t vorta::Settings::*public_integer;
};

// In the plug-ins' reading order; messages about bad values follow it too.
inline constexpr SettingKey setting_keys[] = {
    {"eps", KeyKind::real, KeyScope::solver, 1e-4, &Settings::eps, nullptr, &vorta::Settings::eps, nullptr},
    {"max_iters", KeyKind::integer, KeyScope::solver, 25, nullptr, &Settings::max_iters, nullptr, &vorta::Settings::max_iters},
    {"refine_steps", KeyKind::integer, KeyScope::solver, 1, nullptr, &Settings::refine_steps, nullptr, &vorta::Settings::refine_steps},
    {"verbose", KeyKind::integer, KeyScope::solver, 1, nullptr, &Settings::verbose, nullptr, nullptr},
    {"better_start", KeyKind::integer, KeyScope::solver, 1, nullptr, &Settings::better_start, nullptr, &vorta::Settings::better_start},
    {"verbose_refinement", KeyKind::integer, KeyScope::solver, 0, nullptr, &Settings::verbose_refinement, nullptr, nullptr},
    {"debug", KeyKind::integer, KeyScope::solver, 0, nullptr, &Settings::debug, nullptr, nullptr},
    {"kkt_reg", KeyKind::real, KeyScope::solver, 1e-7, &Settings::kkt_reg, nullptr, &vorta::Settings::kkt_reg, nullptr},
    {"s_init", KeyKind::real, KeyScope::solver, 1.0, &Settings::s_init, nullptr, &vorta::Settings::s_init, nullptr},
    {"z_init", KeyKind::real, KeyScope::solver, 1.0, &Settings::z_init, nullptr, &vorta::Settings::z_init, nullptr},
    {"resid_tol", KeyKind::real, KeyScope::solver, 1e-6, &Settings::resid_tol, nullptr, &vorta::Settings::resid_tol, nullptr},
    {"extra_solves", KeyKind::integer, KeyScope::call, 0, nullptr, nullptr, nullptr, nullptr},
    {"prepare_for_c", KeyKind::integer, KeyScope::call, 0, nullptr, nullptr, nullptr, nullptr},
    {"threads", KeyKind::integer, KeyScope::batch, 0, nullptr, nullptr, nullptr, &vorta::Settings::threads},
    {"method", KeyKind::choice, KeyScope::batch, 0, nullptr, nullptr, nullptr, &vorta::Settings::method},
};

// The names of a choice key's values, in the order of their numbers.
struct Choices {
  const char* key;
  const char* names[2];
};
inline constexpr Choices choices[] = {
    {"method", {"ipm", "exact"}},  // vorta::method_ipm, vorta::method_exact
};

constexpr bool same_name(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// Never defined: a name that is not a key makes default_of no constant, and
// any other use fails to link.
double unknown_settings_key();

constexpr double default_of(const char* name) {
  for (const SettingKey& key : setting_keys) {
    if (same_name(key.name, name)) return key.default_value;
  }
  return unknown_settings_key();
}

inline void set_defaults(Settings& s) {
  for (const SettingKey& key : setting_keys) {
    if (key.record_real != nullptr) s.*key.record_real = key.default_value;
    if (key.record_integer != nullptr) s.*key.record_integer = static_cast<std::int32_t>(key.default_value);
  }
}

// The record settings of a solve that prints nothing.
inline Settings silent_settings(const vorta::Settings& from) {
  Settings s;
  set_defaults(s);
  for (const SettingKey& key : setting_keys) {
    if (key.record_real != nullptr && key.public_real != nullptr) s.*key.record_real = from.*key.public_real;
    if (key.record_integer != nullptr && key.public_integer != nullptr) {
      s.*key.record_integer = from.*key.public_integer;
    }
  }
  s.verbose = 0;
  s.verbose_refinement = 0;
  s.debug = 0;
  return s;
}

}  // namespace vorta::core::records
