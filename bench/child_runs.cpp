/*
 * Times child processes from fork to reap and summarizes many runs. Every fork happens in a helper
 * process that startSpawner creates early, so startSpawner must come before any runChild and
 * stopSpawner comes last. runChild writes a request down one pipe, and the helper runs
 * spawnAndWait and writes the raw RunResult back down the other. Accumulator keeps each run's wall
 * and CPU times and the largest peak memory, and figures reduces them to medians, the wall-time
 * spread and MiB.
 */
#include "bench/child_runs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

// Runs `args` with its output discarded and measures it from fork to reap.
// `environment` holds NAME=VALUE settings that differ from this program's.
RunResult spawnAndWait(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  // execv takes non-const pointers; `args` owns the strings until the exec, and the trailing null
  // ends the list.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  RunResult result;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // In the child only: output goes to /dev/null and each setting overrides the inherited
    // environment, so the settings affect only this child.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    for (const std::string& setting : environment) {
      size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    execv(argv[0], argv.data());
    // Reached only if execv fails, so the parent then reports status 127.
    _exit(127);
  }
  if (pid < 0) return result;
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  auto end = std::chrono::steady_clock::now();
  // A child killed by a signal reports 128 plus the signal, e.g. 137 for SIGKILL (9); an exit code
  // passes through as is.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  result.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  // Linux reports ru_maxrss in KiB.
  result.maxRssKiB = usage.ru_maxrss;
  return result;
}

// A child's max RSS counts the memory its parent had when it forked, since
// Linux carries the peak across exec. So the children are started by a
// helper forked at the start, while this program is still small, and asked
// through pipes: a request is the arguments, then the environment settings,
// each list a count and its strings, each length-prefixed; the answer is the
// RunResult.
struct Spawner {
  // Both stay -1 until startSpawner succeeds; a runChild call before then fails its first write
  // and returns status -1.
  int requests = -1;
  int answers = -1;
};
Spawner spawner;

bool readAll(int fd, void* out, size_t count) {
  auto* p = static_cast<char*>(out);
  while (count > 0) {
    ssize_t got = read(fd, p, count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const void* data, size_t count) {
  const auto* p = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t put = write(fd, p, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

// Reads a count, then that many length-prefixed strings, in this machine's byte order; any short
// read returns false.
bool readStrings(int fd, std::vector<std::string>& strings) {
  uint32_t count = 0;
  if (!readAll(fd, &count, sizeof count)) return false;
  strings.assign(count, std::string());
  for (std::string& s : strings) {
    uint32_t length = 0;
    if (!readAll(fd, &length, sizeof length)) return false;
    s.resize(length);
    if (!readAll(fd, s.data(), length)) return false;
  }
  return true;
}

bool writeStrings(int fd, const std::vector<std::string>& strings) {
  auto count = static_cast<uint32_t>(strings.size());
  bool sent = writeAll(fd, &count, sizeof count);
  for (const std::string& s : strings) {
    auto length = static_cast<uint32_t>(s.size());
    sent = sent && writeAll(fd, &length, sizeof length) && writeAll(fd, s.data(), s.size());
  }
  return sent;
}

// End of file before a new request means the parent closed its pipe, so the helper exits 0; a
// request cut short or an answer that cannot be written exits 1. Sending RunResult as raw bytes
// works because both ends run the same program.
[[noreturn]] void serveSpawns(int requests, int answers) {
  for (;;) {
    std::vector<std::string> args, environment;
    if (!readStrings(requests, args)) _exit(0);
    if (!readStrings(requests, environment)) _exit(1);
    RunResult r = spawnAndWait(args, environment);
    if (!writeAll(answers, &r, sizeof r)) _exit(1);
  }
}

}  // namespace

bool startSpawner() {
  int toHelper[2], fromHelper[2];
  if (pipe(toHelper) != 0 || pipe(fromHelper) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  // Each side closes the pipe ends it does not use, so the parent's close yields end of file here,
  // and a dead helper yields end of file in runChild instead of a hang.
  if (pid == 0) {
    close(toHelper[1]);
    close(fromHelper[0]);
    serveSpawns(toHelper[0], fromHelper[1]);
  }
  close(toHelper[0]);
  close(fromHelper[1]);
  spawner = {toHelper[1], fromHelper[0]};
  return true;
}


RunResult runChild(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  RunResult r;
  bool sent = writeStrings(spawner.requests, args) && writeStrings(spawner.requests, environment);
  // Status -1 marks a broken helper; a child's own status is never negative.
  if (!sent || !readAll(spawner.answers, &r, sizeof r)) r.status = -1;
  return r;
}

void stopSpawner() {
  // The helper's next read hits end of file and it exits; wait then reaps it.
  close(spawner.requests);
  wait(nullptr);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  // An odd count takes the middle value; an even count averages the two middle ones: {4, 1, 3, 2}
  // gives (2 + 3) / 2 = 2.5; empty gives 0.
  return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

void Accumulator::add(const RunResult& r) {
  wall.push_back(r.wallMs);
  cpu.push_back(r.cpuMs);
  peakKiB = std::max(peakKiB, r.maxRssKiB);
}

Figures Accumulator::figures() const {
  auto [low, high] = std::minmax_element(wall.begin(), wall.end());
  // Guarded because minmax_element on an empty vector returns end iterators.
  double spread = wall.empty() ? 0 : *high - *low;
  return {median(wall), median(cpu), spread, static_cast<double>(peakKiB) / 1024.0};
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace bench
