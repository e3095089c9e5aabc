// SpaceTimeTessel.h - the layout factory of four-dimensional space-time and
// of five-dimensional domain-wall lattices.
//
// Provides, in Tessel::QCD::SpaceTimeTessel. Every function allocates a new
// layout with new and returns it; the caller owns it. Five-dimensional
// layouts put the fifth dimension (extent Ls) first: dimension d of the
// four-dimensional layout becomes dimension d + 1. "of F" below means the
// member of the given four-dimensional layout F over its dimensions.
//   makeFourDimTessel(extents, simd, processors)       full: as given
//   makeFourDimRedBlackTessel(F)                       red-black: _fdimensions,
//       _simd_layout and _processors of F; mask all 1, checkerboarded dim 0
//   makeFourDimDWFTessel(extents, processors)          full: one lane in every
//       dimension (SIMD 1.1.1.1)
//   makeFiveDimTessel(Ls, F)                           full: Ls + _fdimensions of F,
//       SIMD 1 + _simd_layout of F, processes 1 + _processors of F
//   makeFiveDimRedBlackTessel(Ls, F)                   red-black of the same,
//       mask 0.1.1.1.1 (the fifth coordinate does not count), checkerboarded dim 1
//   makeFiveDimDWFTessel(Ls, F)                        full: Ls + _fdimensions of F,
//       SIMD nsimd.1.1.1.1 (nsimd = F's lanes per vector), processes 1 + F's
//   makeFiveDimDWFRedBlackTessel(Ls, F)                red-black of the same,
//       mask 1.1.1.1.1, checkerboarded dim 0
//   refusalOfFourFiveDim(extents, simd, processors, Ls)
//       whether the four layouts a domain-wall run builds can be built:
//       makeFourDimTessel(extents, simd, processors), its red-black form and
//       makeFiveDimTessel / makeFiveDimRedBlackTessel with Ls, composed as
//       those functions compose them. "" when all four can; else the first
//       that cannot, named "4D layout", "4D red-black layout", "5D layout" or
//       "5D red-black layout", then ": " and its constructor's reason.
//       Builds nothing; lets a program refuse a lattice before allocating.
// The make functions check nothing themselves; the layouts refuse arguments
// that cannot describe their lattice.
#pragma once

#include <string>
#include <vector>

#include "cartesian/Cartesian_full.h"
#include "cartesian/Cartesian_red_black.h"

namespace Tessel {
namespace QCD {
namespace SpaceTimeTessel {

TesselCartesian *makeFourDimTessel(const std::vector<int> &latt, const std::vector<int> &simd,
                                   const std::vector<int> &mpi);
TesselRedBlackCartesian *makeFourDimRedBlackTessel(const TesselCartesian *FourDimTessel);
TesselCartesian *makeFourDimDWFTessel(const std::vector<int> &latt, const std::vector<int> &mpi);
TesselCartesian *makeFiveDimTessel(int Ls, const TesselCartesian *FourDimTessel);
TesselRedBlackCartesian *makeFiveDimRedBlackTessel(int Ls, const TesselCartesian *FourDimTessel);
TesselCartesian *makeFiveDimDWFTessel(int Ls, const TesselCartesian *FourDimTessel);
TesselRedBlackCartesian *makeFiveDimDWFRedBlackTessel(int Ls, const TesselCartesian *FourDimTessel);
std::string refusalOfFourFiveDim(const std::vector<int> &latt, const std::vector<int> &simd,
                                 const std::vector<int> &mpi, int Ls);

} // namespace SpaceTimeTessel
} // namespace QCD
} // namespace Tessel
