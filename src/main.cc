// Copyright 2026 The bucketpress Authors.
//
// bucketpress: turns the articles of SQLite files into static web sites, one
// per storage bucket.

#include <string>
#include <vector>

#include "lib/base/memory.h"
#include "src/main.h"

int main(int argc, char** argv) {
  bp::keepFreedMemoryForReuse();
  bp::discoverProjectRoot();
  return bp::runMain(argv[0], std::vector<std::string>(argv + 1, argv + argc));
}
