// DomainWallFermion.cc - construction of the domain-wall operator (see
// DomainWallFermion.h) and its instance.
#include "qcd/action/fermion/DomainWallFermion.h"

#include <iostream>

#include "Assert.h"
#include "Log.h"
#include "algorithms/approx/Zolotarev.h"

namespace Tessel {
namespace QCD {

// Turns a freshly built Cayley base, whose coefficient arrays are still empty, into a usable
// operator by filling them from a temporary weight record that lives only inside the constructor.
template <class Impl>
DomainWallFermion<Impl>::DomainWallFermion(const GaugeField &_Umu, TesselCartesian &FiveDimTessel,
                                           TesselRedBlackCartesian &FiveDimRedBlackTessel,
                                           TesselCartesian &FourDimTessel,
                                           TesselRedBlackCartesian &FourDimRedBlackTessel,
                                           RealD _mass, RealD _M5, const ImplParams &p)
    : CayleyFermion5D<Impl>(_Umu, FiveDimTessel, FiveDimRedBlackTessel, FourDimTessel,
                            FourDimRedBlackTessel, _mass, _M5, p) {
  Approx::zolotarev_data *zdata = Approx::higham(1.0, this->Ls);
  // Stricter than the check inside SetCoefficientsZolotarev, which also accepts more than Ls
  // weights.
  tessel_assert_text_at(zdata->n == this->Ls, "zdata->n==this->Ls",
                        "../lib/qcd/action/fermion/DomainWallFermion", 64);
  std::cout << TesselLogMessage << "DomainWallFermion with Ls=" << this->Ls << std::endl;
  // With b = 1, c = 0 and weight 1, bCoef = (1 + 1) / 2 = 1 and cCoef = (1 - 1) / 2 = 0, so M5 =
  // 1.8 gives diagB = 2.2 + 1 = 3.2.
  this->SetCoefficientsTanh(zdata, 1.0, 0.0);
  // Must follow the coefficient step, which reads the weights; the arrays hold computed values,
  // not pointers into the record.
  Approx::zolotarev_free(zdata);
}

template class DomainWallFermion<WilsonImpl<vComplexD, 3>>;

} // namespace QCD
} // namespace Tessel
