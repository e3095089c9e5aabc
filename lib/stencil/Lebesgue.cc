// Lebesgue.cc - the site orderings (see Lebesgue.h).
//
// The blocked order recurses over dimensions from the highest down, first over
// block origins (IterateO) and then, for each origin, over the offsets inside
// the block (IterateI), so both levels run dimension 0 fastest. The Z-curve
// order enumerates the padded power-of-two volume once and keeps the indices
// whose coordinates fall inside the lattice.
#include "stencil/Lebesgue.h"

#include <algorithm>
#include <cstdint>
#include <iostream>

#include "Assert.h"
#include "Log.h"
#include "cartesian/Cartesian_base.h"

namespace Tessel {

int LebesgueOrder::UseLebesgueOrder = 0;
std::vector<int> LebesgueOrder::Block = {2, 2, 2, 2};

LebesgueOrder::LebesgueOrder(TesselBase *layout) : _layout(layout) {
  // An empty list (the option without numbers) names no order at all.
  tessel_assert(!Block.empty());
  if (Block[0] != 0)
    CartesianBlocking();
  else
    ZGraph();
}

void LebesgueOrder::CartesianBlocking() {
  _LebesgueReorder.resize(0);

  // The sizes and the line end bypass the log stream on purpose: they appear
  // even when the Message stream is disabled.
  std::cout << TesselLogMessage << " CartesianBlocking ";
  for (int b : Block) std::cout << b << " ";
  std::cout << std::endl;

  const int ND = int(_layout->_ndimension);
  tessel_assert_text_at(ND == 4, "ND==4", "stencil/Lebesgue", 65);
  tessel_assert_text_at(ND == int(Block.size()), "ND==Block.size()", "stencil/Lebesgue", 66);
  // A size below 1 would never advance the loop over block origins.
  for (int d = 0; d < ND; d++) tessel_assert(Block[d] >= 1);

  std::vector<int> dims(_layout->_rdimensions.begin(), _layout->_rdimensions.begin() + ND);
  std::vector<int> xo(ND, 0);
  std::vector<int> xi(ND, 0);
  IterateO(ND, ND - 1, xo, xi, dims);
}

void LebesgueOrder::IterateO(int ND, int d, std::vector<int> &xo, std::vector<int> &xi,
                             std::vector<int> &dims) {
  xo[d] = 0;
  if (dims[d] <= 0) return;
  do {
    if (d > 0)
      IterateO(ND, d - 1, xo, xi, dims);
    else
      IterateI(ND, ND - 1, xo, xi, dims);
    xo[d] += Block[d];
  } while (xo[d] < dims[d]);
}

void LebesgueOrder::IterateI(int ND, int d, std::vector<int> &xo, std::vector<int> &xi,
                             std::vector<int> &dims) {
  const int extent = std::min(dims[d] - xo[d], Block[d]);
  for (xi[d] = 0; xi[d] < extent; xi[d]++) {
    if (d > 0) {
      IterateI(ND, d - 1, xo, xi, dims);
    } else {
      const std::vector<int> &r = _layout->_rdimensions;
      int index = 0;
      for (int mu = ND - 1; mu >= 0; mu--) index = index * r[mu] + xo[mu] + xi[mu];
      _LebesgueReorder.push_back(index);
    }
  }
}

void LebesgueOrder::ZGraph() {
  _LebesgueReorder.resize(0);

  const int ND = int(_layout->_ndimension);
  std::vector<int> dims(ND);
  std::vector<int> adims(ND);
  for (int mu = 0; mu < ND; mu++) {
    dims[mu] = _layout->_rdimensions[mu];
    tessel_assert_text_at(dims[mu] != 0, "dims[mu] != 0", "stencil/Lebesgue", 130);
  }
  for (int mu = 0; mu < ND; mu++) adims[mu] = alignup(dims[mu]);

  // Bit j of coordinate mu sits at bit position bitpos[mu][j] of the curve
  // index: low coordinate bits first, dimension 0 first within one level.
  std::vector<std::vector<int>> bitpos(ND);
  int position = 0;
  for (int j = 0; j < 32; j++)
    for (int mu = 0; mu < ND; mu++)
      if ((uint32_t(adims[mu] - 1) >> j) & 1u) bitpos[mu].push_back(position++);

  int64_t vol = 1;
  int64_t avol = 1;
  for (int mu = 0; mu < ND; mu++) {
    vol *= dims[mu];
    avol *= adims[mu];
  }
  _LebesgueReorder.reserve(size_t(vol));

  std::vector<int> x(ND);
  for (int64_t i = 0; i < avol; i++) {
    bool inside = true;
    for (int mu = 0; mu < ND; mu++) {
      int c = 0;
      for (size_t j = 0; j < bitpos[mu].size(); j++) c |= int((i >> bitpos[mu][j]) & 1) << j;
      x[mu] = c;
      inside = inside && c < dims[mu];
    }
    if (!inside) continue;
    int64_t site = 0;
    for (int mu = ND - 1; mu >= 0; mu--) site = site * dims[mu] + x[mu];
    tessel_assert_text_at(site < vol, "site < vol", "stencil/Lebesgue", 187);
    _LebesgueReorder.push_back(int(site));
  }
  tessel_assert_text_at(int64_t(_LebesgueReorder.size()) == vol, "_LebesgueReorder.size() == vol",
                        "stencil/Lebesgue", 191);
}

int LebesgueOrder::alignup(int n) {
  n--;
  n |= n >> 1;
  n |= n >> 2;
  n |= n >> 4;
  n |= n >> 8;
  n |= n >> 16;
  n++;
  return n;
}

} // namespace Tessel
