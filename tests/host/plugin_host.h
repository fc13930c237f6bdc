// A minimal host for plug-in tests: loads a plug-in the way the host does,
// calls its entry point, and checks that it kept the host's rules (outputs
// only in their slots, every created array handed back, no array created on
// the error path, no host function misused).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "standin.h"

namespace vorta::testing {

struct ArrayDeleter {
  void operator()(mxArray* a) const { standin_destroy(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

struct CallResult {
  // One slot per output asked for, and at least one (the host always
  // offers the first); null where the plug-in stored nothing.
  std::vector<Array> outputs;
  std::string console;
  // Set when the call ended through mexErrMsgTxt or mexErrMsgIdAndTxt.
  std::optional<std::string> error;
  // The error's identifier; empty for mexErrMsgTxt.
  std::string error_id;
  // Field lookups in arrays without the element asked for; hosts disagree
  // on those (null, an error, a wild pointer), so a portable plug-in makes none.
  long lookups_without_element = 0;
  // Breaches of the host's rules seen during the call, one per line.
  std::string faults;

  const mxArray* output(std::size_t k) const {
    return k < outputs.size() ? outputs[k].get() : nullptr;
  }
};

class Plugin {
 public:
  // Throws std::runtime_error when the file cannot be loaded or does not
  // export mexFunction with the symbol version MEX.
  explicit Plugin(const std::string& path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  CallResult call(int nlhs, const std::vector<const mxArray*>& inputs);

  using Entry = void (*)(int, mxArray**, int, const mxArray**);

 private:
  void* handle_ = nullptr;
  Entry entry_ = nullptr;
  std::string path_;
};

}  // namespace vorta::testing
