/*
 * Wraps dlopen, dlsym and dlclose around one handle. Load always unloads first, so an object holds
 * at most one library. Every failure leaves a readable reason in error_.
 */
#include "platform/sys/dynamic_library.h"

#include <dlfcn.h>

bool DynamicLibrary::Load(const std::string& fullPath) {
  Unload();
  if (fullPath.empty() || fullPath[0] != '/') {
    error_ = "not a full path: " + fullPath;
    return false;
  }
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
  // later call; RTLD_LOCAL keeps this library's symbols out of later loads.
  handle_ = dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = e ? e : "cannot load " + fullPath;
    return false;
  }
  error_.clear();
  return true;
}

void DynamicLibrary::Unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

void* DynamicLibrary::Symbol(const std::string& name) {
  if (!handle_) return nullptr;
  // Clears any earlier loader error, so the dlerror read after a null dlsym belongs to this
  // lookup.
  dlerror();
  void* p = dlsym(handle_, name.c_str());
  if (!p) {
    const char* e = dlerror();
    error_ = e ? e : "no symbol " + name;
  }
  return p;
}
