// Child processes for the benchmark: each run from fork to reap, its wall and
// CPU time and its peak memory, and the figures of many runs.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct RunResult {
  int status = -1;
  double wallMs = 0;
  double cpuMs = 0;   // user + system
  long maxRssKiB = 0;
};

// Starts the helper that forks every child (see child_runs.cpp); false when it
// cannot be started.
bool startSpawner();
// Ends the helper and waits for it.
void stopSpawner();
// Runs `args` with its output discarded; `environment` holds NAME=VALUE
// settings that differ from this program's.
RunResult runChild(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

double median(std::vector<double> v);

struct Figures {
  double wallMs = 0;
  double cpuMs = 0;
  double wallSpreadMs = 0;  // slowest run less fastest
  double peakMiB = 0;  // the largest of the runs
};

struct Accumulator {
  std::vector<double> wall, cpu;
  long peakKiB = 0;
  void add(const RunResult& r);
  Figures figures() const;
};

std::string readFile(const std::string& path);

}  // namespace bench
