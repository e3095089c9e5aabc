// Lattice_serial_rng.cc - construction and engine seeding of the serial
// generator (see Lattice_serial_rng.h).
#include "lattice/Lattice_serial_rng.h"

namespace Tessel {

TesselSerialRNG::TesselSerialRNG()
    : _is_seeded(0), _engines(1), _uniform_dists(1, UniformDistribution(0.0, 1.0)),
      _normal_dists(1, NormalDistribution(0.0, 1.0)),
      _discrete_dists(1, DiscreteDistribution({1.0, 1.0})) {}

// The engine's one-value seeding is the standard one of ranlux48: a
// multiplicative congruential generator (40014 modulo 2147483563) started
// from the word (19780503 for 0) fills the twelve 48-bit words of state.
void TesselSerialRNG::SeedEngine(std::uint32_t word) {
  _engines[0].seed(static_cast<RngEngine::result_type>(word));
  _uniform_dists[0].reset();
  _normal_dists[0].reset();
  _discrete_dists[0].reset();
  _is_seeded = 1;
}

template void TesselSerialRNG::Seed<fixedSeed>(fixedSeed &seed);

} // namespace Tessel
