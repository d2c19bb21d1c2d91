// Copyright 2026 The bucketpress Authors.
//
// The command front end: the options and the run modes they pick, and the
// interactive dialogue. Everything else is done by the units below it,
// which it may all use; main() itself only fixes the project root and calls
// runMain.

#ifndef BUCKETPRESS_SRC_MAIN_H_
#define BUCKETPRESS_SRC_MAIN_H_

#include "src/driver.h"
#include "src/project.h"

#include <string>
#include <vector>

namespace bp {

/// The program's entry: root discovery has run; parses `args` (without the
/// program name), reads the configuration, picks a mode and runs it. Returns
/// the process status.
int runMain(const std::string& program, const std::vector<std::string>& args);

/// The console dialogue that asks for split size, style and workers, then
/// confirms and runs the export. Returns the process status: the export's,
/// or 0 when the user cancels.
int runInteractive(Config config, const std::vector<std::string>& templates,
                   const std::string& defaultTemplate, const std::string& createCsv,
                   const ExporterFactory& factory);

}  // namespace bp

#endif  // BUCKETPRESS_SRC_MAIN_H_
