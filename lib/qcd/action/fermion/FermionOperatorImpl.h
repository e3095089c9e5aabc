// FermionOperatorImpl.h - the fermion implementation policies.
//
// A policy fixes the site and field types of an operator, its stencil and its
// parameter record, and supplies what depends on how links are stored:
// the doubled gauge field (DoubleStore), the link multiply (multLink) and the
// force insertion (InsertForce5D). It is the second base of FermionOperator,
// so its operations are members of the operator object.
//
// Provides (namespace Tessel::QCD):
//   GaugeImplTypes<S, Nrepresentation>   common base: the gauge link and gauge
//       field types over the SIMD complex vector S (Nd = 4 directions):
//       SiteGaugeLink, SiteGaugeField, GaugeLinkField, GaugeField.
//   PeriodicGaugeImpl<Gimpl>             the gauge boundary of the plain
//       policies: periodic in every direction, no twist. No data.
//   WilsonImplParams                     { bool reserved_flag }: copied into
//       the operator, read by nothing.
//   WilsonImpl<S, Nrepresentation>       the plain Wilson policy.
//     Types: SiteSpinor (4 spins x Nrep colours), SiteHalfSpinor (2 x Nrep),
//       SiteDoubledGaugeField (8 links; link p, row i, column j is vector
//       9p + 3i + j for Nrep 3), FermionField, GaugeField, DoubledGaugeField,
//       StencilImpl (WilsonStencil<SiteSpinor, SiteHalfSpinor>), Compressor,
//       ImplParams (WilsonImplParams).
//     Params           the parameter record.
//     multLink(phi, U, chi, mu, SE, St)
//         phi_h = (link mu of U) chi_h for both half-spin components, row r
//         = (W(r,0) c0 + W(r,1) c1) + W(r,2) c2, the link element the left
//         factor of every complex product. SE and St are not read (no twist).
//     DoubleStore(layout, Uds, Umu)
//         Checks that Uds, then Umu, live on the layout ("lhs == rhs"). Link
//         mu of Uds = U_mu(x); link mu + 4 = adjoint of U_mu(x - mu), periodic;
//         streaming stores. Scales nothing (the operator's -1/2 is the caller's).
//     InsertForce5D(mat, X, Y, mu)
//         Checks that X and Y share a layout and that it has Ls times the
//         outer sites of mat's (Ls = X's full extent in dimension 0), before
//         reading them. Then direction mu of mat, at every outer site sU, is
//         overwritten with the sum over s < Ls of the spin trace of
//         X(s + Ls sU) times Y(s + Ls sU)^dagger: element (i, j) = sum over
//         spins of X(spin, i) conj(Y(spin, j)). Other directions are kept.
//
// Instances: WilsonImpl<vComplexF,3> and WilsonImpl<vComplexD,3>.
// Further policies (fifth-dimension-vectorised, two-flavour) are classes of
// their own beside WilsonImpl, with the same type names and operations.
#pragma once

#include <cstdint>
#include <vector>

#include "Assert.h"
#include "Stencil.h"
#include "lattice/Lattice_base.h"
#include "qcd/QCDInstances.h"
#include "qcd/action/fermion/WilsonCompressor.h"
#include "tensors/Tensors.h"

namespace Tessel {
namespace QCD {

template <class S, int Nrepresentation> class GaugeImplTypes {
public:
  typedef S Simd;

  typedef iScalar<iScalar<iMatrix<S, Nrepresentation>>> SiteGaugeLink;
  typedef iVector<iScalar<iMatrix<S, Nrepresentation>>, Nd> SiteGaugeField;

  typedef Lattice<SiteGaugeLink> GaugeLinkField;
  typedef Lattice<SiteGaugeField> GaugeField;
};

template <class Gimpl> class PeriodicGaugeImpl : public Gimpl {};

struct WilsonImplParams {
  bool reserved_flag;
  WilsonImplParams() : reserved_flag(false) {}
};

// The slices per four-dimensional site that a five-dimensional force insertion
// sums over. The fermion fields are read at s + Ls * sU for every outer site
// sU of the force: they must share a five-dimensional layout with Ls slices
// per site, which is checked here before anything is read.
template <class ForceField, class Fermion>
inline int forceSlices(const ForceField &mat, const Fermion &Btilde, const Fermion &A) {
  TesselBase *FiveD = Btilde._tessel;
  tessel_assert(Btilde._tessel == A._tessel);
  const int Ls = FiveD->_fdimensions[0];
  tessel_assert((int64_t)FiveD->oSites() == (int64_t)Ls * (int64_t)mat._tessel->oSites());
  return Ls;
}

template <class S, int Nrepresentation>
class WilsonImpl : public PeriodicGaugeImpl<GaugeImplTypes<S, Nrepresentation>> {
public:
  typedef PeriodicGaugeImpl<GaugeImplTypes<S, Nrepresentation>> Gimpl;

