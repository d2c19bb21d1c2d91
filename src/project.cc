// Copyright 2026 The bucketpress Authors.
//
// Project root discovery, the paths under the root, and the list of style
// templates.

#include "src/project.h"

#include "lib/base/fs.h"
#include "lib/base/hash.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bp {

namespace {

std::string& rootStorage() {
  static std::string root;
  return root;
}

}  // namespace

void setProjectRoot(std::string root) { rootStorage() = std::move(root); }

const std::string& projectRoot() { return rootStorage(); }

void discoverProjectRoot() {
  std::string exePath = executablePath();
  // Without the executable's path, the working directory stands in for it,
  // as if it named the executable.
  if (exePath.empty()) exePath = workingDirectory();
  const std::string exeDir = dirName(exePath);
  if (pathExists(joinPath({exeDir, "config.json"}))) {
    setProjectRoot(exeDir);
    return;
  }
  if (pathExists(joinPath({exeDir, "..", "config.json"}))) {
    setProjectRoot(joinPath({exeDir, ".."}));
    return;
  }
  const std::string cwd = workingDirectory();
  if (cwd.empty()) return;
  if (!pathExists(joinPath({cwd, "config.json"})) &&
      pathExists(joinPath({cwd, "..", "config.json"}))) {
    setProjectRoot(joinPath({cwd, ".."}));
    return;
  }
  setProjectRoot(cwd);
}

std::string projectPath(std::initializer_list<std::string_view> parts) {
  std::vector<std::string_view> all;
  all.reserve(parts.size() + 1);
  all.push_back(projectRoot());
  all.insert(all.end(), parts.begin(), parts.end());
  return joinPath(all);
}

std::string siteFolderPath(const Config& config, std::string_view foldering) {
  return projectPath({config.ExportFolder, foldering});
}

std::string stateFolderPath(const Config& config) {
  return projectPath({config.ExportFolder, kStateFolder});
}

std::string siteManifestPath(const Config& config, const std::string& siteFolder) {
  // Named after the folder's path below the export folder, "/" and "%"
  // written as %2F and %25 and a leading "." as %2E (so "." and ".." name
  // no folder): "out/modern-home" keeps "modern-home.manifest". A folder
  // outside the export folder is named by its whole path; a path too long
  // for a file name by its hash.
  const std::string root = projectPath({config.ExportFolder});
  std::string_view rel = siteFolder;
  if (siteFolder == root) {
    rel = ".";
  } else if (root != "/" && siteFolder.starts_with(root + "/")) {
    rel.remove_prefix(root.size() + 1);
  }
  std::string name;
  for (size_t i = 0; i < rel.size(); ++i) {
    const char c = rel[i];
    if (c == '/') {
      name += "%2F";
    } else if (c == '%') {
      name += "%25";
    } else if (c == '.' && i == 0) {
      name += "%2E";
    } else {
      name.push_back(c);
    }
  }
  constexpr size_t kMaxName = 200;
  if (name.size() > kMaxName) {
    name = fmt::format("{:016x}{:016x}", hash64(siteFolder, 0), hash64(siteFolder, 1));
  }
  return joinPath({stateFolderPath(config), "manifests", name + ".manifest"});
}

std::vector<std::string> getAvailableTemplates() {
  std::vector<std::string> names;
  Result<std::vector<DirEntry>> entries = listDir(projectPath({"templates"}));
  if (!entries.ok()) return names;
  for (const DirEntry& e : *entries) {
    if (e.isDir) continue;
    size_t dot = e.name.rfind('.');
    if (dot == std::string::npos || e.name.compare(dot, std::string::npos, ".gohtml") != 0)
      continue;
    std::string base = e.name.substr(0, dot);
    if (base == "index" || base == "article" || base == "layout") continue;
    names.push_back(std::move(base));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace bp
