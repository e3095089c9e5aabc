// Lattice_rng.h - the parallel random-number generator: one engine per
// lattice site, so that a random field is a fixed function of the seed list
// and of the global coordinates of its sites, whatever the SIMD layout.
//
// Provides (namespace Tessel):
//   fixedSeed(const std::vector<int> &seeds)
//       A seed source: `src`, the standard seed sequence of the integers in
//       order (each taken as an unsigned 32-bit value).
//   RNGfillable(TesselBase *coarse, TesselBase *fine) -> int
//       Checks that a generator on `coarse` can fill a field on `fine` (fine
//       is coarse with extra leading dimensions of one lane and one process,
//       each of its other reduced extents a multiple of coarse's) and returns
//       how many field outer sites each generator outer site fills. Checks in
//       "../lib/lattice/Lattice_rng", lines 47, 49, 50, 60, 61, 62.
//   fillScalar(ComplexD &s, dist, engine)
//       s = (dist(engine), dist(engine)), the real part drawn first.
//   TesselParallelRNG(TesselBase *layout)
//       One std::ranlux48 engine and one uniform [0, 1), one normal (0, 1)
//       and one discrete {1, 1} distribution per generator site; generator
//       site l * _outer_volume + o is lane l of outer site o. The layout is
//       not owned and must outlive the generator.
//     Seed(source &seed)
//       Seeds every engine of this process's sites from the seed list: one
//       word of the list seeds a seeding engine; for every global site in
//       increasing order four 32-bit seeds are drawn from it, and the site's
//       engine is seeded with one word of the seed sequence of those four.
//       A site's engine thus depends only on the list and its global index.
//       Refuses a checkerboarded layout (its site count and coordinates do
//       not agree). Re-seeding restores every engine's seeded state.
//     fill(Lattice<vobj> &field, std::vector<distribution> &dists)
//       Every complex word of every site of the field, in memory order, from
//       its lattice site's engine and distribution (real part, then
//       imaginary). A field with RNGfillable multiplicity m takes m
//       consecutive outer sites per generator outer site. Refuses a
//       generator that has not been seeded.
#pragma once

#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "Assert.h"
#include "cartesian/Cartesian_base.h"
#include "lattice/Lattice_base.h"

namespace Tessel {

class fixedSeed {
public:
  std::seed_seq src;
  explicit fixedSeed(const std::vector<int> &seeds) : src(seeds.begin(), seeds.end()) {}
};

int RNGfillable(TesselBase *coarse, TesselBase *fine);

template <class distribution, class generator>
inline void fillScalar(ComplexD &s, distribution &dist, generator &gen) {
  // Two statements: the real part must be drawn before the imaginary part.
  const double re = dist(gen);
  const double im = dist(gen);
  s = ComplexD(re, im);
}

class TesselParallelRNG {
public:
  typedef std::ranlux48 RngEngine;
  typedef std::uniform_real_distribution<double> UniformDistribution;
  typedef std::normal_distribution<double> NormalDistribution;
  typedef std::discrete_distribution<int> DiscreteDistribution;

  int _is_seeded;
  std::vector<RngEngine> _engines;
  std::vector<UniformDistribution> _uniform_dists;
  std::vector<NormalDistribution> _normal_dists;
  std::vector<DiscreteDistribution> _discrete_dists;
  TesselBase *_rng_layout;
  int _site_count;

  explicit TesselParallelRNG(TesselBase *layout);

  template <class source> void Seed(source &seed);

  template <class vobj, class distribution>
  void fill(Lattice<vobj> &l, std::vector<distribution> &dists);

private:
  void CheckSeedable() const;
  void SeedSite(int rank, int o, int lane, const int (&seeds)[4]);
};

// The seeding engine is built from one word of the list by the engine's
// single-value seeding; the per-site seeds keep the low 32 bits of 64-bit
// draws of the uniform integer distribution over all unsigned 64-bit values.
template <class source> void TesselParallelRNG::Seed(source &seed) {
  CheckSeedable();
  std::uint32_t w;
  seed.src.generate(&w, &w + 1);
  RngEngine pseeder(static_cast<RngEngine::result_type>(w));
  std::uniform_int_distribution<std::uint64_t> ui64;

  const int nd = (int)_rng_layout->_ndimension;
  std::vector<int> gcoor(nd);
  for (int gidx = 0; gidx < _rng_layout->_global_volume; gidx++) {
    int g = gidx;
    for (int d = 0; d < nd; d++) {
      gcoor[d] = g % _rng_layout->_cbdimensions[d];
      g = g / _rng_layout->_cbdimensions[d];
    }
    int rank, o, lane;
    _rng_layout->GlobalCoorToRankIndex(rank, o, lane, gcoor);

    int seeds[4];
    for (int i = 0; i < 4; i++) seeds[i] = (int)(std::uint32_t)ui64(pseeder);
    _rng_layout->Broadcast(0, (void *)seeds, sizeof(seeds));
    SeedSite(rank, o, lane, seeds);
  }
  _is_seeded = 1;
}
extern template void TesselParallelRNG::Seed<fixedSeed>(fixedSeed &seed);

// Fills the scalar object of one lattice site word by word in memory order.
template <class sobj, class distribution, class generator>
inline void fillScalarObject(sobj &s, distribution &dist, generator &gen) {
  static_assert(std::is_same<typename sobj::scalar_type, ComplexD>::value,
                "the random fill is defined for site objects of complex doubles");
  ComplexD *words = reinterpret_cast<ComplexD *>(&s);
  const int nwords = sizeof(sobj) / sizeof(ComplexD);
  for (int w = 0; w < nwords; w++) fillScalar(words[w], dist, gen);
}

template <class vobj, class distribution>
void TesselParallelRNG::fill(Lattice<vobj> &l, std::vector<distribution> &dists) {
  typedef typename vobj::scalar_object scalar_object;
  tessel_assert(_is_seeded == 1);
  const int multiplicity = RNGfillable(_rng_layout, l._tessel);
  const int osites = _rng_layout->_outer_volume;
  const int lanes = _rng_layout->_lane_volume;

  std::vector<scalar_object> buf(lanes);
  for (int ss = 0; ss < osites; ss++) {
    for (int m = 0; m < multiplicity; m++) {
      for (int lane = 0; lane < lanes; lane++) {
        const int i = lane * osites + ss;
        fillScalarObject(buf[lane], dists[i], _engines[i]);
      }
      merge(l._odata[ss * multiplicity + m], buf);
    }
  }
}

// One fill from the uniform distributions, declared (EXTERN = extern) or
// compiled; the site types the library compiles are listed by the QCD layer
// (QCDInstances.h).
#define TESSEL_RNG_FILL_INSTANCE(EXTERN, vobj)                                                     \
  EXTERN template void TesselParallelRNG::fill(                                                    \
      Lattice<vobj> &, std::vector<TesselParallelRNG::UniformDistribution> &);

} // namespace Tessel
