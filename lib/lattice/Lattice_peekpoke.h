// Lattice_peekpoke.h - reading and writing one lattice site of a field as a
// scalar object (the site object with plain complex numbers in place of
// SIMD vectors).
//
// Provides (namespace Tessel):
//   peekLocalSite(sobj &s, const Lattice<vobj> &l, std::vector<int> &site)
//       s = the lattice site at local coordinate `site` (one entry per
//       dimension, dimension 0 first); site is not changed.
//   pokeLocalSite(const sobj &s, Lattice<vobj> &l, std::vector<int> &site)
//       The lattice site at `site` takes the value s; every other site, and
//       every other lane of the same vector site, is unchanged.
//   LocalCoorInLayout(layout, site) -> bool
//       site has one entry per dimension and 0 <= site[d] < the extent one
//       process holds (_fdimensions[d] / _processors[d]).
// Checks, in order: the coordinate lies inside the layout; the site has the
// field's parity ("l.checkerboard== l._tessel->CheckerBoard(site)",
// "./lattice/Lattice_peekpoke" line 164 for peek, 190 for poke); the field's
// lanes are the layout's lanes ("sizeof(sobj)*Nsimd == sizeof(vobj)", line
// 165 for peek, 191 for poke). On a red-black layout the coordinate along
// the checkerboarded dimension is the full one; the lane is found from its
// halved value, as the layout's own coordinate map does.
#pragma once

#include <type_traits>
#include <vector>

#include "Assert.h"
#include "cartesian/Cartesian_base.h"
#include "lattice/Lattice_base.h"

namespace Tessel {

bool LocalCoorInLayout(const TesselBase *layout, const std::vector<int> &site);

// Lane index of a local coordinate, halved along checkerboarded dimensions.
int LocalLaneIndex(const TesselBase *layout, const std::vector<int> &site);

template <class vobj, class sobj>
void peekLocalSite(sobj &s, const Lattice<vobj> &l, std::vector<int> &site) {
  TesselBase *layout = l._tessel;
  const int Nsimd = layout->Nsimd();
  tessel_assert(LocalCoorInLayout(layout, site));
  tessel_assert_text_at(l.checkerboard == layout->CheckerBoard(site),
                        "l.checkerboard== l._tessel->CheckerBoard(site)",
                        "./lattice/Lattice_peekpoke", 164);
  tessel_assert_text_at(sizeof(sobj) * Nsimd == sizeof(vobj), "sizeof(sobj)*Nsimd == sizeof(vobj)",
                        "./lattice/Lattice_peekpoke", 165);
  const int idx = LocalLaneIndex(layout, site);
  const int odx = layout->oIndex(site);
  if constexpr (std::is_same<sobj, vobj>::value) {
    s = l._odata[odx];
  } else {
    std::vector<sobj> buf(Nsimd);
    extract(l._odata[odx], buf);
    s = buf[idx];
  }
}

template <class vobj, class sobj>
void pokeLocalSite(const sobj &s, Lattice<vobj> &l, std::vector<int> &site) {
  TesselBase *layout = l._tessel;
  const int Nsimd = layout->Nsimd();
  tessel_assert(LocalCoorInLayout(layout, site));
  tessel_assert_text_at(l.checkerboard == layout->CheckerBoard(site),
                        "l.checkerboard== l._tessel->CheckerBoard(site)",
                        "./lattice/Lattice_peekpoke", 190);
  tessel_assert_text_at(sizeof(sobj) * Nsimd == sizeof(vobj), "sizeof(sobj)*Nsimd == sizeof(vobj)",
                        "./lattice/Lattice_peekpoke", 191);
  const int idx = LocalLaneIndex(layout, site);
  const int odx = layout->oIndex(site);
  if constexpr (std::is_same<sobj, vobj>::value) {
    l._odata[odx] = s;
  } else {
    std::vector<sobj> buf(Nsimd);
    extract(l._odata[odx], buf);
    buf[idx] = s;
    merge(l._odata[odx], buf);
  }
}

// One peek or poke of a site type, declared (EXTERN = extern) or compiled;
// the site types the library compiles are listed by the QCD layer (QCDInstances.h).
#define TESSEL_PEEK_INSTANCE(EXTERN, vobj)                                                         \
  EXTERN template void peekLocalSite(typename vobj::scalar_object &, const Lattice<vobj> &,        \
                                     std::vector<int> &);
#define TESSEL_POKE_INSTANCE(EXTERN, vobj)                                                         \
  EXTERN template void pokeLocalSite(const typename vobj::scalar_object &, Lattice<vobj> &,        \
                                     std::vector<int> &);

} // namespace Tessel
