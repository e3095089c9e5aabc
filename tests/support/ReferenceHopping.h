// ReferenceHopping.h - the hopping term of the five-dimensional Wilson
// operator built directly from shifts, link products and gamma matrices, as
// an independent route to check the operators' kernels against.
//
// Provides (namespace TesselTest), for the single-flavour fermion and gauge
// fields of either precision:
//   SpreadOverSlices(links4, layout5)
//       A gauge field on the five-dimensional layout holding links4's site ss
//       at every slice s (outer site s + Ls*ss, Ls = layout5->_rdimensions[0]):
//       the same four-dimensional links on every slice.
//   ReferenceDhop(links4, in, out, dag)
//       out = -1/2 sum_mu (1 -+ G_mu) U_mu(x) in(x+mu) + (1 +- G_mu) U_mu(x-mu)^+ in(x-mu),
//       upper signs for dag 0, lower for dag 1, at every site of in's full
//       five-dimensional layout; links4 on the matching four-dimensional
//       layout. Built from Cshift, the colour-matrix fields of the links, adj
//       and Gamma, in the order: forward leg, backward leg per direction, the
//       factor -1/2 last. in and out are distinct fields.
//   ReferenceLeg(links4, in, out, mu, disp, dag)
//       out = -1/2 of one leg: disp +1 gives (1 -+ G_mu) U_mu(x) in(x+mu),
//       disp -1 gives (1 +- G_mu) U_mu(x-mu)^+ in(x-mu) (signs as above).
#pragma once

#include <complex>

#include "cshift/Cshift_none.h"
#include "lattice/Lattice_base.h"
#include "qcd/QCDInstances.h"
#include "qcd/spin/Dirac.h"

namespace TesselTest {

template <class GaugeField>
GaugeField SpreadOverSlices(const GaugeField &links4, Tessel::TesselBase *layout5) {
  GaugeField links5(layout5);
  const int Ls = layout5->_rdimensions[0];
  for (int ss = 0; ss < links4._tessel->oSites(); ss++)
    for (int s = 0; s < Ls; s++) links5._odata[s + Ls * ss] = links4._odata[ss];
  return links5;
}

namespace detail {

inline Tessel::QCD::Gamma GammaOf(int mu) {
  return Tessel::QCD::Gamma(Tessel::QCD::Gamma::GammaId(Tessel::QCD::Gamma::GammaDirX + mu));
}

// One unscaled leg: (1 - sign G_mu) U_mu(x) in(x+mu) for disp +1, or
// (1 + sign G_mu) U_mu(x-mu)^+ in(x-mu) for disp -1; sign = +1 for dag 0.
// out = out + leg.
template <class FermionField, class GaugeField>
void AddLeg(const GaugeField &links5, const FermionField &in, FermionField &out,
            FermionField &scratch, int mu, int disp, int dag) {
  using namespace Tessel;
  const int d = mu + 1;
  const QCD::Gamma G = GammaOf(mu);
  auto Umu = PeekIndex<QCD::DirectionIndex>(links5, mu);
  if (disp == 1) {
    FermionField shifted = Cshift(in, d, +1);
    scratch = Umu * shifted;
    if (dag == 0)
      out = out + scratch - G * scratch;
    else
      out = out + scratch + G * scratch;
  } else {
    auto Uadj = adjoint(Umu);
    scratch = Uadj * in;
    FermionField shifted = Cshift(scratch, d, -1);
    if (dag == 0)
      out = out + shifted + G * shifted;
    else
      out = out + shifted - G * shifted;
  }
}

template <class FermionField> void ScaleByMinusHalf(FermionField &f) {
  typedef typename FermionField::vector_object::scalar_type Scalar;
  f = f * Scalar(-0.5, 0.0);
}

} // namespace detail

template <class FermionField, class GaugeField>
void ReferenceDhop(const GaugeField &links4, const FermionField &in, FermionField &out, int dag) {
  const GaugeField links5 = SpreadOverSlices(links4, in._tessel);
  FermionField scratch(in._tessel);
  out = Tessel::Zero();
  out.checkerboard = in.checkerboard;
  for (int mu = 0; mu < 4; mu++) {
    detail::AddLeg(links5, in, out, scratch, mu, +1, dag);
    detail::AddLeg(links5, in, out, scratch, mu, -1, dag);
  }
  detail::ScaleByMinusHalf(out);
}

template <class FermionField, class GaugeField>
void ReferenceLeg(const GaugeField &links4, const FermionField &in, FermionField &out, int mu,
                  int disp, int dag) {
  const GaugeField links5 = SpreadOverSlices(links4, in._tessel);
  FermionField scratch(in._tessel);
  out = Tessel::Zero();
  out.checkerboard = in.checkerboard;
  detail::AddLeg(links5, in, out, scratch, mu, disp, dag);
  detail::ScaleByMinusHalf(out);
}

} // namespace TesselTest
