// Copyright 2026 The bucketpress Authors.
//
// The baseline of the whole-run export benchmark: writes the very files an
// export wrote (same relative paths, same sizes) with a plain open, write
// and close per file, and nothing else, on one or more threads. It reads
// "<relative path> <size>" lines on standard input, creates the folders
// first (untimed work an export also does once per site), then gives each
// thread a contiguous share of every folder's files, as the parallel export
// gives each worker a contiguous batch of a chunk. Prints the number of
// files and the seconds the writing took.
//
//   write_baseline OUT_DIR THREADS < files.txt

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct File {
  std::string path;
  size_t size;
};

bool writeFile(const File& f, const std::string& data) {
  int fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::perror(f.path.c_str());
    return false;
  }
  size_t done = 0;
  while (done < f.size) {
    ssize_t n = ::write(fd, data.data() + done, f.size - done);
    if (n < 0) {
      std::perror(f.path.c_str());
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0;
}

void makeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0755);
  }
  ::mkdir(path.c_str(), 0755);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) < 1) {
    std::fprintf(stderr, "usage: %s OUT_DIR THREADS < files.txt\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  const size_t threads = static_cast<size_t>(std::atoi(argv[2]));
  std::map<std::string, std::vector<File>> byFolder;
  size_t largest = 0;
  size_t total = 0;
  for (File f; std::cin >> f.path >> f.size; ++total) {
    largest = std::max(largest, f.size);
    const size_t slash = f.path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : f.path.substr(0, slash);
    f.path = out + "/" + f.path;
    byFolder[folder].push_back(std::move(f));
  }
  const std::string data(largest, 'x');
  for (const auto& [folder, files] : byFolder) makeDirs(out + "/" + folder);

  std::vector<std::vector<const File*>> shares(threads);
  for (const auto& [folder, files] : byFolder) {
    const size_t per = (files.size() + threads - 1) / threads;
    for (size_t i = 0; i < files.size(); ++i) shares[i / per].push_back(&files[i]);
  }

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  std::vector<int> failed(threads, 0);
  for (size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (const File* f : shares[t]) {
        if (!writeFile(*f, data)) failed[t] = 1;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int f : failed) {
    if (f) return 1;
  }
  std::printf("%zu %.3f\n", total, seconds);
  return 0;
}
