// Copyright 2026 The bucketpress Authors.
//
// Decoding config.json, and the shard setting of the command line.

#include <utf8proc.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/base/fs.h"
#include "lib/base/log.h"
#include "lib/text/unicode.h"
#include "src/project.h"

namespace bp {

// ---- config.json -----------------------------------------------------------

namespace {

// Case folding for key matching: a key spelled Split_Size still names
// split_size.
std::string foldCase(std::string_view s) {
  utf8proc_uint8_t* folded = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                    static_cast<utf8proc_ssize_t>(s.size()), &folded,
                                    UTF8PROC_CASEFOLD);
  if (n < 0) return std::string(s);
  std::string out(reinterpret_cast<char*>(folded), static_cast<size_t>(n));
  free(folded);
  return out;
}

// kOptionalInt is an integer whose absence means something of its own
// (std::optional<int64_t>); it reads and reports as an int64.
enum class Kind { kInt, kBool, kText, kObject, kOptionalInt };

// One known key of an object of the configuration.
struct Field {
  std::string_view key;
  Kind kind;
  void* target;
};

// The edit distance of `a` and `b` (insertions, deletions, substitutions
// and swaps of two neighbouring bytes each count one), for naming the known
// key a misspelt one was meant to be.
size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Decodes config.json from the parser's events, one value at a time, in the
// order of the text, so that a later duplicate key wins and every value is
// checked against the kind of the field its key names. (The images column,
// decoded once per article, goes through simdjson instead, for speed; here
// exactness matters more: numbers of any size and kind reach the decoder.)
class ConfigDecoder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ConfigDecoder(Config* config) : config_(config) {}

  const std::string& error() const { return error_; }

