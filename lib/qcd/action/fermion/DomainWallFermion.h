// DomainWallFermion.h - the domain-wall operator.
//
// Provides (namespace Tessel::QCD):
//   DomainWallFermion<Impl>  (base CayleyFermion5D<Impl>; no members of its own)
//     The Cayley-form operator with the Higham weights of order Ls and b = 1,
//     c = 0: every slice weight is 1, bCoef = 1, cCoef = 0, diagB = 5 - M5,
//     diagC = 1.
//     DomainWallFermion(U, FiveDimTessel, FiveDimRedBlackTessel,
//                       FourDimTessel, FourDimRedBlackTessel, mass, M5, params)
//         Builds the Cayley base (all its checks), obtains higham(1.0, Ls),
//         checks its order ("zdata->n==this->Ls",
//         "../lib/qcd/action/fermion/DomainWallFermion" line 64), writes the
//         Message line "DomainWallFermion with Ls=<Ls>", sets the coefficients
//         (SetCoefficientsTanh(zdata, 1.0, 0.0)) and frees the record. Ready
//         when it returns.
//     Instantiatable()   does nothing.
//
// Instance (DomainWallFermion.cc): WilsonImpl<vComplexD,3>.
#pragma once

#include "qcd/action/fermion/CayleyFermion5D.h"

namespace Tessel {
namespace QCD {

template <class Impl> class DomainWallFermion : public CayleyFermion5D<Impl> {
public:
  typedef typename Impl::ImplParams ImplParams;
  typedef typename Impl::GaugeField GaugeField;

  DomainWallFermion(const GaugeField &_Umu, TesselCartesian &FiveDimTessel,
                    TesselRedBlackCartesian &FiveDimRedBlackTessel, TesselCartesian &FourDimTessel,
                    TesselRedBlackCartesian &FourDimRedBlackTessel, RealD _mass, RealD _M5,
                    const ImplParams &p);

  void Instantiatable(void) override {}
};

} // namespace QCD
} // namespace Tessel
