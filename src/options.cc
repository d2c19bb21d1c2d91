// Copyright 2026 The bucketpress Authors.
//
// The program's entry: the options, the run mode they pick, and the run
// header.

#include "src/main.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/base/fs.h"
#include "lib/base/log.h"
#include "lib/flags/flags.h"
#include "lib/text/unicode.h"
#include "src/check.h"
#include "src/deploy.h"
#include "src/exporter.h"
#include "src/preview.h"

#ifndef BP_VERSION
#error "BP_VERSION is set by the build, from the project version in CMakeLists.txt"
#endif

namespace bp {

namespace {

struct Options {
  int64_t splitSize = 0;
  std::string templateName;
  std::string createCsv;
  int64_t workers = 0;
  bool interactive = false;
  bool listTemplates = false;
  bool version = false;
  bool deploy = false;
  bool writeAll = false;
  bool check = false;
  std::optional<ShardSettings> shard;
  std::optional<ServeAddress> serve;
};

// A decimal integer: an optional sign and digits, nothing else.
bool parseDecimal(std::string_view s, int64_t* out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, 10);
  return ec == std::errc() && end == s.data() + s.size();
}

// The setter of a value option: parses the text with `parse` and stores
// the value in `*dest`, or returns the parse error.
template <typename T>
std::function<Status(std::string_view)> storeParsed(Result<T> (*parse)(std::string_view),
                                                    std::optional<T>* dest) {
  return [parse, dest](std::string_view text) {
    Result<T> value = parse(text);
    if (!value.ok()) return value.status();
    *dest = std::move(value).value();
    return Status();
  };
}

// Applies the options to the configuration and, with `header`, prints the
// run summary.
void applyOptions(const Options& opts, const std::vector<std::string>& templates, Config* config,
                  bool header = true) {
  if (opts.splitSize > 0) config->SplitSize = opts.splitSize;
  if (!opts.templateName.empty()) {
    std::string resolved = opts.templateName;
    int64_t n = 0;
    if (parseDecimal(resolved, &n) && n >= 1 && n <= static_cast<int64_t>(templates.size())) {
      resolved = templates[static_cast<size_t>(n - 1)];
    }
    if (pathExists(projectPath({"templates", resolved + ".gohtml"}))) {
      config->Template = resolved;
    } else {
      printOut(fmt::format("Warning: Template '{}' not found, using config default.\n", resolved));
    }
  }
  if (opts.workers > 0) config->WorkerCount = opts.workers;
  if (config->WorkerCount < 1) config->WorkerCount = 1;
  if (!header) return;
  printOut(fmt::format(
      "Split size  : {}\nTemplate    : {}\nWorkers     : {}\nCreate CSV  : {}\n{}\n",
      config->SplitSize, config->Template, config->WorkerCount, opts.createCsv,
      std::string(40, '-')));
}

}  // namespace

