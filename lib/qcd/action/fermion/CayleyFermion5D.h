// CayleyFermion5D.h - the Cayley-form domain-wall operator.
//
// Provides (namespace Tessel::QCD):
//   CayleyFermion5D<Impl>  (base WilsonFermion5D<Impl>; abstract)
//     The five-dimensional Wilson operator with per-slice fifth-dimension
//     couplings. With psi[s] slice s of a field, L = Ls - 1, P+ / P- the spin
//     projectors onto components 0,1 / 2,3 and the mass-wrapped hop
//       (H psi)[s] = P- psi[s+1] + P+ psi[s-1],
//       psi[L+1] = -mass psi[0], psi[-1] = -mass psi[L]:
//       Meooe5D   t[s]   = bCoef[s] psi[s] + cCoef[s] (H psi)[s]
//       Mooee     chi[s] = diagB[s] psi[s] - diagC[s] (H psi)[s]
//       M         chi    = DW(Meooe5D psi) + psi - H psi;  returns |chi|^2
//       Meooe     chi    = DhopOE / DhopEO (by psi's parity) of Meooe5D psi
//       Mdir      chi    = DhopDir(dir, disp) of Meooe5D psi (from hopB, hopC)
//       MeooeDag5D, MooeeDag, Mdag, MeooeDag: the adjoints (transposed
//                 fifth-dimension couplings, adjoint hopping term).
//       MooeeInv, MooeeInvDag: the inverses of Mooee and MooeeDag by the
//                 stored LDU factors (forward, last-row, diagonal/last-column
//                 and backward sweeps, in place in chi).
//       MDeriv, MoeDeriv, MeoDeriv (mat, A, B, dag): the gauge force of the
//                 hopping term (DhopDeriv, DhopDerivOE, DhopDerivEO) with
//                 Meooe5D applied to B for dag 0 and to A for dag 1.
//     Every operation is a fixed sequence of slice-helper calls (SliceAxpby.h)
//     around at most one call of the Wilson layer; each sweep runs s = 0..L.
//     psi and chi are fields on one five-dimensional layout. M, Mdag, the
//     fifth-dimension parts and the block operations (Meooe, Mooee, MooeeInv
//     and their adjoints) refuse chi being psi (tessel_assert): the sweeps of
//     M, Mdag, Meooe5D, Mooee and their adjoints read slices of psi after
//     writing slices of chi, and the block family keeps that one contract.
//
//     CayleyFermion5D(U, FiveDimTessel, FiveDimRedBlackTessel, FourDimTessel,
//                     FourDimRedBlackTessel, mass, M5, params)
//         Builds the Wilson base (all its checks), stores mass, leaves the
//         fifteen coefficient arrays empty. Refuses Ls < 2 (every sweep reads
//         slice 1 and coefficient 1). Not usable until the coefficients are
//         set.
//     SetCoefficientsZolotarev(scale, zdata, b, c)
//         Fills the fifteen arrays (Ls entries each) from the record's slice
//         weights: sliceWeight = scale * weights, the Cayley coefficients
//         bCoef, cCoef, diagB, diagC (diagA = diagC), hopB, hopC (hopA = hopC)
//         and the LDU factors luLower, luLowerLast, luUpper, luUpperLast,
//         luDiag of Mooee, with fixed orders of multiplication and division.
//         Refuses a record with fewer than Ls weights and coefficients that
//         come out infinite or NaN (a zero divisor). Keeps no reference to
//         the record.
//     SetCoefficientsTanh(zdata, b, c)  = SetCoefficientsZolotarev(1.0, ...).
//     Instantiatable()   pure: the last virtual operation.
//
// Instances (CayleyFermion5D.cc): WilsonImpl<vComplexF,3> and
// WilsonImpl<vComplexD,3>; another policy is added there by instantiation.
#pragma once

#include <vector>

#include "algorithms/approx/Zolotarev.h"
#include "qcd/action/fermion/WilsonFermion5D.h"

namespace Tessel {
namespace QCD {

template <class Impl> class CayleyFermion5D : public WilsonFermion5D<Impl> {
public:
  typedef typename Impl::ImplParams ImplParams;
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::GaugeField GaugeField;

  double mass;

  // Per-slice coefficients, entry i for fifth-dimension slice i.
  std::vector<double> sliceWeight;
  std::vector<double> bCoef;
  std::vector<double> cCoef;
  std::vector<double> aCoef;
  std::vector<double> diagB;
  std::vector<double> diagC;
  std::vector<double> diagA;
  std::vector<double> hopB;
  std::vector<double> hopC;
  std::vector<double> hopA;
  // LDU factors of Mooee.
  std::vector<double> luLower;
  std::vector<double> luLowerLast;
  std::vector<double> luUpper;
  std::vector<double> luUpperLast;
  std::vector<double> luDiag;

  CayleyFermion5D(const GaugeField &_Umu, TesselCartesian &FiveDimTessel,
                  TesselRedBlackCartesian &FiveDimRedBlackTessel, TesselCartesian &FourDimTessel,
                  TesselRedBlackCartesian &FourDimRedBlackTessel, RealD _mass, RealD _M5,
                  const ImplParams &p);
  ~CayleyFermion5D() = default;

  void SetCoefficientsZolotarev(double scale, Approx::zolotarev_data *zdata, double b, double c);
  void SetCoefficientsTanh(Approx::zolotarev_data *zdata, double b, double c);

  // The operator interface, in its slot order.
  RealD M(const FermionField &psi, FermionField &chi) override;
  RealD Mdag(const FermionField &psi, FermionField &chi) override;
  void Mdir(const FermionField &psi, FermionField &chi, int dir, int disp) override;
  void Meooe(const FermionField &psi, FermionField &chi) override;
  void Mooee(const FermionField &psi, FermionField &chi) override;
  void MooeeInv(const FermionField &psi, FermionField &chi) override;
  void MeooeDag(const FermionField &psi, FermionField &chi) override;
  void MooeeDag(const FermionField &psi, FermionField &chi) override;
  void MooeeInvDag(const FermionField &psi, FermionField &chi) override;

  void MDeriv(GaugeField &mat, const FermionField &A, const FermionField &B, int dag) override;
  void MoeDeriv(GaugeField &mat, const FermionField &A, const FermionField &B, int dag) override;
  void MeoDeriv(GaugeField &mat, const FermionField &A, const FermionField &B, int dag) override;

  virtual void Instantiatable(void) = 0;

  // Plain members: the fifth-dimension parts of the even/odd blocks.
  void Meooe5D(const FermionField &psi, FermionField &chi);
  void MeooeDag5D(const FermionField &psi, FermionField &chi);

private:
  void ComputeCayleyCoefficients(double scale, const double *weights, double b, double c);
  void ComputeLduFactors();
  void CheckCoefficientsFinite() const;
};

} // namespace QCD
} // namespace Tessel
