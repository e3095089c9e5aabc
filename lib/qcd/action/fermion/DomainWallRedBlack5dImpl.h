// DomainWallRedBlack5dImpl.h - the fermion policy of fields vectorised along
// the fifth dimension.
//
// The SIMD lanes of a spinor hold different fifth-dimension slices of one
// four-dimensional site, so every lane needs the same links: the doubled
// gauge field holds plain complex numbers, one site object per
// four-dimensional site on a layout without SIMD lanes, and the link
// multiply spreads each element over the lanes. Everything else is as for
// WilsonImpl.
//
// Provides (namespace Tessel::QCD):
//   DomainWallRedBlack5dImpl<S, Nrepresentation>   (S = vComplexF, vComplexD)
//     Types: SiteSpinor, SiteHalfSpinor, FermionField, GaugeField,
//       GaugeLinkField, StencilImpl, Compressor, ImplParams (WilsonImplParams)
//       as for WilsonImpl<S, Nrepresentation>;
//       SiteDoubledGaugeField = 8 links of Nrep x Nrep plain complex numbers
//       (ComplexF or ComplexD; link p, row i, column j is number 9p + 3i + j
//       for Nrep 3); DoubledGaugeField its field (one lane per site).
//     Params     the parameter record, copied in and read by nothing.
//     multLink(phi, U, chi, mu, SE, St)
//         phi_h = (link mu of U) chi_h for both half-spin components, row r =
//         (W(r,0) c0 + W(r,1) c1) + W(r,2) c2, each W(r,j) spread over all
//         lanes and used as the left factor of the vector complex product:
//         bit for bit what WilsonImpl gives with W(r,j) in every lane of its
//         link. SE and St are not read. phi must not be chi.
//     DoubleStore(layout, Uds, Umu)
//         layout: the four-dimensional layout of Uds, without SIMD lanes;
//         Umu: the gauge field on its own (SIMD) four-dimensional layout with
//         the same local extents. Checks both (Uds on layout, "lhs == rhs";
//         equal _pdimensions), then at every local coordinate x of layout:
//         links 0..3 of Uds = U_mu(x), links 4..7 = adjoint of U_mu(x - mu)
//         (periodic), read and written through local-site access. Scales
//         nothing (the operator's -1/2 is the caller's).
//     InsertForce5D(mat, X, Y, mu)
//         Not available for this policy: writes a message naming the missing
//         operation to standard error and fails the check "0"
//         ("./qcd/action/fermion/FermionOperatorImpl" line 276). mat is not
//         touched.
//
// Instances (DomainWallRedBlack5dImpl.cc): DomainWallRedBlack5dImpl<vComplexF,3>
// and <vComplexD,3>, and FermionOperator over both.
#pragma once

#include "Stencil.h"
#include "lattice/Lattice_base.h"
#include "qcd/QCD.h"
#include "qcd/action/fermion/FermionOperator.h"
#include "qcd/action/fermion/FermionOperatorImpl.h"
#include "qcd/action/fermion/WilsonCompressor.h"
#include "tensors/Tensors.h"

namespace Tessel {
namespace QCD {

template <class S, int Nrepresentation>
class DomainWallRedBlack5dImpl : public PeriodicGaugeImpl<GaugeImplTypes<S, Nrepresentation>> {
public:
  typedef PeriodicGaugeImpl<GaugeImplTypes<S, Nrepresentation>> Gimpl;
  typedef typename S::scalar_type Complex;

  typedef typename Gimpl::GaugeLinkField GaugeLinkField;
  typedef typename Gimpl::GaugeField GaugeField;

  typedef iScalar<iVector<iVector<S, Nrepresentation>, Ns>> SiteSpinor;
  typedef iScalar<iVector<iVector<S, Nrepresentation>, Nhs>> SiteHalfSpinor;
  typedef iVector<iScalar<iMatrix<Complex, Nrepresentation>>, Nds> SiteDoubledGaugeField;

  typedef Lattice<SiteSpinor> FermionField;
  typedef Lattice<SiteDoubledGaugeField> DoubledGaugeField;

  typedef WilsonCompressor<SiteHalfSpinor, SiteSpinor> Compressor;
  typedef WilsonStencil<SiteSpinor, SiteHalfSpinor> StencilImpl;
  typedef WilsonImplParams ImplParams;

  ImplParams Params;

  DomainWallRedBlack5dImpl(const ImplParams &p = ImplParams()) : Params(p) {}

  inline void multLink(SiteHalfSpinor &phi, const SiteDoubledGaugeField &U,
                       const SiteHalfSpinor &chi, int mu, StencilEntry * /*SE*/,
                       StencilImpl & /*St*/) {
    const iMatrix<Complex, Nrepresentation> &W = U._internal[mu]._internal;
    for (int i = 0; i < Nrepresentation; i++) {
      // Row i of the link, spread over the lanes once for both components.
      S w[Nrepresentation];
      for (int j = 0; j < Nrepresentation; j++) broadcastScalar(w[j], W._internal[i][j]);
      for (int h = 0; h < Nhs; h++) {
        const iVector<S, Nrepresentation> &c = chi._internal._internal[h];
        S sum = w[0] * c._internal[0];
        for (int j = 1; j < Nrepresentation; j++) sum = sum + w[j] * c._internal[j];
        phi._internal._internal[h]._internal[i] = sum;
      }
    }
  }

  void DoubleStore(TesselBase *GaugeTessel, DoubledGaugeField &Uds, const GaugeField &Umu);
  void InsertForce5D(GaugeField &mat, FermionField &Btilde, FermionField &A, int mu);
};

extern template class DomainWallRedBlack5dImpl<vComplexF, Nc>;
extern template class DomainWallRedBlack5dImpl<vComplexD, Nc>;
extern template class FermionOperator<DomainWallRedBlack5dImpl<vComplexF, Nc>>;
extern template class FermionOperator<DomainWallRedBlack5dImpl<vComplexD, Nc>>;

} // namespace QCD
} // namespace Tessel
