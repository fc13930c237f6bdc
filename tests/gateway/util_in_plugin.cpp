// The utilities as shipped: a Linux plug-in carries the nine routines as
// local symbols, and they work inside it. The plug-in exports only
// mexFunction, so each routine is found in the file's own symbol table and
// called at the plug-in's load address plus its offset.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "standin.h"

namespace {

// Filled by main before RUN_ALL_TESTS; the suite's set-up reads it, so it must be set by then.
std::string plugin_path;

// Local function symbols of an ELF64 file by demangled name, with their
// offsets from the load address.
std::map<std::string, std::uint64_t> local_functions(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::map<std::string, std::uint64_t> found;
  // A file that cannot be opened reads as empty and ends here with an empty map. Past this point
  // the headers are taken at their word, which relies on dlopen having accepted the same file
  // first.
  if (bytes.size() < sizeof(Elf64_Ehdr)) return found;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    // Only the full symbol table lists local symbols; the dynamic one that dlsym searches does
    // not. A stripped plug-in has no such section and yields an empty map.
    if (sections[i].sh_type != SHT_SYMTAB) continue;
    // For a symbol table, sh_link is the index of the section holding its names, and st_name is an
    // offset into that section.
    const char* names = bytes.data() + sections[sections[i].sh_link].sh_offset;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[i].sh_offset);
    const std::size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (std::size_t k = 0; k < count; ++k) {
      // A zero value marks a function that is imported rather than defined here, so it has no
      // offset to call.
      if (ELF64_ST_TYPE(symbols[k].st_info) != STT_FUNC || symbols[k].st_value == 0) continue;
      int status = 0;
      // With a null buffer the demangler allocates the result, so it is freed on each pass. When a
      // name does not demangle, status is nonzero and the pointer null, which free accepts.
      char* name = abi::__cxa_demangle(names + symbols[k].st_name, nullptr, nullptr, &status);
      if (status == 0) found[name] = symbols[k].st_value;
      std::free(name);
    }
  }
  return found;
}

class UtilInPlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    handle = dlopen(plugin_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    Dl_info info{};
    // dladdr turns the address of the exported entry into the address where the whole file was
    // mapped, the base to which routine() adds its offsets.
    ASSERT_NE(dladdr(dlsym(handle, "mexFunction"), &info), 0);
    base = static_cast<const char*>(info.dli_fbase);
    symbols = local_functions(plugin_path);
  }
  static void TearDownTestSuite() { dlclose(handle); }

  // The routine named `name` (its demangled signature) inside the plug-in.
  template <class F>
  static F* routine(const std::string& name) {
    const auto it = symbols.find(name);
    if (it == symbols.end()) return nullptr;
    // A base of 0x7f0000000000 and an offset of 0x1200 give 0x7f0000001200. The cast is unchecked:
    // F must match the real signature, and the pointer is dead once the suite's tear-down closes
    // the handle.
    return reinterpret_cast<F*>(const_cast<char*>(base) + it->second);
  }

  // Static because the framework builds a new fixture object for each test, while the plug-in is
  // loaded once for the suite.
  static void* handle;
  static const char* base;
  static std::map<std::string, std::uint64_t> symbols;
};
void* UtilInPlugin::handle = nullptr;
const char* UtilInPlugin::base = nullptr;
std::map<std::string, std::uint64_t> UtilInPlugin::symbols;

TEST_F(UtilInPlugin, CarriesEveryRoutine) {
  // The spelling must be the demangler's own: `char const*`, and `long*` where the tests write
  // std::int64_t*, which is long on 64-bit Linux.
  for (const char* name :
       {"vorta::util::tic()", "vorta::util::toc()", "vorta::util::tocq()",
        "vorta::util::printmatrix(char const*, double const*, int, int, int)",
        "vorta::util::ran1(long*, int)", "vorta::util::randn_internal(long*, int)",
        "vorta::util::randn()", "vorta::util::unif(double, double)", "vorta::util::reset_rand()"}) {
    EXPECT_EQ(symbols.count(name), 1u) << name << " is missing from " << plugin_path;
  }
}

