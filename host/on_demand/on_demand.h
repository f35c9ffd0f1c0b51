// A shared library opened on first use, for a host whose library most runs
// never need (SDL for the window, libsixel for sixel pictures): the program
// is not linked with it, so runs without that host never map it. The file
// that stands in for the library defines each function it calls with the
// library's own declaration, forwarding with ZOR_FORWARD.
#pragma once

#include <dlfcn.h>

#include <string>

namespace zor::host {

class OnDemandLibrary {
 public:
  // Opens `soname` now; on failure keeps the loader's reason.
  explicit OnDemandLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      const char* reason = dlerror();
      error_ = reason != nullptr ? reason : std::string("cannot load ") + soname;
    }
  }
  OnDemandLibrary(const OnDemandLibrary&) = delete;
  OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;
  // Kept open to the end of the process: its callers may run until then.

  // The function or object `name` in the library; null when the library or
  // the name is missing.
  void* Symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }
  // Why the library could not be opened; empty when it was.
  const std::string& Error() const { return error_; }

 private:
  void* handle_;
  std::string error_;
};

}  // namespace zor::host

// Defines `name` with the library's parameters `params`, calling the
// library's own with `args`, looked up in `library` (an OnDemandLibrary&
// expression, opened on the first call) once; `fallback` is the result when
// the library or the function is missing.
#define ZOR_FORWARD(library, result, name, params, args, fallback)                       \
  result name params {                                                                   \
    static const auto real = reinterpret_cast<decltype(&name)>((library).Symbol(#name)); \
    if (real == nullptr) return fallback;                                                \
    return real args;                                                                    \
  }
