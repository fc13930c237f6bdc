#include "plugin_host.h"

#include <stdexcept>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vorta::testing {
namespace {

// ---- loading: the only platform-specific part ------------------------------

#if defined(_WIN32)

// The loader wants backslashes, and CTest hands over forward ones. A module
// name alone would match any loaded vorta.mexw64, so always the full path.
std::string native_path(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string last_error() { return "error " + std::to_string(GetLastError()); }

void* open_library(const std::string& path, std::string& error) {
  HMODULE handle = LoadLibraryA(native_path(path).c_str());
  if (handle == nullptr) error = last_error();
  return reinterpret_cast<void*>(handle);
}

// A DLL's exports carry no version; the export check proves the table.
Plugin::Entry find_entry(void* handle, std::string& error) {
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(handle), "mexFunction");
  if (symbol == nullptr) {
    error = last_error();
    return nullptr;
  }
  return reinterpret_cast<Plugin::Entry>(reinterpret_cast<void*>(symbol));
}

void close_library(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

bool is_loaded(const std::string& path) {
  HMODULE still = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            native_path(path).c_str(), &still) != 0;
}

#else

void* open_library(const std::string& path, std::string& error) {
  // RTLD_LOCAL as the host does: nothing of the plug-in leaks into the
  // global scope of later loads.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) error = dlerror();
  return handle;
}

// The versioned lookup proves the export carries the version the host binds
// (Linux; Mach-O exports have no versions).
Plugin::Entry find_entry(void* handle, std::string& error) {
#if defined(__APPLE__)
  void* symbol = dlsym(handle, "mexFunction");
#else
  void* symbol = dlvsym(handle, "mexFunction", "MEX");
#endif
  if (symbol == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "mexFunction@MEX is null";
    return nullptr;
  }
  return reinterpret_cast<Plugin::Entry>(symbol);
}

void close_library(void* handle) { dlclose(handle); }

bool is_loaded(const std::string& path) {
  void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (still == nullptr) return false;
  dlclose(still);
  return true;
}

#endif
// -----------------------------------------------------------------------------

// The entry may write no further than this many slots past the ones offered.
constexpr std::size_t guard_slots = 4;

}  // namespace

Plugin::Plugin(const std::string& path) : path_(path) {
  // A copy left mapped by an earlier load would carry its static state over.
  if (is_loaded(path)) throw std::runtime_error(path + " is still loaded; no fresh copy");
  std::string error;
  handle_ = open_library(path, error);
  if (handle_ == nullptr) throw std::runtime_error("cannot load " + path + ": " + error);
  entry_ = find_entry(handle_, error);
  if (entry_ == nullptr) {
    close_library(handle_);
    throw std::runtime_error("no mexFunction@MEX in " + path + ": " + error);
  }
}

Plugin::~Plugin() { close_library(handle_); }

CallResult Plugin::call(int nlhs, const std::vector<const mxArray*>& inputs) {
  const std::size_t offered = nlhs > 0 ? static_cast<std::size_t>(nlhs) : 1;
  std::vector<mxArray*> slots(offered + guard_slots, nullptr);
  std::vector<const mxArray*> prhs(inputs);
  const long live_before = standin_live_arrays();
  const long blocks_before = standin_live_blocks();
  standin_console_clear();
  standin_misuse_clear();
  standin_lookups_clear();

  CallResult result;
  try {
    entry_(nlhs, slots.data(), static_cast<int>(prhs.size()), prhs.data());
  } catch (const StandinMexError& e) {
    result.error = e.what();
    result.error_id = e.identifier();
  } catch (const std::exception& e) {
    result.faults += std::string("exception other than the error exit: ") + e.what() + "\n";
  } catch (...) {
    result.faults += "unknown exception other than the error exit\n";
  }
  result.console = standin_console();
  result.faults += standin_misuse();
  result.lookups_without_element = standin_lookups_without_element();
  // The host frees what is left on the error path; a call that returns must
  // have given back every block itself.
  const long blocks = standin_live_blocks() - blocks_before;
  if (!result.error && blocks != 0) {
    result.faults += std::to_string(blocks) + " blocks from mxMalloc not freed\n";
  }

  for (std::size_t k = offered; k < slots.size(); ++k) {
    if (slots[k] != nullptr) {
      result.faults += "output slot " + std::to_string(k) + " written but not offered\n";
      slots[k] = nullptr;  // not ours to free: it may be anything
    }
  }
  long reachable = 0;
  for (std::size_t k = 0; k < offered; ++k) {
    if (result.error && slots[k] != nullptr) {
      result.faults += "output slot " + std::to_string(k) + " set on the error path\n";
    }
    reachable += standin_tree_size(slots[k]);
    result.outputs.emplace_back(slots[k]);
  }
  const long created = standin_live_arrays() - live_before;
  if (created != reachable) {
    result.faults += std::to_string(created) + " arrays created but " +
                     std::to_string(reachable) + " handed back through the outputs\n";
  }
  return result;
}

}  // namespace vorta::testing
