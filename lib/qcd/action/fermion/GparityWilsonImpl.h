// GparityWilsonImpl.h - the two-flavour fermion policy with G-parity boundaries.
//
// In every four-dimensional direction the parameters mark as twisted, a quark
// that crosses the global boundary comes back as the other flavour, and the
// second flavour sees the complex-conjugate gauge field. Every two-flavour
// site object puts the flavour outermost (extent 2); flavour f of it is a
// whole single-flavour object.
//
// Provides (namespace Tessel::QCD):
//   ConjugateGaugeImpl<Gimpl>   the gauge boundary base of the two-flavour
//       policy: the gauge types of Gimpl, no data, no operations.
//   GparityWilsonImplParams     { bool reserved_flag; vector<int> twisted_dirs }
//       reserved_flag is copied with the record and read by nothing.
//       twisted_dirs[mu] nonzero: direction mu (0..3 = x, y, z, t) is twisted.
//       Default: no flag, four zero entries (nothing twisted). A list shorter
//       than four is kept as it is; directions beyond its end are untwisted.
//   GparityWilsonImpl<S, Nrepresentation>   (S = vComplexF or vComplexD)
//     Types: SiteSpinor (2 x 4 spins x Nrep colours), SiteHalfSpinor
//       (2 x 2 x Nrep), SiteDoubledGaugeField (2 flavours x 8 links, link p of
//       flavour f, row i, column j is vector 72f + 9p + 3i + j for Nrep 3),
//       FermionField, DoubledGaugeField (4D layout), GaugeField (one colour
//       matrix per direction, no flavour), GaugeLinkField, StencilImpl
//       (WilsonStencil<SiteSpinor, SiteHalfSpinor>), Compressor, ImplParams.
//     Params     the operator's own copy of the record, never changed.
//     Twisted(mu)  true when entry mu exists and is nonzero.
//     DoubleStore(layout, Uds, Umu)
//         Checks that Uds, then Umu, live on the layout ("lhs == rhs"). At x,
//         with U = U_mu(x), V = U_mu(x - mu) (periodic), L the extent:
//           flavour 0: link mu = U,       link mu + 4 = V^dagger
//           flavour 1: link mu = conj U,  link mu + 4 = V^T
//         and in a twisted direction: flavour 1's link mu at x_mu = L - 1 is
//         -conj U; at x_mu = 0 flavour 0's link mu + 4 is -V^T and flavour
//         1's is V^dagger. Streaming stores; scales nothing.
//     multLink(phi, Ux, chi, mu, SE, St)
//         phi(f) = link mu of flavour f of Ux times chi'(f), both half-spin
//         components, row r = (W(r,0) c0 + W(r,1) c1) + W(r,2) c2 (link element
//         the left factor). chi' = chi, except for an entry that wraps
//         (SE->_nbr_wraps) in a twisted direction mu mod 4: with one SIMD lane
//         along the point's dimension both flavours are exchanged; with two,
//         only in the lanes whose neighbour lies across the global boundary
//         (lane coordinate 1 for a forward point, 0 for a backward one).
//         Checks on every call that the displacement is +-1 and the dimension
//         has one or two lanes ("./qcd/action/fermion/FermionOperatorImpl",
//         lines 338, 339; the lane coordinate check line 354; on the
//         two-lane exchange also that the layout has the vector's lanes).
//         Plain stores, no allocation; chi and Ux are not changed; phi must
//         not be chi.
//     InsertForce5D(mat, B, A, mu)
//         Checks that B and A share a layout with Ls times the outer sites of
//         mat's (Ls = B's full extent in dimension 0). Then link mu of mat at
//         every outer site sU = sum over s < Ls, in order, of
//         (T + C_0) + conj C_1, C_f(i, j) = sum over spins of B(f)(i) conj A(f)(j)
//         at outer site s + Ls sU (flavour-mixing products do not enter).
//         Streaming stores; the other directions of mat are kept.
//     CheckTwistedLayout(st)
//         Refuses (layout refusal, then an assertion) a stencil in which some
//         point of a twisted direction runs along a dimension with fewer than
//         two outer sites: its neighbour table cannot mark the crossing, so
//         the twist would silently be lost.
//   CheckTwistMarking(impl, st)
//       What an operator calls for each of its stencils at construction:
//       impl.CheckTwistedLayout(st) for the two-flavour policy, nothing for
//       any other policy.
//
// Instances (GparityWilsonImpl.cc): GparityWilsonImpl<vComplexF,3> and
// GparityWilsonImpl<vComplexD,3>, and FermionOperator over both.
#pragma once

