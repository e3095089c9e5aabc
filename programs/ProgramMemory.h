// ProgramMemory.h - what the programs hold, estimated before they build it,
// and what the system can give, so that a lattice too large for the machine
// is refused with a message instead of the process being killed half-way.
//
// Provides (namespace ProgramMemory):
//   SiteCounts siteCounts(latt, Ls)   sites and outer sites (double
//                             precision) of latt and of latt x Ls.
//   heapBlockBytes(request)   the C library's heap block for a small request.
//   rngSiteBytes()            one site of a parallel generator with the heap
//                             blocks of its discrete distribution.
//   operatorBytes(latt, Ls)   a domain-wall operator on the lattice latt x Ls
//                             (double precision, default SIMD layout): three
//                             stencils, doubled links and halves, orderings,
//                             and the temporaries of its gauge import.
//   addressSpaceAllowance(procRoot)
//                             what the process may still map: RLIMIT_AS less
//                             VmSize and RLIMIT_DATA less VmData (procRoot/
//                             self/status), the lesser; SIZE_MAX when neither
//                             limit is set.
//   cgroupAllowance(procRoot, cgroupRoot)
//                             what the memory cgroups still allow: the least,
//                             over the process's own cgroup and its ancestors
//                             up to the root, of limit less usage (0 when the
//                             usage is over); SIZE_MAX when none sets a limit.
//                             The cgroups are those of procRoot/self/cgroup:
//                             v2 by its "0::" line (memory.max, memory.current
//                             under cgroupRoot), v1 by the line naming the
//                             memory controller (memory.limit_in_bytes,
//                             memory.usage_in_bytes under cgroupRoot/memory).
//                             A level without readable numbers sets no limit.
//   availableMemoryBytes(procRoot = "/proc", cgroupRoot = "/sys/fs/cgroup")
//                             what the estimates above may reach: two thirds
//                             of the least of MemAvailable of procRoot/meminfo
//                             (the free pages when it cannot be read), the
//                             address-space allowance and the cgroup allowance.
//                             A run maps up to a quarter more than the bytes
//                             it holds (the allocator's free fragments between
//                             fields, the transient buffers of construction);
//                             the third kept back covers that.
//                             The roots are parameters so that tests can use a
//                             tree of their own.
// All counts are size_t: the largest lattices need tens of GiB.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Stencil.h"
#include "lattice/Lattice_rng.h"
#include "qcd/QCD.h"
#include "qcd/action/fermion/FermionOperatorImpl.h"
#include "simd/Tessel_vector_types.h"

