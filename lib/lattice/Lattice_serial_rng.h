// Lattice_serial_rng.h - the serial random-number generator: one engine and
// one of each distribution, for numbers that are the same on every process
// rather than one stream per lattice site.
//
// Provides (namespace Tessel):
//   TesselSerialRNG
//     Members, in this order (the first five of TesselParallelRNG, with the
//     same meaning; there is no layout):
//       _is_seeded        0 after construction, 1 once Seed has run
//       _engines          one std::ranlux48, default-constructed
//       _uniform_dists    one uniform distribution on [0, 1)
//       _normal_dists     one normal distribution, mean 0, deviation 1
//       _discrete_dists   one discrete distribution with weights {1, 1}
//     TesselSerialRNG()   the state above; no base, nothing virtual.
//     Seed(source &seed)  draws one 32-bit word from the seed sequence
//         seed.src (its generate over one word), broadcasts it from rank 0
//         (nothing to do with one process), seeds engine 0 with that word by
//         the engine's own one-value seeding and sets _is_seeded. Every
//         distribution is reset, so that a re-seeded generator repeats the
//         draws of a fresh one (the normal distribution caches its second
//         value otherwise). Compiled for fixedSeed; any type with a member
//         `src` that has generate(first, last) of 32-bit words instantiates.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "communicator/Communicator.h"
#include "lattice/Lattice_rng.h"

namespace Tessel {

class TesselSerialRNG {
public:
  // The engine and distributions of the parallel generator.
  typedef TesselParallelRNG::RngEngine RngEngine;
  typedef TesselParallelRNG::UniformDistribution UniformDistribution;
  typedef TesselParallelRNG::NormalDistribution NormalDistribution;
  typedef TesselParallelRNG::DiscreteDistribution DiscreteDistribution;

  int _is_seeded;
  std::vector<RngEngine> _engines;
  std::vector<UniformDistribution> _uniform_dists;
  std::vector<NormalDistribution> _normal_dists;
  std::vector<DiscreteDistribution> _discrete_dists;

  TesselSerialRNG();

  template <class source> void Seed(source &seed);

private:
  void SeedEngine(std::uint32_t word);
};

template <class source> void TesselSerialRNG::Seed(source &seed) {
  std::uint32_t word;
  seed.src.generate(&word, &word + 1);
  CartesianCommunicator::BroadcastWorld(0, (void *)&word, sizeof(word));
  SeedEngine(word);
}
extern template void TesselSerialRNG::Seed<fixedSeed>(fixedSeed &seed);

} // namespace Tessel
