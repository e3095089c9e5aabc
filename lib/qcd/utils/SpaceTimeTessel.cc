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

TesselCartesian *makeFourDimDWFTessel(const std::vector<int> &latt, const std::vector<int> &mpi) {
  // One lane per dimension: four entries for the four-dimensional lattice,
  // and as many as there are extents otherwise.
  std::vector<int> simd(latt.size(), 1);
  return new TesselCartesian(latt, simd, mpi);
}

// The arguments of the five-dimensional layouts of the 4D extents, SIMD
// layout and process layout (fifth dimension first, no lanes, one process),
// shared by the make functions and the refusal check.
struct FiveDimArguments {
  std::vector<int> dimensions, simd, processors, mask;
  FiveDimArguments(int Ls, const std::vector<int> &latt, const std::vector<int> &simd4,
                   const std::vector<int> &mpi)
      : dimensions(Prepend(Ls, latt)), simd(Prepend(1, simd4)), processors(Prepend(1, mpi)),
        mask(Prepend(0, std::vector<int>(latt.size(), 1))) {}
  static constexpr int checker_dim = 1; // the first four-dimensional dimension
};

static FiveDimArguments FiveDimOf(int Ls, const TesselCartesian *FourDimTessel) {
  return FiveDimArguments(Ls, FourDimTessel->_fdimensions, FourDimTessel->_simd_layout,
                          FourDimTessel->_processors);
}

TesselCartesian *makeFiveDimTessel(int Ls, const TesselCartesian *FourDimTessel) {
  const FiveDimArguments a = FiveDimOf(Ls, FourDimTessel);
  return new TesselCartesian(a.dimensions, a.simd, a.processors);
}

TesselRedBlackCartesian *makeFiveDimRedBlackTessel(int Ls, const TesselCartesian *FourDimTessel) {
  const FiveDimArguments a = FiveDimOf(Ls, FourDimTessel);
  return new TesselRedBlackCartesian(a.dimensions, a.simd, a.processors, a.mask,
                                     FiveDimArguments::checker_dim);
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
  return new TesselRedBlackCartesian(
      Prepend(Ls, FourDimTessel->_fdimensions), Prepend(nsimd, std::vector<int>(nd4, 1)),
      Prepend(1, FourDimTessel->_processors), std::vector<int>(nd4 + 1, 1), 0);
}

std::string refusalOfFourFiveDim(const std::vector<int> &latt, const std::vector<int> &simd,
                                 const std::vector<int> &mpi, int Ls) {
  // The red-black four-dimensional layout: the mask and checkerboarded
  // dimension its three-argument constructor takes.
  const std::vector<int> mask4(latt.size(), 1);
  const FiveDimArguments a(Ls, latt, simd, mpi);
  std::string why = TesselCartesian::RefusalReason(latt, simd, mpi);
  if (!why.empty()) return "4D layout: " + why;
  why = TesselRedBlackCartesian::RefusalReason(latt, simd, mpi, mask4, 0);
  if (!why.empty()) return "4D red-black layout: " + why;
  why = TesselCartesian::RefusalReason(a.dimensions, a.simd, a.processors);
  if (!why.empty()) return "5D layout: " + why;
  why = TesselRedBlackCartesian::RefusalReason(a.dimensions, a.simd, a.processors, a.mask,
                                               FiveDimArguments::checker_dim);
  if (!why.empty()) return "5D red-black layout: " + why;
  return "";
}

} // namespace SpaceTimeTessel
} // namespace QCD
} // namespace Tessel
