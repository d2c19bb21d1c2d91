// Copyright 2026 The bucketpress Authors.
//
// Fuzzes the decoder of config.json. Checks: no crash; a failure has a
// message; an accepted text is valid JSON; the decoded record, written back
// as JSON, decodes to the same record.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_util.h"
#include "src/project.h"

namespace {

std::string encode(const bp::Config& c) {
  nlohmann::json j = {
      {"split_size", c.SplitSize},
      {"worker_count", c.WorkerCount},
      {"template", c.Template},
      {"export_folder", c.ExportFolder},
      {"data_folder", c.DataFolder},
      {"inject_folder", c.InjectFolder},
      {"storage_endpoint", c.StorageEndpoint},
      {"export",
       {{"generate_sitemap", c.Export.GenerateSitemap},
        {"generate_index", c.Export.GenerateIndex},
        {"generate_about", c.Export.GenerateAbout},
        {"related_articles_count", c.Export.RelatedCount}}},
      {"memory", {{"batch_size", c.Memory.BatchSize}}},
  };
  return j.dump();
}

bool same(const bp::Config& a, const bp::Config& b) {
  return a.SplitSize == b.SplitSize && a.WorkerCount == b.WorkerCount &&
         a.Template == b.Template && a.ExportFolder == b.ExportFolder &&
         a.DataFolder == b.DataFolder && a.InjectFolder == b.InjectFolder &&
         a.StorageEndpoint == b.StorageEndpoint &&
         a.Export.GenerateSitemap == b.Export.GenerateSitemap &&
         a.Export.GenerateIndex == b.Export.GenerateIndex &&
         a.Export.GenerateAbout == b.Export.GenerateAbout &&
         a.Export.RelatedCount == b.Export.RelatedCount &&
         a.Memory.BatchSize == b.Memory.BatchSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bp::Result<bp::Config> config = bp::decodeConfig(text);
  if (!config.ok()) {
    FUZZ_CHECK(!config.status().message().empty(), text);
    return 0;
  }
  FUZZ_CHECK(nlohmann::json::accept(text), text);
  // A NUL byte is never valid JSON (the event parser would stop at it).
  FUZZ_CHECK(text.find('\0') == std::string_view::npos, text);
  FUZZ_CHECK(config->Memory.BatchSize >= 0, text);
  FUZZ_CHECK(!config->StorageEndpoint.empty() && !config->StorageEndpoint.ends_with('/'), text);
  // Texts decoded from valid JSON are valid UTF-8, so the encoder takes them.
  std::string again = encode(*config);
  bp::Result<bp::Config> reread = bp::decodeConfig(again);
  FUZZ_CHECK(reread.ok(), again);
  FUZZ_CHECK(same(*config, *reread), again);
  return 0;
}
