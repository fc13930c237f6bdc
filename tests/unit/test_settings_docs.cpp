// The documented settings are the table's: every key the plug-in reads, with
// its default, in the help file and in the settings table of docs/octave.md.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "solver/settings_table.h"

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// As the docs write a default: 25, 1, 1e-4.
std::string written(double v) {
  if (v == std::floor(v)) return std::to_string(static_cast<long>(v));
  const int exponent = static_cast<int>(std::lround(std::log10(v)));
  return "1e" + std::to_string(exponent);
}

std::string escaped(const std::string& s) { return std::regex_replace(s, std::regex("[.+-]"), "\\$&"); }

TEST(SettingsDocs, HelpAndOctavePageGiveEveryKeyWithItsDefault) {
  const std::string help = read(VORTA_SOURCE_DIR "/gateway/vorta.m.in");
  const std::string page = read(VORTA_SOURCE_DIR "/docs/octave.md");
  ASSERT_FALSE(help.empty());
  ASSERT_FALSE(page.empty());
  for (const auto& key : vorta::core::records::setting_keys) {
    if (key.scope == vorta::core::records::KeyScope::batch) continue;
    const std::string name = key.name, value = written(key.default_value);
    SCOPED_TRACE(name + " = " + value);
    EXPECT_TRUE(std::regex_search(help, std::regex("\n%\\s+" + name + "\\s+" + escaped(value) + "\\s")));
    // A table row: | `name` | default | ... (two keys may share a row).
    EXPECT_TRUE(std::regex_search(
        page, std::regex("\n\\|[^|\n]*`" + name + "`[^|\n]*\\|[^|\n]*\\b" + escaped(value) + "\\b")));
  }
}

// vorta_batch's help: every key a batch uses (those with a public field),
// with its default; a choice by its name. vorta's help lists no key that
// only batches read.
TEST(SettingsDocs, BatchHelpGivesEveryKeyItUsesAndVortasHelpNoneOfItsOwn) {
  const std::string batch_help = read(VORTA_SOURCE_DIR "/gateway/vorta_batch.m.in");
  const std::string help = read(VORTA_SOURCE_DIR "/gateway/vorta.m.in");
  ASSERT_FALSE(batch_help.empty());
  using vorta::core::records::KeyKind;
  for (const auto& key : vorta::core::records::setting_keys) {
    const std::string name = key.name;
    if (key.public_real != nullptr || key.public_integer != nullptr) {
      std::string value = escaped(written(key.default_value));
      if (key.kind == KeyKind::choice) {
        for (const auto& c : vorta::core::records::choices) {
          if (name == c.key) value = "'" + std::string(c.names[static_cast<int>(key.default_value)]) + "'";
        }
      }
      SCOPED_TRACE(name + " = " + value);
      EXPECT_TRUE(std::regex_search(batch_help, std::regex("\n%\\s+" + name + "\\s+" + value + "\\s")));
    }
    if (key.scope == vorta::core::records::KeyScope::batch) {
      EXPECT_FALSE(std::regex_search(help, std::regex("\n%\\s+" + name + "\\s"))) << name;
    }
  }
}

}  // namespace
