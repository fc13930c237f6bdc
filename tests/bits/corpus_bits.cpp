// The outputs of a seeded corpus, both sizes, under varied settings, from
// every path this build has: the single solve, and batches on each
// instruction set with 1, 2 and all threads. One platform writes them, another
// checks its own against that file, so that a build for another processor
// is held to the bits of this one:
//   vorta_corpus_bits write FILE [COUNT]   every path must agree; writes them
//   vorta_corpus_bits check FILE [COUNT]   every path must equal FILE
// Any two NaNs are equal (the file holds one NaN for all).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <limits>
#include <vector>

#include "tests/support/mixed.h"
#include "vorta/vorta.hpp"

namespace {

using vorta::testing::SettingsCase;

// On top of the batch tests' cases: no regularisation, and a tolerance never
// met, so that every problem runs to the limit.
std::vector<SettingsCase> cases() {
  std::vector<SettingsCase> out = vorta::testing::settings_cases();
  vorta::Settings s;
  s.kkt_reg = 0.0;
  out.push_back({"kkt_reg 0", s});
  s = vorta::Settings{};
  // The smallest tolerances the ranges allow.
  s.eps = std::numeric_limits<double>::denorm_min();
  s.resid_tol = std::numeric_limits<double>::denorm_min();
  out.push_back({"tolerances at their least", s});
  return out;
}

// One record: t, z, optval, gap as bit patterns, then steps and converged.
template <int N>
constexpr std::size_t width = 2 * N + 4;

std::uint64_t bits(double v) {
  if (std::isnan(v)) return 0x7ff8000000000000ULL;
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

template <int N>
void append(const vorta::Result<N>& r, std::vector<std::uint64_t>& out) {
  for (int i = 0; i < N; ++i) out.push_back(bits(r.t[i]));
  for (int i = 0; i < N; ++i) out.push_back(bits(r.z[i]));
  out.push_back(bits(r.optval));
  out.push_back(bits(r.gap));
  out.push_back(static_cast<std::uint32_t>(r.steps));
  out.push_back(static_cast<std::uint32_t>(r.converged));
}

const char* field_name(int N, std::size_t at) {
  static const char* names1[] = {"t[0]", "z[0]", "optval", "gap", "steps", "converged"};
  static const char* names2[] = {"t[0]", "t[1]", "z[0]", "z[1]", "optval", "gap", "steps", "converged"};
  return N == 1 ? names1[at] : names2[at];
}

void set_isa(const char* value) {
  if (value == nullptr) {
    unsetenv("VORTA_ISA");
  } else {
    setenv("VORTA_ISA", value, 1);
  }
}

// The instruction sets this build runs here.
std::vector<const char*> isas() {
  std::vector<const char*> out;
  for (const char* name : {"scalar", "sse2", "avx2", "neon"}) {
    set_isa(name);
    try {
      vorta::batch_isa();
      out.push_back(name);
    } catch (const vorta::Error&) {
    }
  }
  set_isa(nullptr);
  return out;
}

struct Tally {
  long mismatches = 0;
  long compared = 0;
};

// The records of `got` against `want`; reports the first few differences.
template <int N>
void compare(Tally& tally, const std::uint64_t* want, const std::vector<std::uint64_t>& got,
             const std::string& where) {
  for (std::size_t k = 0; k * width<N> < got.size(); ++k) {
    ++tally.compared;
    for (std::size_t f = 0; f < width<N>; ++f) {
      const std::uint64_t w = want[k * width<N> + f];
      const std::uint64_t g = got[k * width<N> + f];
      if (w == g) continue;
      if (++tally.mismatches <= 10) {
        std::fprintf(stderr, "%s, problem %zu: %s is %016llx, expected %016llx\n", where.c_str(), k,
                     field_name(N, f), static_cast<unsigned long long>(g),
                     static_cast<unsigned long long>(w));
      }
      break;
    }
  }
}

// Every path on one size and settings case against `want` (the reference's
// records of this size and case), or against the single solve when there is
// none; the single solve's records are appended to `out`.
template <int N>
void run_size(Tally& tally, const SettingsCase& c, std::size_t count, const std::uint64_t* want,
              const std::vector<const char*>& isas, std::vector<std::uint64_t>& out) {
  const auto problems = vorta::testing::mixed_problems<N>(count, 1000 + N);
  const std::string label = "n = " + std::to_string(N) + ", " + c.name;
  std::vector<std::uint64_t> single;
  for (const auto& p : problems) append<N>(vorta::solve<N>(p, c.settings), single);
  if (want == nullptr) {
    want = single.data();
  } else {
    compare<N>(tally, want, single, label + ", single solve");
  }
  std::vector<vorta::Result<N>> results(count);
  std::vector<std::uint64_t> got;
  for (const char* isa : isas) {
    set_isa(isa);
    for (std::int32_t threads : {1, 2, 0}) {
      vorta::Settings s = c.settings;
      s.threads = threads;
      vorta::solve_batch<N>(count, problems.data(), s, results.data());
      got.clear();
      for (const auto& r : results) append<N>(r, got);
      compare<N>(tally, want, got, label + ", batch " + isa + ", threads " + std::to_string(threads));
    }
  }
  set_isa(nullptr);
  out.insert(out.end(), single.begin(), single.end());
}

bool read_file(const char* path, std::vector<std::uint64_t>& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  unsigned char b[8];
  while (std::fread(b, 1, 8, f) == 8) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    out.push_back(v);
  }
  std::fclose(f);
  return true;
}

bool write_file(const char* path, const std::vector<std::uint64_t>& in) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  for (std::uint64_t v : in) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    std::fwrite(b, 1, 8, f);
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool writing = argc >= 3 && std::strcmp(argv[1], "write") == 0;
  const bool checking = argc >= 3 && std::strcmp(argv[1], "check") == 0;
  if (!(writing || checking) || argc > 4) {
    std::fprintf(stderr, "usage: %s write|check FILE [COUNT]\n", argv[0]);
    return 2;
  }
  const std::size_t count = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 4000;
  const std::vector<const char*> found = isas();
  std::vector<std::uint64_t> reference;
  if (checking && !read_file(argv[2], reference)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }

  // Writing: each size and case's single solves are what this platform's
  // batches must meet, and then the file.
  const std::vector<SettingsCase> all_cases = cases();
  const std::size_t words = all_cases.size() * count * (width<2> + width<1>);
  if (checking && reference.size() != words) {
    std::fprintf(stderr, "%s holds %zu words, this corpus %zu: not written for %zu problems\n",
                 argv[2], reference.size(), words, count);
    return 1;
  }
  std::vector<std::uint64_t> all;
  Tally tally;
  for (const SettingsCase& c : all_cases) {
    const std::uint64_t* want = checking ? reference.data() + all.size() : nullptr;
    run_size<2>(tally, c, count, want, found, all);
    want = checking ? reference.data() + all.size() : nullptr;
    run_size<1>(tally, c, count, want, found, all);
  }

  std::string names;
  for (const char* isa : found) names += std::string(names.empty() ? "" : ", ") + isa;
  std::printf("%zu problems per size and case, %zu cases, batches on %s with 1, 2 and all threads\n",
              count, all_cases.size(), names.c_str());
  if (tally.mismatches != 0) {
    std::printf("%ld of %ld results differ from %s\n", tally.mismatches, tally.compared,
                checking ? argv[2] : "the single solve");
    return 1;
  }
  std::printf("%ld results, every one with the bits of %s\n", tally.compared,
              checking ? argv[2] : "the single solve");
  if (writing && !write_file(argv[2], all)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
