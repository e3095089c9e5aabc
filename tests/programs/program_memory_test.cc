// The memory the programs take as available, read from a tree of /proc and
// cgroup files of the test's own: the process's own cgroup and every
// ancestor count (v2 and v1), the address-space and data limits (set in a
// child) less what the tree's status file says is mapped, MemAvailable
// bounds it all.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../../programs/ProgramMemory.h"
#include "support/Child.h"

namespace {

// A temporary folder holding the files given, paths relative to it.
class Tree {
public:
  explicit Tree(const std::vector<std::pair<std::string, std::string>> &files) {
    char tmpl[] = "/tmp/program_memory_test.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    root_ = tmpl;
    for (const auto &f : files) {
      const std::string path = root_ + "/" + f.first;
      for (std::size_t at = root_.size() + 1; (at = path.find('/', at)) != std::string::npos; at++)
        mkdir(path.substr(0, at).c_str(), 0755);
      std::ofstream(path) << f.second;
    }
  }
  ~Tree() { (void)!std::system(("rm -rf '" + root_ + "'").c_str()); }
  std::string proc() const { return root_ + "/proc"; }
  std::string cgroup() const { return root_ + "/cgroup"; }

private:
  std::string root_;
};

// A status file with these two fields.
std::string Status(std::size_t vmSizeKiB, std::size_t vmDataKiB) {
  return "Name:\ttest\nVmPeak:\t99999999 kB\nVmSize:\t" + std::to_string(vmSizeKiB) +
         " kB\nVmLck:\t0 kB\nVmData:\t" + std::to_string(vmDataKiB) + " kB\n";
}

// RLIMIT_AS and RLIMIT_DATA for a child: 4 GiB above what this process maps
// (its own /proc/self/status), within the hard limits, whole KiB.
struct Limits {
  std::size_t as, data;
};

std::size_t OwnKiB(const char *field) {
  std::ifstream in("/proc/self/status");
  std::string word;
  std::size_t kib = 0;
  while (in >> word)
    if (word == field && in >> kib) break;
  return kib;
}

std::size_t WithinHard(int resource, std::size_t wanted) {
  struct rlimit rl;
  if (getrlimit(resource, &rl) == 0 && rl.rlim_max != RLIM_INFINITY && rl.rlim_max < wanted)
    return rl.rlim_max / 1024 * 1024;
  return wanted;
}

Limits ChildLimits() {
  const std::size_t spare = std::size_t(4) << 30;
  return {WithinHard(RLIMIT_AS, OwnKiB("VmSize:") * 1024 + spare),
          WithinHard(RLIMIT_DATA, OwnKiB("VmData:") * 1024 + spare)};
}

// f() in a child process that runs under the limits l.
std::size_t InChild(const Limits &l, const std::function<std::size_t()> &f) {
  const ChildResult r = RunInChild([&] {
    const struct rlimit as = {l.as, l.as}, data = {l.data, l.data};
    if (setrlimit(RLIMIT_AS, &as) != 0 || setrlimit(RLIMIT_DATA, &data) != 0) _exit(126);
    std::printf("%zu", f());
  });
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << r.err;
  return std::strtoull(r.out.c_str(), nullptr, 10);
}

TEST(ProgramMemory, CgroupLimitsOfTheOwnCgroupAndItsAncestors) {
  const std::size_t none = SIZE_MAX;
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;
    std::size_t allowance;
  };
  const Case cases[] = {
      {"v2, the own scope is the tightest",
       {{"proc/self/cgroup", "0::/user.slice/job.scope\n"},
        {"cgroup/user.slice/job.scope/memory.max", "500000\n"},
        {"cgroup/user.slice/job.scope/memory.current", "100000\n"},
        {"cgroup/user.slice/memory.max", "1000000\n"},
        {"cgroup/user.slice/memory.current", "250000\n"}},
       400000},
      {"v2, a parent slice is the tightest, the scope sets none",
       {{"proc/self/cgroup", "0::/user.slice/job.scope\n"},
        {"cgroup/user.slice/job.scope/memory.max", "max\n"},
        {"cgroup/user.slice/job.scope/memory.current", "100000\n"},
        {"cgroup/user.slice/memory.max", "1000000\n"},
        {"cgroup/user.slice/memory.current", "250000\n"},
        {"cgroup/memory.max", "9000000\n"},
        {"cgroup/memory.current", "250000\n"}},
       750000},
      {"v2, usage above the limit",
       {{"proc/self/cgroup", "0::/a\n"},
        {"cgroup/a/memory.max", "1000\n"},
        {"cgroup/a/memory.current", "4096\n"}},
       0},
      {"v2, no limit anywhere",
       {{"proc/self/cgroup", "0::/a\n"},
        {"cgroup/a/memory.max", "max\n"},
        {"cgroup/a/memory.current", "4096\n"}},
       none},
      {"v1, the memory controller's line, the parent's limit",
       {{"proc/self/cgroup", "5:pids:/x\n4:memory:/jobs/abc\n3:cpu,cpuacct:/\n0::/\n"},
        {"cgroup/memory/jobs/abc/memory.limit_in_bytes", "9223372036854771712\n"},
        {"cgroup/memory/jobs/abc/memory.usage_in_bytes", "300000\n"},
        {"cgroup/memory/jobs/memory.limit_in_bytes", "2000000\n"},
        {"cgroup/memory/jobs/memory.usage_in_bytes", "500000\n"},
        {"cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"cgroup/memory/memory.usage_in_bytes", "900000\n"}},
       1500000},
      {"v1, memory among other controllers",
       {{"proc/self/cgroup", "3:cpu,memory:/b\n"},
        {"cgroup/memory/b/memory.limit_in_bytes", "70000\n"},
        {"cgroup/memory/b/memory.usage_in_bytes", "30000\n"}},
       40000},
      {"v1 and v2 both limit: the lesser",
       {{"proc/self/cgroup", "4:memory:/b\n0::/c\n"},
        {"cgroup/memory/b/memory.limit_in_bytes", "70000\n"},
        {"cgroup/memory/b/memory.usage_in_bytes", "30000\n"},
        {"cgroup/c/memory.max", "60000\n"},
        {"cgroup/c/memory.current", "30000\n"}},
       30000},
      {"a path outside the namespace: its root, not the path",
       {{"proc/self/cgroup", "0::/../other\n"},
        {"cgroup/memory.max", "80000\n"},
        {"cgroup/memory.current", "10000\n"},
        {"other/memory.max", "20000\n"},
        {"other/memory.current", "0\n"}},
       70000},
      {"no cgroup file", {{"proc/meminfo", "MemAvailable: 1 kB\n"}}, none},
  };
  for (const Case &c : cases) {
    const Tree tree(c.files);
    EXPECT_EQ(ProgramMemory::cgroupAllowance(tree.proc(), tree.cgroup()), c.allowance) << c.name;
  }
}

// The address-space and data allowances: each limit less its status field
// in KiB, the lesser of the two.
TEST(ProgramMemory, AddressSpaceAllowanceIsTheLimitLessVmSizeInKiB) {
  const Limits l = ChildLimits();
  struct Case {
    std::size_t vmSizeKiB, vmDataKiB, allowance;
  };
  const Case cases[] = {
      {l.as / 1024 - 1000, 0, 1000 * 1024}, // the address space is the tighter
      {0, l.data / 1024 - 500, 500 * 1024}, // the data limit is
      {l.as / 1024 + 7, 0, 0},              // more mapped than allowed
  };
  for (const Case &c : cases) {
    const Tree tree({{"proc/self/status", Status(c.vmSizeKiB, c.vmDataKiB)}});
    EXPECT_EQ(InChild(l, [&] { return ProgramMemory::addressSpaceAllowance(tree.proc()); }),
              c.allowance)
        << c.vmSizeKiB << " " << c.vmDataKiB;
  }
}

TEST(ProgramMemory, AvailableIsTwoThirdsOfTheLeastOfMemAvailableAndTheCgroups) {
  const Limits l = ChildLimits();
  struct Case {
    const char *meminfo;
    const char *max;
    std::size_t vmSizeKiB; // VmData is 0
    std::size_t available; // the least of the four
  };
  const std::size_t asFree = 2000 * 1024; // what the address space leaves in the last case
  const Case cases[] = {
      {"MemTotal: 8000 kB\nMemFree: 10 kB\nMemAvailable: 1000 kB\n", "4096000", 0, 1024000},
      {"MemTotal: 8000 kB\nMemAvailable: 1000 kB\n", "524288", 0, 524288 - 4096},
      {"MemTotal: 8000 kB\nMemAvailable: 1000 kB\n", "max", 0, 1024000},
      {"MemTotal: 8000 kB\nMemAvailable: 4000 kB\n", "max", (l.as - asFree) / 1024, asFree},
  };
  for (const Case &c : cases) {
    const Tree tree({{"proc/meminfo", c.meminfo},
                     {"proc/self/status", Status(c.vmSizeKiB, 0)},
                     {"proc/self/cgroup", "0::/job\n"},
                     {"cgroup/job/memory.max", c.max},
                     {"cgroup/job/memory.current", "4096"}});
    EXPECT_EQ(
        InChild(l, [&] { return ProgramMemory::availableMemoryBytes(tree.proc(), tree.cgroup()); }),
        c.available / 3 * 2)
        << c.max << " " << c.vmSizeKiB;
  }
}

} // namespace
