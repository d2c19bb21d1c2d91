// Copyright 2026 The bucketpress Authors.
//
// The check of a project (-check): everything a run would read is read,
// the first page and the index page of every site are rendered to memory,
// nothing is written and no server is contacted. It uses the project,
// database, template and exporter units, the driver's wording of counts,
// the deploy unit's reading of credentials, and lib/.

#ifndef BUCKETPRESS_SRC_CHECK_H_
#define BUCKETPRESS_SRC_CHECK_H_

#include "src/project.h"

#include <string>

namespace bp {

/// Checks the project as a run of `createCsv` would read it (-check), and
/// with `deploy` the deploy credentials, writing nothing and contacting no
/// server: one line per site on standard output (its article count, and ok
/// or the first error of its first page and index page), the project's
/// problems and a summary on standard error. Returns 1 on any problem.
int runCheck(const Config& config, const std::string& createCsv, bool deploy);

}  // namespace bp

#endif  // BUCKETPRESS_SRC_CHECK_H_
