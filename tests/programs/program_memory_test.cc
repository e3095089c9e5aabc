// The memory the programs take as available, read from a tree of /proc and
// cgroup files of the test's own: the process's own cgroup and every
// ancestor count (v2 and v1), MemAvailable bounds it all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../../programs/ProgramMemory.h"

namespace {

// A temporary folder holding the files given, paths relative to it.
class Tree {
public:
  explicit Tree(const std::vector<std::pair<std::string, std::string>> &files) {
    char tmpl[] = "/tmp/program_memory_test.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      std::abort();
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
      {"a path outside the namespace: its root",
       {{"proc/self/cgroup", "0::/../other\n"},
        {"cgroup/memory.max", "80000\n"},
        {"cgroup/memory.current", "10000\n"}},
       70000},
      {"no cgroup file", {{"proc/meminfo", "MemAvailable: 1 kB\n"}}, none},
  };
  for (const Case &c : cases) {
    const Tree tree(c.files);
    EXPECT_EQ(ProgramMemory::cgroupAllowance(tree.proc(), tree.cgroup()), c.allowance) << c.name;
  }
}

TEST(ProgramMemory, AvailableIsTwoThirdsOfTheLeastOfMemAvailableAndTheCgroups) {
  struct Case {
    const char *meminfo;
    const char *max;
    std::size_t available;
  };
  // The fake tree has no status file: an address-space limit of this
  // process counts whole.
  const Case cases[] = {
      {"MemTotal: 8000 kB\nMemFree: 10 kB\nMemAvailable: 1000 kB\n", "4096000", 1024000},
      {"MemTotal: 8000 kB\nMemAvailable: 1000 kB\n", "524288", 524288 - 4096},
      {"MemTotal: 8000 kB\nMemAvailable: 1000 kB\n", "max", 1024000},
  };
  for (const Case &c : cases) {
    const Tree tree({{"proc/meminfo", c.meminfo},
                     {"proc/self/cgroup", "0::/job\n"},
                     {"cgroup/job/memory.max", c.max},
                     {"cgroup/job/memory.current", "4096"}});
    const std::size_t mappable = ProgramMemory::addressSpaceAllowance(tree.proc());
    EXPECT_EQ(ProgramMemory::availableMemoryBytes(tree.proc(), tree.cgroup()),
              std::min(c.available, mappable) / 3 * 2)
        << c.max;
  }
}

} // namespace
