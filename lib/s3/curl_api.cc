// Copyright 2026 The bucketpress Authors.

#include "lib/s3/curl_api.h"

#include <dlfcn.h>
#include <mutex>
#include <string>

namespace bp::s3 {

namespace {

// The library's name with its ABI version: libcurl's has been 4 since 2006.
constexpr const char* kLibrary = "libcurl.so.4";

// F is deduced from the CurlApi field passed as `out`, so each pointer takes the exact signature
// declared in curl.h. `missing` keeps just the first name that was not found, which lets load() go
// through the whole table and test once at the end.
template <typename F>
bool resolve(void* library, const char* name, F* out, std::string* missing) {
  *out = reinterpret_cast<F>(dlsym(library, name));
  if (*out == nullptr && missing->empty()) missing->assign(name);
  return *out != nullptr;
}

Result<const CurlApi*> load() {
  // Kept open for the rest of the process, like a library linked in.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror() may return null, and appending a null pointer to a std::string is undefined, hence
    // the fallback text.
    const char* why = dlerror();
    return Status::Error(std::string("cannot load ") + kLibrary + ": " +
                         (why != nullptr ? why : "unknown error"));
  }
  // Static, because the address returned at the end must outlive this call.
  static CurlApi api;
  std::string missing;
  resolve(library, "curl_global_init", &api.global_init, &missing);
  resolve(library, "curl_easy_init", &api.easy_init, &missing);
  resolve(library, "curl_easy_setopt", &api.easy_setopt, &missing);
  resolve(library, "curl_easy_getinfo", &api.easy_getinfo, &missing);
  resolve(library, "curl_easy_strerror", &api.easy_strerror, &missing);
  resolve(library, "curl_easy_cleanup", &api.easy_cleanup, &missing);
  resolve(library, "curl_slist_append", &api.slist_append, &missing);
  resolve(library, "curl_slist_free_all", &api.slist_free_all, &missing);
  resolve(library, "curl_multi_init", &api.multi_init, &missing);
  resolve(library, "curl_multi_add_handle", &api.multi_add_handle, &missing);
  resolve(library, "curl_multi_remove_handle", &api.multi_remove_handle, &missing);
  resolve(library, "curl_multi_perform", &api.multi_perform, &missing);
  resolve(library, "curl_multi_info_read", &api.multi_info_read, &missing);
  resolve(library, "curl_multi_poll", &api.multi_poll, &missing);
  resolve(library, "curl_multi_cleanup", &api.multi_cleanup, &missing);
  // This check has to come before the first call through `api`: until it passes, a pointer in the
  // table may be null.
  if (!missing.empty()) {
    return Status::Error(std::string(kLibrary) + " has no function " + missing +
                         " (libcurl 7.66 or later is needed)");
  }
  // libcurl needs its global set-up before any handle is made, so callers get the table only after
  // it succeeded.
  if (CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return Status::Error(std::string("cannot initialise ") + kLibrary + ": " +
                         api.easy_strerror(rc));
  }
  return &api;
}

}  // namespace

Result<const CurlApi*> curlApi() {
  static std::once_flag once;
  // The placeholder is replaced inside call_once, which also holds back concurrent first callers
  // until load() has finished. A failure is stored like a success, so loading is not tried again.
  static Result<const CurlApi*> api = Status::Error("not loaded");
  std::call_once(once, [] { api = load(); });
  return api;
}

}  // namespace bp::s3
