// Every settings key, once: its name, kind and default, the record field it
// sets, the field of the public settings and the values that make sense for
// it. The records' defaults, the plug-ins' key lists, the conversion of the
// public settings and the checks of our own interfaces all read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "vorta/vorta.hpp"
#include "solver/records.h"

namespace vorta::core::records {

// A choice is a name from a list (choices), kept as its index.
enum class KeyKind : unsigned char { real, integer, choice };

// Which call reads a key: every one (solver), only the single solve's
// plug-in, which keeps it for the call itself (call), or only a batch
// (batch). A key with no public field prints or repeats, which batches skip.
enum class KeyScope : unsigned char { solver, call, batch };

// The values of a public field that our own interfaces (C, C++, vorta_batch)
// accept: from low (or just above it) up to high, NaN never. An integer is
// checked as the int32 it became. vorta takes every value, as it always has.
struct Range {
  double low;
  bool low_included;
  double high;
  const char* text;  // for the messages: "settings.<name> must be <text>"
};

inline constexpr double largest = 1.7976931348623157e308;
// Limits of the stopping test and the slack and multiplier of the plain
// start: zero or less never stops, or starts outside the cone.
inline constexpr Range positive{0.0, false, largest, "finite and above 0"};
// Squared in the stopping test: above this the square is no longer finite.
inline constexpr Range positive_squared{0.0, false, 1e154, "above 0 and at most 1e154 (it is squared)"};
// Added to the pivots by their sign: below zero it pulls them towards zero.
inline constexpr Range non_negative{0.0, true, largest, "finite and 0 or more"};
inline constexpr Range counts{0.0, true, 2147483647.0, "0 or more"};
inline constexpr Range flag{0.0, true, 1.0, "0 or 1"};
inline constexpr Range thread_counts{
    0.0, true, 2147483647.0, "0 or more (0: as many as gain, 1: the caller's thread only, k: at most k)"};
inline constexpr Range methods{0.0, true, 1.0, "0 (ipm) or 1 (exact)"};
// Keys without a public field: the batch plug-in checks only their class.
inline constexpr Range unchecked{-largest, true, largest, "any number"};

struct SettingKey {
  const char* name;
  KeyKind kind;
  KeyScope scope;
  double default_value;
  double Settings::*record_real;
  std::int32_t Settings::*record_integer;
  double vorta::Settings::*public_real;
  std::int32_t vorta::Settings::*public_integer;
  Range range;
};

// In the plug-ins' reading order; messages about bad values follow it too.
inline constexpr SettingKey setting_keys[] = {
    {"eps", KeyKind::real, KeyScope::solver, 1e-4, &Settings::eps, nullptr, &vorta::Settings::eps, nullptr, positive},
    {"max_iters", KeyKind::integer, KeyScope::solver, 25, nullptr, &Settings::max_iters, nullptr, &vorta::Settings::max_iters, counts},
    {"refine_steps", KeyKind::integer, KeyScope::solver, 1, nullptr, &Settings::refine_steps, nullptr, &vorta::Settings::refine_steps, counts},
    {"verbose", KeyKind::integer, KeyScope::solver, 1, nullptr, &Settings::verbose, nullptr, nullptr, unchecked},
    {"better_start", KeyKind::integer, KeyScope::solver, 1, nullptr, &Settings::better_start, nullptr, &vorta::Settings::better_start, flag},
    {"verbose_refinement", KeyKind::integer, KeyScope::solver, 0, nullptr, &Settings::verbose_refinement, nullptr, nullptr, unchecked},
    {"debug", KeyKind::integer, KeyScope::solver, 0, nullptr, &Settings::debug, nullptr, nullptr, unchecked},
    {"kkt_reg", KeyKind::real, KeyScope::solver, 1e-7, &Settings::kkt_reg, nullptr, &vorta::Settings::kkt_reg, nullptr, non_negative},
    {"s_init", KeyKind::real, KeyScope::solver, 1.0, &Settings::s_init, nullptr, &vorta::Settings::s_init, nullptr, positive},
    {"z_init", KeyKind::real, KeyScope::solver, 1.0, &Settings::z_init, nullptr, &vorta::Settings::z_init, nullptr, positive},
    {"resid_tol", KeyKind::real, KeyScope::solver, 1e-6, &Settings::resid_tol, nullptr, &vorta::Settings::resid_tol, nullptr, positive_squared},
    {"extra_solves", KeyKind::integer, KeyScope::call, 0, nullptr, nullptr, nullptr, nullptr, unchecked},
    {"prepare_for_c", KeyKind::integer, KeyScope::call, 0, nullptr, nullptr, nullptr, nullptr, unchecked},
    {"threads", KeyKind::integer, KeyScope::batch, 0, nullptr, nullptr, nullptr, &vorta::Settings::threads, thread_counts},
    {"method", KeyKind::choice, KeyScope::batch, 0, nullptr, nullptr, nullptr, &vorta::Settings::method, methods},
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

constexpr bool has_public_field(const SettingKey& key) {
  return key.public_real != nullptr || key.public_integer != nullptr;
}

constexpr bool every_public_field_has_a_range() {
  for (const SettingKey& key : setting_keys) {
    if (has_public_field(key) && (key.range.text == nullptr || key.range.low > key.range.high ||
                                  key.range.low == unchecked.low)) {
      return false;
    }
  }
  return true;
}
static_assert(every_public_field_has_a_range(), "a public settings field needs its range");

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

// The one check of a value against its key's range (an integer as the int32
// it became).
constexpr bool in_range(const SettingKey& key, double value) {
  const Range& r = key.range;
  return (r.low_included ? value >= r.low : value > r.low) && value <= r.high;
}

// Whether every public field of `s` is in its range: the table unrolled at
// compile time into one comparison per bound, for the single solve's path.
template <std::size_t... I>
bool all_in_range(const vorta::Settings& s, std::index_sequence<I...>) {
  const auto ok = [&s](const SettingKey& key) {
    if (key.public_real != nullptr) return in_range(key, s.*key.public_real);
    if (key.public_integer != nullptr) return in_range(key, s.*key.public_integer);
    return true;
  };
  return (ok(setting_keys[I]) & ...);
}
inline bool all_in_range(const vorta::Settings& s) {
  return all_in_range(s, std::make_index_sequence<sizeof setting_keys / sizeof setting_keys[0]>{});
}

// The first public field of `s`, in reading order, that is out of its range,
// or null.
inline const SettingKey* out_of_range(const vorta::Settings& s) {
  for (const SettingKey& key : setting_keys) {
    if (key.public_real != nullptr && !in_range(key, s.*key.public_real)) return &key;
    if (key.public_integer != nullptr && !in_range(key, s.*key.public_integer)) return &key;
  }
  return nullptr;
}

// A value as the hosts show it: NaN, Inf and -Inf by those names, a number
// with the fewest digits that give back its bits.
inline void number_text(double v, char* out, std::size_t size) {
  if (v != v) {
    std::snprintf(out, size, "NaN");
  } else if (v > largest || v < -largest) {
    std::snprintf(out, size, v > 0 ? "Inf" : "-Inf");
  } else {
    for (int digits = 15; digits <= 17; ++digits) {
      std::snprintf(out, size, "%.*g", digits, v);
      if (std::strtod(out, nullptr) == v) break;
    }
  }
}

// "settings.eps must be finite and above 0; got -1." The value is the one
// the caller gave, which for an integer key may be a number it truncated.
inline void out_of_range_message(const SettingKey& key, double given, char* out, std::size_t size) {
  char number[32];
  number_text(given, number, sizeof number);
  std::snprintf(out, size, "settings.%s must be %s; got %s.", key.name, key.range.text, number);
}

// The message for the first field of `s` out of its range; false if none is.
inline bool out_of_range_message(const vorta::Settings& s, char* out, std::size_t size) {
  const SettingKey* key = out_of_range(s);
  if (key == nullptr) return false;
  out_of_range_message(*key, key->public_real != nullptr ? s.*key->public_real : s.*key->public_integer,
                       out, size);
  return true;
}

}  // namespace vorta::core::records