  typedef typename Gimpl::GaugeLinkField GaugeLinkField;
  typedef typename Gimpl::GaugeField GaugeField;

  typedef iScalar<iVector<iVector<S, Nrepresentation>, Ns>> SiteSpinor;
  typedef iScalar<iVector<iVector<S, Nrepresentation>, Nhs>> SiteHalfSpinor;
  typedef iVector<iScalar<iMatrix<S, Nrepresentation>>, Nds> SiteDoubledGaugeField;

  typedef Lattice<SiteSpinor> FermionField;
  typedef Lattice<SiteDoubledGaugeField> DoubledGaugeField;

  typedef WilsonCompressor<SiteHalfSpinor, SiteSpinor> Compressor;
  typedef WilsonStencil<SiteSpinor, SiteHalfSpinor> StencilImpl;
  typedef WilsonImplParams ImplParams;

  ImplParams Params;

  WilsonImpl(const ImplParams &p = ImplParams()) : Params(p) {}

  inline void multLink(SiteHalfSpinor &phi, const SiteDoubledGaugeField &U,
                       const SiteHalfSpinor &chi, int mu, StencilEntry * /*SE*/,
                       StencilImpl & /*St*/) {
    const iMatrix<S, Nrepresentation> &W = U._internal[mu]._internal;
    for (int h = 0; h < Nhs; h++) {
      const iVector<S, Nrepresentation> &c = chi._internal._internal[h];
      iVector<S, Nrepresentation> &r = phi._internal._internal[h];
      for (int i = 0; i < Nrepresentation; i++) {
        S sum = W._internal[i][0] * c._internal[0];
        for (int j = 1; j < Nrepresentation; j++) sum = sum + W._internal[i][j] * c._internal[j];
        r._internal[i] = sum;
      }
    }
  }

  void DoubleStore(TesselBase *GaugeTessel, DoubledGaugeField &Uds, const GaugeField &Umu);
  void InsertForce5D(GaugeField &mat, FermionField &Btilde, FermionField &A, int mu);
};

template <class S, int Nrepresentation>
void WilsonImpl<S, Nrepresentation>::DoubleStore(TesselBase *GaugeTessel, DoubledGaugeField &Uds,
                                                 const GaugeField &Umu) {
  conformable(Uds._tessel, GaugeTessel);
  conformable(Umu._tessel, GaugeTessel);

  GaugeLinkField U(GaugeTessel);
  const int osites = GaugeTessel->oSites();
  for (int mu = 0; mu < Nd; mu++) {
    U = PeekIndex<0>(Umu, mu);
    for (int o = 0; o < osites; o++)
      streamingStore(Uds._odata[o]._internal[mu], U._odata[o]._internal);

    // A shift by -1 puts at x the link of x - mu.
    U = adjoint(Cshift(U, mu, -1));
    for (int o = 0; o < osites; o++)
      streamingStore(Uds._odata[o]._internal[mu + 4], U._odata[o]._internal);
  }
}

template <class S, int Nrepresentation>
void WilsonImpl<S, Nrepresentation>::InsertForce5D(GaugeField &mat, FermionField &Btilde,
                                                   FermionField &A, int mu) {
  TesselBase *FourD = mat._tessel;
  const int Ls = forceSlices(mat, Btilde, A);

  GaugeLinkField tmp(FourD);
  tmp = Zero();

  const int osites = FourD->oSites();
  for (int sU = 0; sU < osites; sU++) {
    iScalar<iMatrix<S, Nrepresentation>> &T = tmp._odata[sU]._internal;
    for (int s = 0; s < Ls; s++) {
      const int sF = s + Ls * sU;
      // The library's compiled spin trace (QCD.h); plain stores, since the
      // sum is read again for the next slice.
      copyPlain(T, T + traceIndex<SpinorIndex>(
                           outerProduct(Btilde._odata[sF]._internal, A._odata[sF]._internal)));
    }
  }

  for (int sU = 0; sU < osites; sU++)
    streamingStore(mat._odata[sU]._internal[mu], tmp._odata[sU]._internal);
}

extern template class WilsonImpl<vComplexF, Nc>;
extern template class WilsonImpl<vComplexD, Nc>;

} // namespace QCD
} // namespace Tessel
