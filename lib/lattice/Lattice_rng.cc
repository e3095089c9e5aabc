// Lattice_rng.cc - construction of the parallel generator, the per-site
// seeding step and the layout check of a fill (see Lattice_rng.h).
#include "lattice/Lattice_rng.h"

namespace Tessel {

static const char *const kRngPath = "../lib/lattice/Lattice_rng";

TesselParallelRNG::TesselParallelRNG(TesselBase *layout)
    : _is_seeded(0), _rng_layout(layout),
      _site_count(layout->_outer_volume * layout->_lane_volume) {
  _engines.resize(_site_count);
  _uniform_dists.resize(_site_count, UniformDistribution(0.0, 1.0));
  _normal_dists.resize(_site_count, NormalDistribution(0.0, 1.0));
  _discrete_dists.resize(_site_count, DiscreteDistribution({1.0, 1.0}));
}

// The seeding walks the global sites over the layout's own extents; on a
// checkerboarded layout those are halved while the site count is not, so
// half the engines would be seeded several times and the rest never.
void TesselParallelRNG::CheckSeedable() const {
  bool checkerboarded = false;
  for (int d = 0; d < (int)_rng_layout->_ndimension; d++)
    if (_rng_layout->CheckerBoarded(d)) checkerboarded = true;
  tessel_assert(!checkerboarded);
}

void TesselParallelRNG::SeedSite(int rank, int o, int lane, const int (&seeds)[4]) {
  if (rank != _rng_layout->_processor_rank) return;
  std::seed_seq site_seq(seeds, seeds + 4);
  std::uint32_t w;
  site_seq.generate(&w, &w + 1);
  _engines[lane * _rng_layout->_outer_volume + o] =
      RngEngine(static_cast<RngEngine::result_type>(w));
}

template void TesselParallelRNG::Seed<fixedSeed>(fixedSeed &seed);

int RNGfillable(TesselBase *coarse, TesselBase *fine) {
  const int lowerdims = (int)fine->_ndimension - (int)coarse->_ndimension;
  tessel_assert_text_at(lowerdims >= 0, "lowerdims >= 0", kRngPath, 47);

  int multiplicity = 1;
  for (int d = 0; d < lowerdims; d++) {
    tessel_assert_text_at(fine->_simd_layout[d] == 1, "fine->_simd_layout[d]==1", kRngPath, 49);
    tessel_assert_text_at(fine->_processors[d] == 1, "fine->_processors[d]==1", kRngPath, 50);
    multiplicity = multiplicity * fine->_rdimensions[d];
  }

  for (int d = 0; d < (int)coarse->_ndimension; d++) {
    const int fd = d + lowerdims;
    tessel_assert_text_at(coarse->_processors[d] == fine->_processors[fd],
                          "coarse->_processors[d] == fine->_processors[fd]", kRngPath, 60);
    tessel_assert_text_at(coarse->_simd_layout[d] == fine->_simd_layout[fd],
                          "coarse->_simd_layout[d] == fine->_simd_layout[fd]", kRngPath, 61);
    tessel_assert_text_at(((fine->_rdimensions[fd] / coarse->_rdimensions[d]) *
                           coarse->_rdimensions[d]) == fine->_rdimensions[fd],
                          "((fine->_rdimensions[fd] / coarse->_rdimensions[d])* "
                          "coarse->_rdimensions[d])==fine->_rdimensions[fd]",
                          kRngPath, 62);
    multiplicity = multiplicity * fine->_rdimensions[fd] / coarse->_rdimensions[d];
  }
  return multiplicity;
}

} // namespace Tessel