namespace ProgramMemory {

// Sites of the four-dimensional lattice and of its five-dimensional
// extension, and their outer sites in double precision.
struct SiteCounts {
  std::size_t sites4, sites5, outer4, outer5;
};

inline SiteCounts siteCounts(const std::vector<int> &latticeSize, int Ls) {
  SiteCounts c;
  c.sites4 = 1;
  for (int extent : latticeSize) c.sites4 *= (std::size_t)extent;
  c.sites5 = c.sites4 * (std::size_t)Ls;
  const std::size_t lanes = (std::size_t)Tessel::vComplexD::Nsimd();
  c.outer4 = c.sites4 / lanes;
  c.outer5 = c.sites5 / lanes;
  return c;
}

// Heap block of a small request: an 8-byte header, 16-byte granules, at
// least 32 bytes (the C library's allocator on x86-64).
inline std::size_t heapBlockBytes(std::size_t request) {
  const std::size_t block = (request + 8 + 15) / 16 * 16;
  return block < 32 ? 32 : block;
}

// One site of a parallel generator: the engine, the three distributions and
// the two weight tables (probabilities and their partial sums) that each
// discrete distribution keeps on the heap.
inline std::size_t rngSiteBytes() {
  typedef Tessel::TesselParallelRNG G;
  return sizeof(G::RngEngine) + sizeof(G::UniformDistribution) + sizeof(G::NormalDistribution) +
         sizeof(G::DiscreteDistribution) + 2 * heapBlockBytes(2 * sizeof(double));
}

inline std::size_t operatorBytes(const std::vector<int> &latticeSize, int Ls) {
  typedef Tessel::QCD::WilsonImpl<Tessel::vComplexD, Tessel::QCD::Nc> Impl;
  typedef Impl::SiteDoubledGaugeField DoubledLinks;
  typedef Impl::GaugeField::vector_object Links;
  typedef Impl::GaugeLinkField::vector_object Link;
  const SiteCounts c = siteCounts(latticeSize, Ls);
  const std::size_t outer4 = c.outer4, outer5 = c.outer5;
  const std::size_t entry = sizeof(Tessel::StencilEntry);
  // Three 8-point stencils (full, even, odd), the doubled links and their two
  // halves, the two site orderings.
  const std::size_t op = 8 * outer5 * entry + 2 * 8 * (outer5 / 2) * entry +
                         2 * outer4 * sizeof(DoubledLinks) + (outer4 + outer4 / 2) * sizeof(int);
  // Gauge import: the scaled copy of the links and up to three link fields
  // of the doubling at once; the site list of the checkerboard pick.
  const std::size_t transient =
      outer4 * sizeof(Links) + 3 * outer4 * sizeof(Link) + (outer5 / 2) * sizeof(int);
  return op + transient;
}

namespace detail {

// The number after `key` in a "key value" text file, false when absent.
inline bool readCount(const std::string &path, const std::string &key, std::size_t &value) {
  std::ifstream in(path);
  std::string word;
  while (in >> word) {
    if (word == key) {
      unsigned long long v;
      if (in >> v) {
        value = (std::size_t)v;
        return true;
      }
      return false;
    }
  }
  return false;
}

// A single number in a file, false when it does not hold one ("max").
inline bool readNumber(const std::string &path, std::size_t &value) {
  std::ifstream in(path);
  unsigned long long v;
  if (in >> v) {
    value = (std::size_t)v;
    return true;
  }
  return false;
}

// limit less what is in use; SIZE_MAX when there is no limit.
inline std::size_t headroom(std::size_t limit, std::size_t used) {
  return limit > used ? limit - used : 0;
}

// RLIMIT_AS or RLIMIT_DATA less the status field that counts against it.
inline std::size_t limitHeadroom(int resource, const std::string &status, const char *field) {
  struct rlimit rl;
  if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  std::size_t kib = 0;
  detail::readCount(status, field, kib);
  return headroom((std::size_t)rl.rlim_cur, kib * 1024);
}

// The least headroom of the cgroup at path (as /proc/self/cgroup names it)
// and of its ancestors, each level read as mount + level + "/" + file.
inline std::size_t cgroupTreeHeadroom(const std::string &mount, std::string path,
                                      const char *limitFile, const char *usageFile) {
  // A path outside this process's cgroup namespace ("/.." ...) cannot be
  // followed; its root is what can be read.
  if (path.find("/..") != std::string::npos || path.empty() || path[0] != '/') path = "/";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t least = SIZE_MAX;
  for (;;) {
    const std::string level = path == "/" ? "" : path;
    std::size_t limit = 0, usage = 0;
    if (readNumber(mount + level + "/" + limitFile, limit) &&
        readNumber(mount + level + "/" + usageFile, usage) && headroom(limit, usage) < least)
      least = headroom(limit, usage);
    if (level.empty()) return least;
    path = path.substr(0, path.rfind('/'));
    if (path.empty()) path = "/";
  }
}

// Whether the comma-separated list names the controller.
inline bool namesController(const std::string &list, const std::string &controller) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = list.find(',', from);
    if (list.compare(from, comma == std::string::npos ? std::string::npos : comma - from,
                     controller) == 0)
      return true;
    if (comma == std::string::npos) return false;
    from = comma + 1;
  }
}

} // namespace detail

inline std::size_t addressSpaceAllowance(const std::string &procRoot) {
  const std::string status = procRoot + "/self/status";
  const std::size_t as = detail::limitHeadroom(RLIMIT_AS, status, "VmSize:");
  const std::size_t data = detail::limitHeadroom(RLIMIT_DATA, status, "VmData:");
  return as < data ? as : data;
}

inline std::size_t cgroupAllowance(const std::string &procRoot, const std::string &cgroupRoot) {
  std::ifstream in(procRoot + "/self/cgroup");
  std::string line;
  std::size_t least = SIZE_MAX;
  // Lines "hierarchy-id:controllers:path".
  while (std::getline(in, line)) {
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string id = line.substr(0, a);
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    std::size_t h = SIZE_MAX;
    if (id == "0" && controllers.empty())
      h = detail::cgroupTreeHeadroom(cgroupRoot, path, "memory.max", "memory.current");
    else if (detail::namesController(controllers, "memory"))
      h = detail::cgroupTreeHeadroom(cgroupRoot + "/memory", path, "memory.limit_in_bytes",
                                     "memory.usage_in_bytes");
    if (h < least) least = h;
  }
  return least;
}

inline std::size_t availableMemoryBytes(const std::string &procRoot = "/proc",
                                        const std::string &cgroupRoot = "/sys/fs/cgroup") {
  std::size_t available = 0;
  std::size_t kib = 0;
  if (detail::readCount(procRoot + "/meminfo", "MemAvailable:", kib)) {
    available = kib * 1024;
  } else {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) available = (std::size_t)pages * (std::size_t)page;
  }
  const std::size_t mappable = addressSpaceAllowance(procRoot);
  const std::size_t allowed = cgroupAllowance(procRoot, cgroupRoot);
  if (mappable < available) available = mappable;
  if (allowed < available) available = allowed;
  return available / 3 * 2;
}

} // namespace ProgramMemory