TEST_F(UtilInPlugin, GeneratorsGiveTheirFixedSequences) {
  auto* ran1 = routine<float(std::int64_t*, int)>("vorta::util::ran1(long*, int)");
  auto* reset_rand = routine<void()>("vorta::util::reset_rand()");
  auto* randn = routine<double()>("vorta::util::randn()");
  auto* randn_internal =
      routine<float(std::int64_t*, int)>("vorta::util::randn_internal(long*, int)");
  auto* unif = routine<double(double, double)>("vorta::util::unif(double, double)");
  ASSERT_TRUE(ran1 && reset_rand && randn && randn_internal && unif);

  // The minimal standard generator from seed 1 (Park and Miller).
  std::int64_t seed = 1;
  const float from_one[] = {0.41599935f, 0.091964893f, 0.75641048f, 0.52970022f, 0.93043649f};
  // The comparison is exact, so even a change in rounding fails. The state travels through the
  // seed pointer, which is why its value after five draws is checked too.
  EXPECT_EQ(ran1(&seed, 1), from_one[0]);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(ran1(&seed, 0), from_one[i]) << "draw " << i;
  EXPECT_EQ(seed, 1399125485);

  // reset_rand makes randn and unif repeat themselves.
  reset_rand();
  const double first = randn();
  const double second = randn();
  const double u = unif(0.25, 0.75);
  // The second pass repeats the calls in the same order, so the comparison holds whether or not
  // randn and unif draw from one stream.
  reset_rand();
  EXPECT_EQ(randn(), first);
  EXPECT_EQ(randn(), second);
  EXPECT_EQ(unif(0.25, 0.75), u);
  EXPECT_GE(u, 0.25);
  EXPECT_LE(u, 0.75);
  // A generator stuck on one value would pass the repeat checks above.
  EXPECT_NE(first, second);
  std::int64_t own = 7;
  const float deviate = randn_internal(&own, 1);
  // Only a NaN differs from itself, so the first half rejects NaN; the second shows that the seed
  // was advanced through the pointer.
  EXPECT_TRUE(deviate == deviate && own != 7) << "a fresh pair from seed 7";
}

TEST_F(UtilInPlugin, PrintsThroughTheHost) {
  auto* printmatrix = routine<void(const char*, const double*, int, int, int)>(
      "vorta::util::printmatrix(char const*, double const*, int, int, int)");
  auto* tic = routine<void()>("vorta::util::tic()");
  auto* toc = routine<float()>("vorta::util::toc()");
  auto* tocq = routine<float()>("vorta::util::tocq()");
  ASSERT_TRUE(printmatrix && tic && toc && tocq);

  standin_console_clear();
  // Stored column by column: row 0 is values[0] and values[2], 1.0 and -2.5. The zero is expected
  // as a bare 0 without decimals.
  const double values[] = {1.0, 0.0, -2.5, 3.0};
  printmatrix("M", values, 2, 2, 1);
  EXPECT_EQ(std::string(standin_console()),
            "M = [...\n     1.0000    -2.5000,\n         0     3.0000,\n];\n");

  tic();
  const float quiet = tocq();
  // Drops anything printed so far, so the prefix check below sees toc's output alone.
  standin_console_clear();
  const float loud = toc();
  EXPECT_GE(quiet, 0.0f);
  // Both readings count from the same tic, so the later one cannot be smaller unless tocq
  // restarted the clock.
  EXPECT_GE(loud, quiet);
  EXPECT_EQ(std::strncmp(standin_console(), "time: ", 6), 0) << standin_console();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own flags, leaving the program name and the plug-in's
  // path.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PLUGIN\n", argv[0]);
    return 2;
  }
  plugin_path = argv[1];
  return RUN_ALL_TESTS();
}