  bool null() override { return scalar("null", [] { return true; }); }
  bool boolean(bool v) override {
    return scalar("bool", [&] {
      if (pending_->kind != Kind::kBool) return false;
      *static_cast<bool*>(pending_->target) = v;
      return true;
    });
  }
  bool number_integer(number_integer_t v) override {
    return scalar("number", [&] { return setInt(v); }, std::to_string(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    return scalar("number", [&] {
      if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
      return setInt(static_cast<int64_t>(v));
    }, std::to_string(v));
  }
  bool number_float(number_float_t, const string_t& text) override {
    return scalar("number", [] { return false; }, text);
  }
  bool string(string_t& v) override {
    return scalar("string", [&] {
      if (pending_->kind != Kind::kText) return false;
      *static_cast<std::string*>(pending_->target) = v;
      return true;
    });
  }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }

  bool start_object(std::size_t) override {
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    if (objects_.empty()) {
      objects_.push_back(configFields());
      return true;
    }
    if (pending_ == nullptr) {  // the value of an unknown key
      skipDepth_ = 1;
      return true;
    }
    if (pending_->kind != Kind::kObject) return mismatch("object");
    path_.push_back(pending_->key);
    if (pending_->target == &config_->Export) {
      objects_.push_back(exportFields());
    } else if (pending_->target == &config_->Memory) {
      objects_.push_back(memoryFields());
    } else {
      objects_.push_back(deployFields());
    }
    pending_ = nullptr;
    return true;
  }
  bool end_object() override {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    objects_.pop_back();
    if (!path_.empty() && objects_.size() == path_.size()) path_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    if (objects_.empty()) return fail("json: cannot unmarshal array into a configuration object");
    if (pending_ == nullptr) {
      skipDepth_ = 1;
      return true;
    }
    return mismatch("array");
  }
  bool end_array() override {
    if (skipDepth_ > 0) --skipDepth_;
    return true;
  }
  bool key(string_t& k) override {
    if (skipDepth_ > 0) return true;
    pending_ = findField(objects_.back(), k);
    pendingKey_ = k;
    if (pending_ == nullptr && unknownKeys_ != nullptr) {
      unknownKeys_->push_back(unknownKeyNote(k));
    }
    return true;
  }

  /// Collects a line for each key that names no field (see decodeConfig).
  void collectUnknownKeys(std::vector<std::string>* notes) { unknownKeys_ = notes; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (!what.empty() && what[0] == '[') {
      size_t close = what.find("] ");
      if (close != std::string::npos) what = what.substr(close + 2);
    }
    if (error_.empty()) error_ = what.empty() ? fmt::format("syntax error at byte {}", position) : what;
    return false;
  }

 private:
  // The note on the unknown key `k` of the innermost object: its path, and
  // the known key of that object it is closest to, when one is close enough
  // to be a misspelling of it; else the keys the object knows.
  std::string unknownKeyNote(std::string_view k) const {
    std::string path;
    for (std::string_view parent : path_) path.append(parent).append(".");
    path.append(k);
    const std::string folded = foldCase(k);
    const Field* nearest = nullptr;
    size_t best = 0;
    for (const Field& f : objects_.back()) {
      const size_t d = editDistance(folded, f.key);
      if (nearest == nullptr || d < best) {
        nearest = &f;
        best = d;
      }
    }
    // Two edits, or a third of the key: "templat", "batch_sise" and
    // "generate_sitemp" are meant for a key; "notes" and "_comment" are not.
    if (nearest != nullptr && (best <= 2 || best <= folded.size() / 3)) {
      return escapeControls(fmt::format("unknown key \"{}\" in config.json: did you mean \"{}\"?",
                                        path, nearest->key));
    }
    std::string known;
    for (const Field& f : objects_.back()) {
      known.append(known.empty() ? "" : ", ").append(f.key);
    }
    return escapeControls(
        fmt::format("unknown key \"{}\" in config.json: ignored (the keys read here: {})", path,
                    known));
  }

  bool setInt(int64_t v) {
    if (pending_->kind == Kind::kInt) {
      *static_cast<int64_t*>(pending_->target) = v;
    } else if (pending_->kind == Kind::kOptionalInt) {
      *static_cast<std::optional<int64_t>*>(pending_->target) = v;
    } else {
      return false;
    }
    return true;
  }

  template <typename Assign>
  bool scalar(std::string_view kind, Assign assign, std::string_view text = {}) {
    if (skipDepth_ > 0) return true;
    if (objects_.empty()) {
      if (kind == "null") return true;  // a top-level null leaves every field at zero
      return fail(fmt::format("json: cannot unmarshal {} into a configuration object", kind));
    }
    if (pending_ == nullptr) return true;  // unknown key: ignored
    if (kind == "null") {                  // null leaves the field as it is
      pending_ = nullptr;
      return true;
    }
    bool ok = assign();
    const Field* field = pending_;
    pending_ = nullptr;
    if (ok) return true;
    if ((field->kind == Kind::kInt || field->kind == Kind::kOptionalInt) && kind == "number") {
      return fail(fmt::format("json: cannot unmarshal number {} into field \"{}\" of type int64",
                              text, pendingKey_));
    }
    return mismatchFor(field, kind);
  }

  bool mismatch(std::string_view kind) {
    const Field* field = pending_;
    pending_ = nullptr;
    return mismatchFor(field, kind);
  }

  bool mismatchFor(const Field* field, std::string_view kind) {
    static constexpr std::string_view kKindNames[] = {"int64", "bool", "string", "object",
                                                       "int64"};
    return fail(fmt::format("json: cannot unmarshal {} into field \"{}\" of type {}", kind,
                            pendingKey_, kKindNames[static_cast<int>(field->kind)]));
  }

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // Exact key first, then a key equal without regard to letter case.
  static const Field* findField(const std::vector<Field>& fields, std::string_view key) {
    for (const Field& f : fields) {
      if (f.key == key) return &f;
    }
    const std::string folded = foldCase(key);
    for (const Field& f : fields) {
      if (folded == f.key) return &f;  // the known keys are already lower case
    }
    return nullptr;
  }

  std::vector<Field> configFields() {
    Config& c = *config_;
    return {{"split_size", Kind::kInt, &c.SplitSize},
            {"worker_count", Kind::kInt, &c.WorkerCount},
            {"template", Kind::kText, &c.Template},
            {"export_folder", Kind::kText, &c.ExportFolder},
            {"data_folder", Kind::kText, &c.DataFolder},
            {"inject_folder", Kind::kText, &c.InjectFolder},
            {"export", Kind::kObject, &c.Export},
            {"memory", Kind::kObject, &c.Memory},
            {"storage_endpoint", Kind::kText, &c.StorageEndpoint},
            {"deploy", Kind::kObject, &c.Deploy}};
  }
  std::vector<Field> exportFields() {
    ExportSettings& e = config_->Export;
    return {{"generate_sitemap", Kind::kBool, &e.GenerateSitemap},
            {"generate_index", Kind::kBool, &e.GenerateIndex},
            {"generate_about", Kind::kBool, &e.GenerateAbout},
            {"related_articles_count", Kind::kInt, &e.RelatedCount},
            {"related_seed", Kind::kOptionalInt, &e.RelatedSeed},
            {"listing_pages", Kind::kBool, &e.ListingPages},
            {"feed", Kind::kBool, &e.Feed}};
  }
  std::vector<Field> memoryFields() {
    return {{"batch_size", Kind::kInt, &config_->Memory.BatchSize}};
  }
  std::vector<Field> deployFields() {
    DeploySettings& d = config_->Deploy;
    return {{"endpoint", Kind::kText, &d.Endpoint},
            {"region", Kind::kText, &d.Region},
            {"concurrency", Kind::kInt, &d.Concurrency},
            {"delete_stale", Kind::kBool, &d.DeleteStale},
            {"max_deletes", Kind::kInt, &d.MaxDeletes},
            {"cache_control", Kind::kText, &d.CacheControl},
            {"stall_seconds", Kind::kInt, &d.StallSeconds}};
  }

  Config* config_;
  // The field lists of the objects being decoded, outermost first. The lists
  // are stable while nested objects are decoded: `pending_` points into the
  // innermost one.
  std::vector<std::vector<Field>> objects_;
  const Field* pending_ = nullptr;  // the field the next value is for
  std::string pendingKey_;
  int skipDepth_ = 0;  // > 0 while skipping the value of an unknown key
  std::string error_;
  // The keys of the objects being decoded below the top level, outermost
  // first: the path of an unknown key.
  std::vector<std::string_view> path_;
  std::vector<std::string>* unknownKeys_ = nullptr;
};

}  // namespace

