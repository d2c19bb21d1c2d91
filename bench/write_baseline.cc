// Copyright 2026 The bucketpress Authors.
//
// The baseline of the whole-run export benchmark: creates and writes files
// of given sizes with plain open, one write and close, and nothing else. It
// reads "<folder> <size>" lines on standard input, writes file i of each
// line as OUT_DIR/<folder>/f<i>.html, and prints the number of files and
// the seconds taken.
//
//   write_baseline OUT_DIR < sizes.txt

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR < sizes.txt\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  struct File {
    std::string folder;
    size_t size;
  };
  std::vector<File> files;
  size_t largest = 0;
  std::set<std::string> folders;
  for (File f; std::cin >> f.folder >> f.size;) {
    files.push_back(f);
    folders.insert(f.folder);
    if (f.size > largest) largest = f.size;
  }
  const std::string data(largest, 'x');

  const auto start = std::chrono::steady_clock::now();
  ::mkdir(out.c_str(), 0755);
  for (const std::string& folder : folders) ::mkdir((out + "/" + folder).c_str(), 0755);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string path = out + "/" + files[i].folder + "/f" + std::to_string(i) + ".html";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    size_t done = 0;
    while (done < files[i].size) {
      ssize_t n = ::write(fd, data.data() + done, files[i].size - done);
      if (n < 0) {
        std::perror(path.c_str());
        return 1;
      }
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu %.3f\n", files.size(), seconds);
  return 0;
}