#include <vector>

#include "Stencil.h"
#include "cartesian/Cartesian_base.h"
#include "lattice/Lattice_base.h"
#include "qcd/QCD.h"
#include "qcd/action/fermion/FermionOperator.h"
#include "qcd/action/fermion/FermionOperatorImpl.h"
#include "qcd/action/fermion/WilsonCompressor.h"
#include "tensors/Tensors.h"

namespace Tessel {
namespace QCD {

template <class Gimpl> class ConjugateGaugeImpl : public Gimpl {};

struct GparityWilsonImplParams {
  bool reserved_flag;
  std::vector<int> twisted_dirs;
  GparityWilsonImplParams() : reserved_flag(false), twisted_dirs(Nd, 0) {}
};

template <class S, int Nrepresentation>
class GparityWilsonImpl : public ConjugateGaugeImpl<GaugeImplTypes<S, Nrepresentation>> {
public:
  typedef ConjugateGaugeImpl<GaugeImplTypes<S, Nrepresentation>> Gimpl;

  typedef typename Gimpl::GaugeLinkField GaugeLinkField;
  typedef typename Gimpl::GaugeField GaugeField;

  typedef iVector<iVector<iVector<S, Nrepresentation>, Ns>, Nflavour> SiteSpinor;
  typedef iVector<iVector<iVector<S, Nrepresentation>, Nhs>, Nflavour> SiteHalfSpinor;
  typedef iVector<iVector<iScalar<iMatrix<S, Nrepresentation>>, Nds>, Nflavour>
      SiteDoubledGaugeField;

  typedef Lattice<SiteSpinor> FermionField;
  typedef Lattice<SiteDoubledGaugeField> DoubledGaugeField;

  typedef WilsonCompressor<SiteHalfSpinor, SiteSpinor> Compressor;
  typedef WilsonStencil<SiteSpinor, SiteHalfSpinor> StencilImpl;
  typedef GparityWilsonImplParams ImplParams;

  ImplParams Params;

  GparityWilsonImpl(const ImplParams &p = ImplParams()) : Params(p) {}

  bool Twisted(int mu) const {
    return mu >= 0 && mu < (int)Params.twisted_dirs.size() && Params.twisted_dirs[mu] != 0;
  }

  void multLink(SiteHalfSpinor &phi, const SiteDoubledGaugeField &Ux, const SiteHalfSpinor &chi,
                int mu, StencilEntry *SE, StencilImpl &St) const;

  void DoubleStore(TesselBase *GaugeTessel, DoubledGaugeField &Uds, const GaugeField &Umu);
  void InsertForce5D(GaugeField &mat, FermionField &Btilde, FermionField &A, int mu);

  void CheckTwistedLayout(const StencilImpl &st) const;
};

template <class Impl, class Stencil> inline void CheckTwistMarking(const Impl &, const Stencil &) {}
template <class S, int N, class Stencil>
inline void CheckTwistMarking(const GparityWilsonImpl<S, N> &impl, const Stencil &st) {
  impl.CheckTwistedLayout(st);
}

extern template class GparityWilsonImpl<vComplexF, Nc>;
extern template class GparityWilsonImpl<vComplexD, Nc>;
extern template class FermionOperator<GparityWilsonImpl<vComplexF, Nc>>;
extern template class FermionOperator<GparityWilsonImpl<vComplexD, Nc>>;

} // namespace QCD
} // namespace Tessel