Result<Config> decodeConfig(std::string_view text, std::vector<std::string>* unknownKeys) {
  // The parser would skip a byte-order mark; the file format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return Status::Error("invalid character 'ï' looking for beginning of value");
  }
  // The parser takes a NUL byte for the end of the text and would accept
  // whatever follows it; a NUL is never valid in JSON text.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return Status::Error(fmt::format("invalid character '\\x00' at byte {}", nul));
  }
  Config config;
  ConfigDecoder decoder(&config);
  decoder.collectUnknownKeys(unknownKeys);
  bool ok = nlohmann::json::sax_parse(text, &decoder, nlohmann::json::input_format_t::json,
                                      /*strict=*/true);
  if (!ok) return Status::Error(decoder.error().empty() ? "invalid JSON" : decoder.error());
  while (!config.StorageEndpoint.empty() && config.StorageEndpoint.back() == '/') {
    config.StorageEndpoint.pop_back();
  }
  if (config.StorageEndpoint.empty()) config.StorageEndpoint = kDefaultStorageEndpoint;
  if (config.Memory.BatchSize < 0) {
    return Status::Error(fmt::format("memory.batch_size must not be negative (got {})",
                                     config.Memory.BatchSize));
  }
  while (!config.Deploy.Endpoint.empty() && config.Deploy.Endpoint.back() == '/') {
    config.Deploy.Endpoint.pop_back();
  }
  if (config.Deploy.MaxDeletes < 0) {
    return Status::Error(fmt::format("deploy.max_deletes must not be negative (got {})",
                                     config.Deploy.MaxDeletes));
  }
  if (config.Deploy.StallSeconds < 1) {
    return Status::Error(fmt::format("deploy.stall_seconds must be at least 1 (got {})",
                                     config.Deploy.StallSeconds));
  }
  return config;
}

Config readConfig() {
  const std::string configPath = projectPath({"config.json"});
  Result<std::string> text = readWholeFile(configPath);
  if (!text.ok()) {
    fatal(fmt::format("Error reading config.json at {}: {}", configPath, text.status().message()));
  }
  std::vector<std::string> unknownKeys;
  Result<Config> config = decodeConfig(*text, &unknownKeys);
  if (!config.ok()) fatal(fmt::format("Error parsing config.json: {}", config.status().message()));
  // Not an error: projects keep notes of their own in keys of their own.
  // But a misspelt key would otherwise go unseen, its setting unapplied.
  std::string notes;
  for (const std::string& note : unknownKeys) notes += "bucketpress: " + note + "\n";
  if (!notes.empty()) printErr(notes);
  return std::move(config).value();
}

// ---- Shards ----------------------------------------------------------------

namespace {

// Digits only, no sign: a shard's numbers.
bool parseCount(std::string_view s, int64_t* out) {
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, 10);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

Result<ShardSettings> parseShard(std::string_view text) {
  const size_t slash = text.find('/');
  ShardSettings shard;
  if (slash == std::string_view::npos || !parseCount(text.substr(0, slash), &shard.index) ||
      !parseCount(text.substr(slash + 1), &shard.count)) {
    return Status::Error("want K/N, two whole numbers such as 0/4");
  }
  if (shard.count < 1) return Status::Error("N must be at least 1");
  if (shard.index >= shard.count) return Status::Error("K must be less than N");
  return shard;
}

}  // namespace bp
