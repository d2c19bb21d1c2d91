// Copyright 2026 The bucketpress Authors.
//
// Times the deploy step on a project whose sites are already exported: every
// mapping's site folder deployed to the S3 server of config.json's
// deploy.endpoint (first upload), then deployed again with nothing changed.
// Prints per round the seconds, files per second, and the time spent reading
// and hashing the local files and listing the bucket beside the whole. bench/run_deploy_bench.sh
// sets up the project and a local server and runs it.
//
//   deploy_bench PROJECT_DIR   (AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY set)

#include <cstdio>
#include <string>
#include <vector>

#include "src/deploy.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: deploy_bench PROJECT_DIR\n");
    return 2;
  }
  bp::setProjectRoot(argv[1]);
  bp::Config config = bp::readConfig();
  bp::Result<std::vector<bp::Mapping>> mappings = bp::readCreateCsv("CREATE.csv");
  if (!mappings.ok()) {
    std::fprintf(stderr, "CREATE.csv: %s\n", mappings.status().message().c_str());
    return 1;
  }
  bp::Result<std::unique_ptr<bp::SiteDeployer>> deployer = bp::SiteDeployer::create(config);
  if (!deployer.ok()) {
    std::fprintf(stderr, "%s\n", deployer.status().message().c_str());
    return 1;
  }
  (*deployer)->setAllMappings(*mappings);
  double firstSeconds = 0;
  int failedSites = 0;
  for (const char* round : {"first upload", "no-change re-run"}) {
    bp::DeployStats sum;
    for (const bp::Mapping& m : *mappings) {
      bp::DeployStats s = (*deployer)->deploy(m, /*progress=*/nullptr);
      if (!s.ok) ++failedSites;
      sum.uploaded += s.uploaded;
      sum.unchanged += s.unchanged;
      sum.failed += s.failed;
      sum.bytesUploaded += s.bytesUploaded;
      sum.hashSeconds += s.hashSeconds;
      sum.listSeconds += s.listSeconds;
      sum.totalSeconds += s.totalSeconds;
    }
    const double files = static_cast<double>(sum.uploaded + sum.unchanged);
    std::printf("%-17s: %.0f files (%lld uploaded, %.1f MB; %lld unchanged; %lld failed) in %.2f s, "
                "%.0f files/s; hashing %.2f s = %.0f%% of the time, listing %.2f s = %.0f%%\n",
                round, files, static_cast<long long>(sum.uploaded), sum.bytesUploaded / 1e6,
                static_cast<long long>(sum.unchanged), static_cast<long long>(sum.failed),
                sum.totalSeconds, files / sum.totalSeconds, sum.hashSeconds,
                100 * sum.hashSeconds / sum.totalSeconds, sum.listSeconds,
                100 * sum.listSeconds / sum.totalSeconds);
    if (firstSeconds == 0) {
      firstSeconds = sum.totalSeconds;
    } else {
      std::printf("re-run / first    : %.2f s / %.2f s = %.3f\n", sum.totalSeconds, firstSeconds,
                  sum.totalSeconds / firstSeconds);
    }
  }
  return failedSites > 0 ? 1 : 0;
}
