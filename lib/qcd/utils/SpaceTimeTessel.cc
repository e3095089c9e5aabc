// SpaceTimeTessel.cc - the layout factory (see SpaceTimeTessel.h).
// Each five-dimensional form starts its vectors with the fifth-dimension
// entry and appends the four-dimensional layout's entries in order.
#include "qcd/utils/SpaceTimeTessel.h"

namespace Tessel {
namespace QCD {
namespace SpaceTimeTessel {

// The vector {first, rest...}.
static std::vector<int> Prepend(int first, const std::vector<int> &rest) {
  std::vector<int> v;
  v.reserve(rest.size() + 1);
  v.push_back(first);
  v.insert(v.end(), rest.begin(), rest.end());
  return v;
}

TesselCartesian *makeFourDimTessel(const std::vector<int> &latt, const std::vector<int> &simd,
                                   const std::vector<int> &mpi) {
  return new TesselCartesian(latt, simd, mpi);
}

TesselRedBlackCartesian *makeFourDimRedBlackTessel(const TesselCartesian *FourDimTessel) {
  return new TesselRedBlackCartesian(FourDimTessel->_fdimensions, FourDimTessel->_simd_layout,
                                     FourDimTessel->_processors);
}

TesselCartesian *makeFourDimDWFTessel(const std::vector<int> &latt,
                                      const std::vector<int> &mpi) {
  // One lane per dimension: four entries for the four-dimensional lattice,
  // and as many as there are extents otherwise.
  std::vector<int> simd(latt.size(), 1);
  return new TesselCartesian(latt, simd, mpi);
}

TesselCartesian *makeFiveDimTessel(int Ls, const TesselCartesian *FourDimTessel) {
  return new TesselCartesian(Prepend(Ls, FourDimTessel->_fdimensions),
                             Prepend(1, FourDimTessel->_simd_layout),
                             Prepend(1, FourDimTessel->_processors));
}

TesselRedBlackCartesian *makeFiveDimRedBlackTessel(int Ls, const TesselCartesian *FourDimTessel) {
  int nd4 = (int)FourDimTessel->_ndimension;
  return new TesselRedBlackCartesian(Prepend(Ls, FourDimTessel->_fdimensions),
                                     Prepend(1, FourDimTessel->_simd_layout),
                                     Prepend(1, FourDimTessel->_processors),
                                     Prepend(0, std::vector<int>(nd4, 1)), 1);
}

TesselCartesian *makeFiveDimDWFTessel(int Ls, const TesselCartesian *FourDimTessel) {
  int nd4 = (int)FourDimTessel->_ndimension;
  int nsimd = FourDimTessel->_lane_volume;
  return new TesselCartesian(Prepend(Ls, FourDimTessel->_fdimensions),
                             Prepend(nsimd, std::vector<int>(nd4, 1)),
                             Prepend(1, FourDimTessel->_processors));
}

TesselRedBlackCartesian *makeFiveDimDWFRedBlackTessel(int Ls,
                                                      const TesselCartesian *FourDimTessel) {
  int nd4 = (int)FourDimTessel->_ndimension;
  int nsimd = FourDimTessel->_lane_volume;
  return new TesselRedBlackCartesian(Prepend(Ls, FourDimTessel->_fdimensions),
                                     Prepend(nsimd, std::vector<int>(nd4, 1)),
                                     Prepend(1, FourDimTessel->_processors),
                                     std::vector<int>(nd4 + 1, 1), 0);
}

} // namespace SpaceTimeTessel
} // namespace QCD
} // namespace Tessel