int runMain(const std::string& program, const std::vector<std::string>& args) {
  Options opts;
  FlagSet flags(program);
  flags.addInt("split-size", &opts.splitSize, 0, "Split size (articles per subfolder)");
  flags.addString("template", &opts.templateName, "", "Template name");
  flags.addString("create-csv", &opts.createCsv, "CREATE.csv", "Path to CREATE.csv");
  flags.addInt("workers", &opts.workers, 0, "Number of parallel workers");
  flags.addBool("interactive", &opts.interactive, false, "Interactive mode with prompts");
  flags.addBool("list-templates", &opts.listTemplates, false, "List available templates and exit");
  flags.addBool("version", &opts.version, false, "Print the version and exit");
  flags.addBool("deploy", &opts.deploy, false,
                "Upload each exported site to its bucket (S3 API; credentials from AWS_* variables)");
  flags.addBool("write-all", &opts.writeAll, false,
                "Write every file again, even those the manifest lists as unchanged (after editing "
                "a site folder by hand)");
  flags.addBool("check", &opts.check, false,
                "Check the project (configuration, mapping file, databases, templates, the first "
                "page and index page of every site) and write nothing");
  flags.addValue(
      "serve", "ADDR", storeParsed(parseServeAddress, &opts.serve),
      "Export into a preview folder for the address ADDR (such as 127.0.0.1:8080; port 0 picks "
      "a free one) and serve the sites there as their buckets would, until Ctrl-C");
  flags.addValue(
      "shard", "K/N", storeParsed(parseShard, &opts.shard),
      "Export (and deploy) only the mappings whose position in the mapping file, counted from 0, "
      "is K modulo N: one of N machines' share");
  std::string message;
  switch (flags.parse(args, &message)) {
    case ParseOutcome::kOk:
      break;
    case ParseOutcome::kHelp:
      printErr(message);
      return 0;
    case ParseOutcome::kError:
      printErr(message);
      return 2;
  }
  // The tool takes no argument but options, and the parser stops at the
  // first other argument: whatever follows it would be dropped unseen. An
  // option of ours among it (bucketpress out -check) would turn a check into
  // a full export, so that stops the run before anything is read or written.
  if (const std::vector<std::string>& rest = flags.args(); !rest.empty()) {
    std::string words;
    std::string options;
    for (const std::string& arg : rest) {
      words += (words.empty() ? "" : " ") + arg;
      if (flags.namesOption(arg)) options += (options.empty() ? "" : " ") + arg;
    }
    if (!options.empty()) {
      // What ended the options: the first other argument, or "--" when
      // that is an option (only "--" makes the parser leave one unread).
      const std::string end = flags.namesOption(rest.front()) ? "--" : rest.front();
      printErr(escapeControls(fmt::format(
                   "bucketpress: options after \"{}\" are not read: {}; put every option before "
                   "any other argument",
                   end, options)) +
               "\n" + flags.usage());
      return 2;
    }
    printErr(escapeControls(fmt::format(
                 "bucketpress: arguments not used: {} (the tool takes options only)", words)) +
             "\n");
  }
  if (opts.version) {
    printOut(fmt::format("bucketpress {}\n", BP_VERSION));
    return 0;
  }

  Config config = readConfig();
  config.WriteAll = opts.writeAll;
  config.Shard = opts.shard;
  const std::vector<std::string> templates = getAvailableTemplates();
  const std::string defaultTemplate = config.Template.empty() ? "modern" : config.Template;

  if (opts.listTemplates) {
    std::string list;
    for (size_t i = 0; i < templates.size(); ++i) {
      list += fmt::format("{}|{}\n", i + 1, templates[i]);
    }
    printOut(list);
    return 0;
  }
  if (opts.serve) {
    applyOptions(opts, templates, &config);
    // After config.json changes, the preview reads it again and applies the
    // same options; an error there stops the rebuild, not the preview.
    ConfigLoader reload = [opts]() -> Result<Config> {
      const std::string path = projectPath({"config.json"});
      Result<std::string> text = readWholeFile(path);
      if (!text.ok()) {
        return Status::Error(
            fmt::format("Error reading config.json at {}: {}", path, text.status().message()));
      }
      Result<Config> config = decodeConfig(*text);
      if (!config.ok()) {
        return Status::Error(fmt::format("Error parsing config.json: {}", config.status().message()));
      }
      config->WriteAll = opts.writeAll;
      config->Shard = opts.shard;
      applyOptions(opts, getAvailableTemplates(), &*config, /*header=*/false);
      return config;
    };
    return runServe(config, opts.createCsv, *opts.serve, std::move(reload));
  }
  if (opts.check) {
    applyOptions(opts, templates, &config, /*header=*/false);
    return runCheck(config, opts.createCsv, opts.deploy);
  }
  ExporterFactory factory = defaultExporterFactory();
  // Missing credentials end the run before anything is exported.
  std::unique_ptr<SiteDeployer> deployer;
  if (opts.deploy) {
    Result<std::unique_ptr<SiteDeployer>> made = SiteDeployer::create(config);
    if (!made.ok()) fatal(fmt::format("Cannot deploy: {}", made.status().message()));
    deployer = std::move(made).value();
    // A mapping file that cannot be read ends the run in the export, with
    // its own message. Two sites that would replace each other's files in
    // one place end it before anything is exported or sent.
    if (Result<std::vector<Mapping>> all = readCreateCsv(opts.createCsv); all.ok()) {
      if (const std::vector<std::string> clashes = targetClashes(config, *all, opts.createCsv);
          !clashes.empty()) {
        std::string text;
        for (const std::string& c : clashes) text += (text.empty() ? "" : "; ") + c;
        fatal(escapeControls("Cannot deploy: " + text));
      }
      deployer->setAllMappings(*all);
    }
    factory = deployingFactory(std::move(factory), deployer.get());
    if (!config.Export.RelatedSeed) {
      printErr(
          "bucketpress: export.related_seed is not set: every page's related list changes on "
          "each run, so every page is uploaded again; set it in config.json to upload only what "
          "changed\n");
    }
  }
  // The deploys happen inside the run: a site that could not be deployed
  // fails it like a failed export.
  if (opts.interactive) {
    return runInteractive(config, templates, defaultTemplate, opts.createCsv, factory);
  }
  applyOptions(opts, templates, &config);
  return runExport(config, opts.createCsv, factory).exitStatus();
}

}  // namespace bp
