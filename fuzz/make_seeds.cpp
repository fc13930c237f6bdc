// Writes the seed corpus of the gateway fuzzer, one file per seed:
//   vorta_fuzz_seeds <dir>          (re)write the seeds into <dir>
//   vorta_fuzz_seeds --check <dir>  fail unless <dir> holds them byte for byte
// The seeds start the fuzzer off from calls that reach every stage of the
// gateway: each check, each kind of settings value, solves of both sizes,
// hostile numbers, and sequences that mix sizes and failures.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/gateway_input.h"

namespace {

using vorta::fuzz::Kind;
using vorta::fuzz::Writer;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// params for size n with the given Q (column-major) and m.
Writer& params(Writer& w, int n, const std::vector<double>& Q, const std::vector<double>& m) {
  w.structure(1, {"Q", "m"});
  return w.real(n, n, Q).real(n, 1, m);
}
Writer& fixed_params(Writer& w, int n) {
  return n == 2 ? params(w, 2, {2.0, 0.5, 0.5, 1.0}, {1.0, -1.0}) : params(w, 1, {2.0}, {1.0});
}

struct Seed {
  const char* name;
  Writer w;
};

std::vector<Seed> seeds() {
  std::vector<Seed> out;
  auto add = [&out](const char* name) -> Writer& {
    out.push_back({name, Writer()});
    return out.back().w;
  };

  for (int n : {2, 1}) {
    Writer& w = add(n == 2 ? "solve_n2" : "solve_n1");
    fixed_params(w.calls(1).call(n, 2, 1), n);
  }
  {
    Writer& w = add("every_key_n2");
    fixed_params(w.calls(1).call(2, 2, 2), 2);
    w.structure(1, {"eps", "max_iters", "refine_steps", "verbose", "better_start",
                    "verbose_refinement", "debug", "kkt_reg", "s_init", "z_init", "resid_tol",
                    "extra_solves", "prepare_for_c"});
    w.scalar(1e-8).scalar(40).scalar(2).scalar(1).scalar(0).scalar(1).scalar(1).scalar(1e-9);
    w.scalar(0.5).scalar(2).scalar(1e-8).scalar(2).scalar(1);
  }
  {
    Writer& w = add("setting_classes_n1");
    fixed_params(w.calls(1).call(1, 2, 2), 1);
    w.structure(1, {"max_iters", "verbose", "prepare_for_c"});
    w.int32(7).logical(false).logical(true);
  }
  {
    Writer& w = add("setting_values_unusable_n1");
    fixed_params(w.calls(1).call(1, 2, 2), 1);
    w.structure(1, {"eps", "prepare_for_c", "s_init"});
    w.text("1e-4").cell(1, 1).scalar(1).real(0, 3, {});
  }
  {
    Writer& w = add("settings_out_of_range_n2");
    fixed_params(w.calls(1).call(2, 1, 2), 2);
    w.structure(1, {"max_iters", "debug", "extra_solves"});
    w.scalar(nan).scalar(2147483648.0).scalar(-inf);
  }
  {
    Writer& w = add("parameter_checks_n2");
    w.calls(1).call(2, 2, 1).structure(1, {"Q", "m"});
    w.real(3, 3, std::vector<double>(9, 1.0), 3, std::vector<double>(9, 2.0));  // complex sparse
    w.text("ab");
  }
  {
    Writer& w = add("struct_array_params_n1");
    w.calls(1).call(1, 2, 2).structure(2, {"m", "Q"});
    w.scalar(1).scalar(2).scalar(3).scalar(4);
    w.structure(0, {"verbose"});
  }
  {
    Writer& w = add("hostile_numbers_n2");
    w.calls(2);
    params(w.call(2, 2, 2), 2, {1.0, 2.0, 2.0, 1.0}, {1e150, -1e-150});  // indefinite
    w.structure(1, {"better_start", "s_init", "z_init", "kkt_reg", "verbose"});
    w.scalar(0).scalar(-1).scalar(0).scalar(0).scalar(0);
    params(w.call(2, 2, 2), 2, {nan, 0.0, 0.0, inf}, {1.0, -inf});
    w.structure(1, {"verbose", "debug"}).scalar(1).scalar(1);
  }
  for (int n : {2, 1}) {
    // A plain start below zero reaches the unconstrained minimiser, where gap
    // and residuals alone pass the stopping test (n = 2: after one step).
    Writer& w = add(n == 2 ? "start_outside_cone_n2" : "start_outside_cone_n1");
    w.calls(1).call(n, 2, 2);
    if (n == 2) {
      fixed_params(w, 2);
    } else {
      params(w, 1, {2.0}, {-1.0});
    }
    w.structure(1, {"verbose", "better_start", "s_init", "z_init"});
    w.scalar(0).scalar(0).scalar(-1).scalar(-1);
  }
  {
    Writer& w = add("singular_n1");
    params(w.calls(1).call(1, 2, 2), 1, {0.0}, {3.0});
    w.structure(1, {"kkt_reg", "verbose", "max_iters"}).scalar(0).scalar(0).scalar(60);
  }
  {
    // Sizes interleaved; a half-valid failure leaves Q behind in the record.
    Writer& w = add("sequence_mixed");
    w.calls(4);
    w.call(2, 2, 0);
    w.call(1, 1, 1).structure(1, {"Q", "m"}).real(1, 1, {5.0}).real(1, 2, {1.0, 2.0});
    fixed_params(w.call(2, 2, 3), 2);
    w.structure(1, {"verbose", "extra_solves"}).scalar(0).scalar(3);
    w.kind(Kind::Cell).dims(0, 0);
    fixed_params(w.call(1, 3, 2), 1);
    w.kind(Kind::Double).dims(0, 0).byte(0);
  }
  {
    Writer& w = add("batch_solve_n2");
    w.calls(1).batch_call(2, 2).structure(1, {"Q", "m"});
    w.real3(2, 2, 3, {2.0, 0.5, 0.5, 1.0, 1.0, 0.0, 0.0, 1.0, 3.0, -1.0, -1.0, 2.0});
    w.real(2, 3, {1.0, -1.0, -1.0, 1.0, 0.5, 2.0});
    w.structure(1, {"eps", "threads", "verbose"}).scalar(1e-10).scalar(2).scalar(1);
  }
  {
    Writer& w = add("batch_solve_n1");
    w.calls(1).batch_call(2, 1).structure(1, {"Q", "m"});
    w.real(1, 4, {2.0, 0.0, nan, 0.5}).real(1, 4, {1.0, -2.0, 1.0, inf});
  }
  {
    // Shapes: 1x1xN, none at all, and a size of neither kind.
    Writer& w = add("batch_shapes");
    w.calls(3);
    w.batch_call(2, 1).structure(1, {"Q", "m"}).real3(1, 1, 2, {2.0, 3.0}).real(1, 2, {1.0, -1.0});
    w.batch_call(1, 1).structure(1, {"Q", "m"}).real3(2, 2, 0, {}).real(2, 0, {});
    w.batch_call(2, 1).structure(1, {"Q", "m"}).real(3, 3, std::vector<double>(9, 1.0)).real(3, 1, {1, 1, 1});
  }
  {
    // A near-miss key, threads below 0, settings of another class.
    Writer& w = add("batch_settings_rejected");
    w.calls(3);
    w.batch_call(2, 2).structure(1, {"Q", "m"}).real(2, 2, {2.0, 0.5, 0.5, 1.0}).real(2, 1, {1.0, -1.0});
    w.structure(1, {"eps", "EPS"}).scalar(1e-8).scalar(1e-8);
    w.batch_call(2, 2).structure(1, {"Q", "m"}).real(1, 1, {2.0}).real(1, 1, {1.0});
    w.structure(1, {"threads"}).scalar(-1);
    w.batch_call(2, 2).structure(1, {"Q", "m"}).real(1, 1, {2.0}).real(1, 1, {1.0});
    w.cell(1, 1).scalar(0);
  }
  {
    // n = 1 in the shapes Q and m share, no problems as [], a near miss of
    // 'version'.
    Writer& w = add("batch_shapes_n1");
    w.calls(3);
    w.batch_call(2, 1).structure(1, {"Q", "m"}).real(2, 1, {2.0, 3.0}).real3(1, 1, 2, {1.0, -1.0});
    w.batch_call(2, 1).structure(1, {"Q", "m"}).real(0, 0, {}).real(0, 0, {});
    w.batch_call(1, 1).text("Version");
  }
  {
    // Values out of the interfaces' ranges, an int32 zero written as -0.
    Writer& w = add("batch_settings_out_of_range");
    w.calls(3);
    w.batch_call(2, 2).structure(1, {"Q", "m"}).real(1, 1, {2.0}).real(1, 1, {1.0});
    w.structure(1, {"eps"}).int32(-0.0);
    w.batch_call(2, 2).structure(1, {"Q", "m"}).real(1, 1, {2.0}).real(1, 1, {1.0});
    w.structure(1, {"kkt_reg"}).scalar(std::nan(""));
    w.batch_call(2, 2).structure(1, {"Q", "m"}).real(1, 1, {2.0}).real(1, 1, {1.0});
    w.structure(1, {"max_iters", "better_start"}).scalar(-0.5).scalar(2.0);
  }
  {
    Writer& w = add("batch_version_and_counts");
    w.calls(4);
    w.batch_call(1, 1).text("version");
    w.batch_call(2, 1).text("version");
    w.batch_call(3, 1).structure(1, {"Q", "m"}).real(1, 1, {2.0}).real(1, 1, {1.0});
    w.batch_call(1, 0);
  }
  return out;
}

bool same_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<char> have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return have.size() == bytes.size() && std::memcmp(have.data(), bytes.data(), bytes.size()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: %s [--check] <dir>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[argc - 1];
  int stale = 0;
  for (const Seed& s : seeds()) {
    const std::string path = dir + "/" + s.name;
    if (check) {
      if (!same_file(path, s.w.bytes())) {
        std::fprintf(stderr, "%s is missing or out of date\n", path.c_str());
        ++stale;
      }
      continue;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.w.bytes().data()),
              static_cast<std::streamsize>(s.w.bytes().size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  if (stale != 0) {
    std::fprintf(stderr, "regenerate with: %s %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
