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
//   availableMemoryBytes()    MemAvailable of /proc/meminfo, lowered to what a
//                             memory cgroup still allows; the free pages when
//                             /proc/meminfo cannot be read.
// All counts are size_t: the largest lattices need tens of GiB.
#pragma once

#include <unistd.h>

#include <cstddef>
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
  for (int extent : latticeSize)
    c.sites4 *= (std::size_t)extent;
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
inline bool readCount(const char *path, const std::string &key, std::size_t &value) {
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
inline bool readNumber(const char *path, std::size_t &value) {
  std::ifstream in(path);
  unsigned long long v;
  if (in >> v) {
    value = (std::size_t)v;
    return true;
  }
  return false;
}

} // namespace detail

inline std::size_t availableMemoryBytes() {
  std::size_t available = 0;
  std::size_t kib = 0;
  if (detail::readCount("/proc/meminfo", "MemAvailable:", kib)) {
    available = kib * 1024;
  } else {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0)
      available = (std::size_t)pages * (std::size_t)page;
  }
  // A memory cgroup may allow less than the machine has free.
  std::size_t limit = 0, usage = 0;
  if ((detail::readNumber("/sys/fs/cgroup/memory.max", limit) &&
       detail::readNumber("/sys/fs/cgroup/memory.current", usage)) ||
      (detail::readNumber("/sys/fs/cgroup/memory/memory.limit_in_bytes", limit) &&
       detail::readNumber("/sys/fs/cgroup/memory/memory.usage_in_bytes", usage))) {
    const std::size_t allowed = limit > usage ? limit - usage : 0;
    if (allowed < available)
      available = allowed;
  }
  return available;
}

} // namespace ProgramMemory
