// WilsonCompressor.h - the spin-projecting compressor of the Wilson halo, and
// the Wilson stencil.
//
// Provides (namespace Tessel::QCD):
//   WilsonCompressor<SiteHalfSpinor, SiteSpinor>
//     point   stencil point whose faces are being gathered; 0 after construction
//     dag     0: the hopping term, 1: its adjoint
//     WilsonCompressor(int dag)   point = 0; dag must be 0 or 1 (check
//         "(dag==0)||(dag==1)", "./qcd/action/fermion/WilsonCompressor" line 45)
//     SelectPoint(p)              point = p (the halo gather calls it before
//                                 it gathers the faces of point p)
//     operator()(spinor)          the half spinor of projection index
//         k = dag ? point : (point + 4) % 8 (WilsonProjection.h), all lanes at
//         once, flavour by flavour for two-flavour sites. k outside 0..7 fails
//         the check "0" (same path, line 83). The compressor is not changed.
//   WilsonStencil<vobj, cobj>   a CartesianStencil with nothing added; every
//       fermion policy names it StencilImpl.
//
// Instances: single- and two-flavour spinors of vComplexF and vComplexD.
#pragma once

#include <vector>

#include "Assert.h"
#include "Stencil.h"
#include "qcd/QCD.h"
#include "qcd/action/fermion/WilsonProjection.h"

namespace Tessel {
namespace QCD {

template <class SiteHalfSpinor, class SiteSpinor> class WilsonCompressor {
public:
  int point;
  int dag;

  WilsonCompressor(int _dag) : point(0), dag(_dag) {
    tessel_assert_text_at((dag == 0) || (dag == 1), "(dag==0)||(dag==1)",
                          "./qcd/action/fermion/WilsonCompressor", 45);
  }

  void SelectPoint(int p) { point = p; }

  SiteHalfSpinor operator()(const SiteSpinor &in) const {
    // The remainder keeps the sign of the dividend, as the index rule says.
    const int k = dag ? point : (point + 4) % 8;
    SiteHalfSpinor ret;
    if (!spProjSelect(k, ret, in))
      tessel_assert_text_at(0, "0", "./qcd/action/fermion/WilsonCompressor", 83);
    return ret;
  }
};

template <class vobj, class cobj> class WilsonStencil : public CartesianStencil<vobj, cobj> {
public:
  WilsonStencil(TesselBase *tessel, int npoints, int checkerboard,
                const std::vector<int> &directions, const std::vector<int> &distances)
      : CartesianStencil<vobj, cobj>(tessel, npoints, checkerboard, directions, distances) {}
};

} // namespace QCD

// The stencil, its exchange with the Wilson compressor and the plane gathers,
// compiled once in the library (WilsonCompressor.cc) for each spinor site.
#define TESSEL_WILSON_STENCIL_INSTANCES(EXTERN, vobj, cobj)                                        \
  EXTERN template class CartesianStencil<vobj, cobj>;                                              \
  EXTERN template class QCD::WilsonStencil<vobj, cobj>;                                            \
  EXTERN template class QCD::WilsonCompressor<cobj, vobj>;                                         \
  EXTERN template void CartesianStencil<vobj, cobj>::HaloExchange(                                 \
      const Lattice<vobj> &, QCD::WilsonCompressor<cobj, vobj> &);                                 \
  EXTERN template void CartesianStencil<vobj, cobj>::HaloGather(                                   \
      const Lattice<vobj> &, QCD::WilsonCompressor<cobj, vobj> &);                                 \
  EXTERN template void CartesianStencil<vobj, cobj>::HaloGatherDir(                                \
      const Lattice<vobj> &, QCD::WilsonCompressor<cobj, vobj> &, int);                            \
  EXTERN template void CartesianStencil<vobj, cobj>::Gather(const Lattice<vobj> &, int, int, int,  \
                                                            QCD::WilsonCompressor<cobj, vobj> &);  \
  EXTERN template void CartesianStencil<vobj, cobj>::GatherSimd(                                   \
      const Lattice<vobj> &, int, int, int, QCD::WilsonCompressor<cobj, vobj> &);                  \
  EXTERN template void Gather_plane_simple(const Lattice<vobj> &,                                  \
                                           std::vector<cobj, alignedAllocator<cobj>> &, int, int,  \
                                           int, QCD::WilsonCompressor<cobj, vobj> &, int);         \
  EXTERN template void Gather_plane_extract<cobj>(                                                 \
      const Lattice<vobj> &, std::vector<typename cobj::scalar_object *>, int, int, int,           \
      QCD::WilsonCompressor<cobj, vobj> &);                                                        \
  EXTERN template void merge1(cobj &, std::vector<typename cobj::scalar_object *> &, int);

TESSEL_WILSON_STENCIL_INSTANCES(extern, QCD::iSiteSpinor<vComplexF>,
                                QCD::iSiteHalfSpinor<vComplexF>)
TESSEL_WILSON_STENCIL_INSTANCES(extern, QCD::iSiteSpinor<vComplexD>,
                                QCD::iSiteHalfSpinor<vComplexD>)
TESSEL_WILSON_STENCIL_INSTANCES(extern, QCD::iGparitySiteSpinor<vComplexF>,
                                QCD::iGparitySiteHalfSpinor<vComplexF>)
TESSEL_WILSON_STENCIL_INSTANCES(extern, QCD::iGparitySiteSpinor<vComplexD>,
                                QCD::iGparitySiteHalfSpinor<vComplexD>)

} // namespace Tessel
