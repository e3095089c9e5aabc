// ProgramLayouts.h - whether the layouts of a run can be built, asked before
// any is built, so that a lattice they cannot hold is refused with a message
// instead of the layout's failed check.
//
// Provides (namespace ProgramLayouts):
//   layoutRefusal(latt, simd, mpi, Ls)
//     The four layouts both programs build, in their order: the full
//     four-dimensional layout of latt with the SIMD layout simd and the
//     process layout mpi, its red-black form (parity over all dimensions,
//     dimension 0 halved), and the full and red-black five-dimensional
//     layouts with the Ls slices first (no lanes, one process; parity over
//     the four-dimensional dimensions, the first of them halved), as the
//     layout factory composes them. Returns "" when all four can be built,
//     else the first layout that cannot, named as "4D layout", "4D red-black
//     layout", "5D layout" or "5D red-black layout", ": " and the reason its
//     constructor would refuse it with. Reads only its arguments.
//   latticeName(latt)   the extents joined by ".", e.g. "8.8.8.6".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cartesian/Cartesian_full.h"
#include "cartesian/Cartesian_red_black.h"

namespace ProgramLayouts {

// The fifth-dimension entry followed by the four-dimensional entries.
inline std::vector<int> withFifth(int fifth, const std::vector<int> &entries) {
  std::vector<int> v(1, fifth);
  v.insert(v.end(), entries.begin(), entries.end());
  return v;
}

inline std::string layoutRefusal(const std::vector<int> &latticeSize, const std::vector<int> &simd,
                                 const std::vector<int> &mpi, int Ls) {
  using Tessel::TesselCartesian;
  using Tessel::TesselRedBlackCartesian;
  const std::vector<int> mask4(latticeSize.size(), 1);
  const std::vector<int> latt5 = withFifth(Ls, latticeSize);
  const std::vector<int> simd5 = withFifth(1, simd);
  const std::vector<int> mpi5 = withFifth(1, mpi);
  const std::vector<int> mask5 = withFifth(0, mask4);
  std::string why = TesselCartesian::RefusalReason(latticeSize, simd, mpi);
  if (!why.empty())
    return "4D layout: " + why;
  why = TesselRedBlackCartesian::RefusalReason(latticeSize, simd, mpi, mask4, 0);
  if (!why.empty())
    return "4D red-black layout: " + why;
  why = TesselCartesian::RefusalReason(latt5, simd5, mpi5);
  if (!why.empty())
    return "5D layout: " + why;
  why = TesselRedBlackCartesian::RefusalReason(latt5, simd5, mpi5, mask5, 1);
  if (!why.empty())
    return "5D red-black layout: " + why;
  return "";
}

inline std::string latticeName(const std::vector<int> &latticeSize) {
  std::string name;
  for (std::size_t d = 0; d < latticeSize.size(); d++)
    name += (d ? "." : "") + std::to_string(latticeSize[d]);
  return name;
}

} // namespace ProgramLayouts
