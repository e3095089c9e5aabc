// ProgramSeeds.h - the seeds of the programs' random fields, in one place so
// that hop_rate and kernel_sweep fill the same links and source for the same
// lattice.
//
// Provides (namespace ProgramSeeds):
//   seedGenerators(rng4, rng5)   seeds the generator of the four-dimensional
//                                layout (the links) from {1, 2, 3, 4} and
//                                that of the five-dimensional layout (the
//                                source) from {5, 6, 7, 8}.
#pragma once

#include <vector>

#include "lattice/Lattice_rng.h"

namespace ProgramSeeds {

inline void seedGenerators(Tessel::TesselParallelRNG &rng4, Tessel::TesselParallelRNG &rng5) {
  Tessel::fixedSeed seeds4(std::vector<int>{1, 2, 3, 4});
  Tessel::fixedSeed seeds5(std::vector<int>{5, 6, 7, 8});
  rng4.Seed(seeds4);
  rng5.Seed(seeds5);
}

} // namespace ProgramSeeds
