// Copyright 2026 The bucketpress Authors.
//
// -serve's way to the preview's server: the module that holds it, loaded
// only now. Every run links the tool's own libraries; the server's HTTP
// library would bring TLS and compression libraries that a run which only
// exports would load, relocate and fault in at every start for nothing.
// The module is built beside the executable; an installed tool finds it in
// its library folder (BP_PREVIEW_MODULE_DIR, relative to the executable's
// folder). It calls back into the executable, whose symbols are exported to
// it, so it holds the server and nothing else.

#include "src/preview.h"

#include <dlfcn.h>

#include <string>

#include <fmt/format.h>

#include "lib/base/fs.h"
#include "lib/base/log.h"
#include "lib/text/unicode.h"

#ifndef BP_PREVIEW_MODULE_DIR
#define BP_PREVIEW_MODULE_DIR "../lib/bucketpress"
#endif

namespace bp {

namespace {

using ServeFunction = decltype(&servePreview);

// The server's entry, from the first place that has the module; the
// loader's reason for each place tried otherwise.
ServeFunction loadServer(std::string* why) {
  const std::string exe = executablePath();
  if (exe.empty()) {
    *why = "the path of the running executable is unknown";
    return nullptr;
  }
  const std::string dir = dirName(exe);
  const std::string places[] = {joinPath({dir, kPreviewModule}),
                                joinPath({dir, BP_PREVIEW_MODULE_DIR, kPreviewModule})};
  for (const std::string& place : places) {
    if (statPath(place) == PathState::kNotExist) {
      *why += fmt::format("{}{}: not found", why->empty() ? "" : "; ", place);
      continue;
    }
    // Kept for the rest of the process. Every symbol is bound now, so that
    // a module that does not fit this executable fails here, not while it
    // serves.
    void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* error = module == nullptr ? dlerror() : nullptr;
    if (module != nullptr) {
      if (void* entry = dlsym(module, kPreviewEntry); entry != nullptr) {
        return reinterpret_cast<ServeFunction>(entry);
      }
      error = dlerror();
    }
    *why += fmt::format("{}{}", why->empty() ? "" : "; ",
                        error != nullptr ? error : place + ": cannot be loaded");
  }
  return nullptr;
}

}  // namespace

int runServe(Config config, const std::string& createCsv, const ServeAddress& address,
             ConfigLoader reload) {
  std::string why;
  const ServeFunction serve = loadServer(&why);
  if (serve == nullptr) {
    printErr("bucketpress: " +
             escapeControls(fmt::format("-serve needs the preview's module {}: {}",
                                        kPreviewModule, why)) +
             "\n");
    return 1;
  }
  return serve(std::move(config), createCsv, address, std::move(reload));
}

}  // namespace bp
