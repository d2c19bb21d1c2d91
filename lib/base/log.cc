// Copyright 2026 The bucketpress Authors.

#include "lib/base/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace bp {

void printOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void printErr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void fatal(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp);
  line.append(message);
  line.push_back('\n');
  std::fflush(stdout);
  printErr(line);
  std::exit(1);
}

}  // namespace bp
