// CayleyFermion5D.cc - coefficients, operator and LDU inverse of the
// Cayley-form domain-wall operator (see CayleyFermion5D.h).
//
// How:
// - The coefficients are computed once per SetCoefficientsZolotarev in a fixed
//   order of multiplications and divisions (every quotient of a running
//   product is formed before it multiplies), so the rounding of every entry
//   is fixed.
// - Every fifth-dimension coupling is a sweep over s = 0..L making two slice-
//   helper calls per slice: the first couples s to s+1 (slice 0 for s = L),
//   the second adds the coupling to s-1 (slice L for s = 0). The ends carry
//   the mass-wrapped coefficients. One generic sweep (Sweep) takes the
//   projector order and the three per-slice coefficients of each operation.
// - The LDU inverse runs in place in chi: forward substitution, last-row
//   correction, diagonal and last-column step, backward substitution; one
//   body (LduSolve) serves the inverse and its adjoint.
// - Temporaries: M, Mdag, Meooe, MeooeDag, Mdir and the derivatives create one
//   field on their first field's layout; the sweeps and the inverse none.
#include "qcd/action/fermion/CayleyFermion5D.h"

#include <cmath>

#include "Assert.h"
#include "lattice/Lattice_conformable.h"
#include "lattice/Lattice_reduction.h"
#include "qcd/action/fermion/SliceAxpby.h"
#include "qcd/action/fermion/WilsonKernelsGparity.h"

namespace Tessel {
namespace QCD {

namespace {

// Which projector each call of a sweep applies to the neighbour.
enum class SweepOrder {
  MinusFirst, // s+1 through P-, s-1 through P+ (the operator's pattern)
  PlusFirst   // s+1 through P+, s-1 through P- (its transpose)
};

// chi[s] = a(s) x[s] + up(s) P psi[s+1], then chi[s] += down(s) P' psi[s-1],
// for s = 0..L in order, with psi[L+1] = psi[0] and psi[-1] = psi[L] (the
// coefficient functions supply the wrapped values).
template <SweepOrder order, class Field, class A, class Up, class Down>
void Sweep(int Ls, Field &chi, const Field &x, const Field &psi, A a, Up up, Down down) {
  const int L = Ls - 1;
  for (int s = 0; s <= L; s++) {
    const int next = (s == L) ? 0 : s + 1;
    const int prev = (s == 0) ? L : s - 1;
    if (order == SweepOrder::MinusFirst) {
      axpby_ssp_pminus(chi, a(s), x, up(s), psi, s, next);
      axpby_ssp_pplus(chi, 1.0, chi, down(s), psi, s, prev);
    } else {
      axpby_ssp_pplus(chi, a(s), x, up(s), psi, s, next);
      axpby_ssp_pminus(chi, 1.0, chi, down(s), psi, s, prev);
    }
  }
}

// chi = the LDU inverse applied to psi, in place in chi. With P the first
// projector of order (P+ for PlusFirst) and P' the other: forward
// substitution through P with `lower`, the last-row correction through P'
// with `lowerLast`, the diagonal with the last-column step through P with
// `upperLast` (slice L used before its own division), then backward
// substitution through P' with `upper`. The inverse takes the factors in
// their own roles with PlusFirst; its adjoint takes them transposed with
// MinusFirst.
template <SweepOrder order, class Field>
void LduSolve(int Ls, Field &chi, const Field &psi, const std::vector<double> &lower,
              const std::vector<double> &lowerLast, const std::vector<double> &upperLast,
              const std::vector<double> &upper, const std::vector<double> &diag) {
  constexpr bool plus = order == SweepOrder::PlusFirst;
  auto first = [](Field &z, double a, const Field &x, double b, const Field &y, int s, int sp) {
    if (plus)
      axpby_ssp_pplus(z, a, x, b, y, s, sp);
    else
      axpby_ssp_pminus(z, a, x, b, y, s, sp);
  };
  auto second = [](Field &z, double a, const Field &x, double b, const Field &y, int s, int sp) {
    if (plus)
      axpby_ssp_pminus(z, a, x, b, y, s, sp);
    else
      axpby_ssp_pplus(z, a, x, b, y, s, sp);
  };
  const int L = Ls - 1;
  axpby_ssp(chi, 1.0, psi, 0.0, psi, 0, 0);
  for (int s = 1; s <= L; s++) first(chi, 1.0, psi, -lower[s - 1], chi, s, s - 1);
  for (int s = 0; s < L; s++) second(chi, 1.0, chi, -lowerLast[s], chi, L, s);
  for (int s = 0; s < L; s++) first(chi, 1.0 / diag[s], chi, (-upperLast[s]) / diag[L], chi, s, L);
  axpby_ssp(chi, 1.0 / diag[L], chi, 0.0, chi, L, L);
  for (int s = L - 1; s >= 0; s--) second(chi, 1.0, chi, -upper[s], chi, s, s + 1);
}

// chi = 1 chi + 1 psi, each coefficient the complex number (1, 0).
template <class Field> void AddSource(Field &chi, const Field &psi) {
  typedef typename Field::vector_object::scalar_type Scalar;
  typedef typename Scalar::value_type Real;
  conformable(chi, psi);
  const Scalar one(Real(1), Real(0));
  chi = one * chi + one * psi;
}

// The derivative of a hopping block after the fifth-dimension part: that part
// is applied to B for dag 0 and to A otherwise, then the hopping derivative
// deriv of op (a virtual member, called as such) with dag (0 on the first
// branch).
template <class Op, class GaugeField, class Field, class Deriv>
void DerivAfter5D(Op &op, GaugeField &mat, const Field &A, const Field &B, int dag, Deriv deriv) {
  Field temp(B._tessel);
  if (dag == 0) {
    op.Meooe5D(B, temp);
    (op.*deriv)(mat, A, temp, 0);
  } else {
    op.Meooe5D(A, temp);
    (op.*deriv)(mat, temp, B, dag);
  }
}

bool AllFinite(const std::vector<double> &v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

} // namespace

////////////////////////////////////////////////////////////////////////////
// Construction and coefficients
////////////////////////////////////////////////////////////////////////////

template <class Impl>
CayleyFermion5D<Impl>::CayleyFermion5D(const GaugeField &_Umu, TesselCartesian &FiveDimTessel,
                                       TesselRedBlackCartesian &FiveDimRedBlackTessel,
                                       TesselCartesian &FourDimTessel,
                                       TesselRedBlackCartesian &FourDimRedBlackTessel, RealD _mass,
                                       RealD _M5, const ImplParams &p)
    : WilsonFermion5D<Impl>(_Umu, FiveDimTessel, FiveDimRedBlackTessel, FourDimTessel,
                            FourDimRedBlackTessel, _M5, p),
      mass(_mass) {
  // Every sweep reads slice 1 and coefficient 1.
  tessel_assert(this->Ls >= 2);
}

template <class Impl>
void CayleyFermion5D<Impl>::SetCoefficientsZolotarev(double scale, Approx::zolotarev_data *zdata,
                                                     double b, double c) {
  // One weight per slice.
  tessel_assert(zdata->n >= this->Ls);
  ComputeCayleyCoefficients(scale, zdata->weights, b, c);
  ComputeLduFactors();
  CheckCoefficientsFinite();
}

template <class Impl>
void CayleyFermion5D<Impl>::SetCoefficientsTanh(Approx::zolotarev_data *zdata, double b, double c) {
  SetCoefficientsZolotarev(1.0, zdata, b, c);
}

template <class Impl>
void CayleyFermion5D<Impl>::ComputeCayleyCoefficients(double scale, const double *weights, double b,
                                                      double c) {
  const int Ls = this->Ls;
  aCoef.resize(Ls);
  sliceWeight.resize(Ls);
  bCoef.resize(Ls);
  cCoef.resize(Ls);
  for (int i = 0; i < Ls; i++) {
    aCoef[i] = 1.0;
    sliceWeight[i] = scale * weights[i];
    bCoef[i] = ((b - c) + (b + c) / sliceWeight[i]) * 0.5;
    cCoef[i] = ((b + c) / sliceWeight[i] - (b - c)) * 0.5;
  }

  diagB.resize(Ls);
  diagC.resize(Ls);
  hopB.resize(Ls);
  hopC.resize(Ls);
  const double d = 4.0 - this->M5;
  for (int i = 0; i < Ls; i++) {
    diagB[i] = (d * bCoef[i] + 1.0) * aCoef[i];
    diagC[i] = (1.0 - d * cCoef[i]) * aCoef[i];
    hopB[i] = aCoef[i] * bCoef[i];
    hopC[i] = -(aCoef[i] * cCoef[i]);
  }

  diagA = diagC;
  hopA = hopC;
}

template <class Impl> void CayleyFermion5D<Impl>::ComputeLduFactors() {
  const int Ls = this->Ls;
  const int L = Ls - 1;
  luDiag.resize(Ls);
  luLower.resize(Ls);
  luLowerLast.resize(Ls);
  luUpper.resize(Ls);
  luUpperLast.resize(Ls);
  for (int k = 0; k <= L; k++) {
    luDiag[k] = diagB[k];
    if (k < L) {
      luLower[k] = -diagC[k + 1] / diagB[k];

      double lower = (mass * diagC[L]) / diagB[0];
      for (int j = 0; j < k; j++) lower = lower * (diagA[j] / diagB[j + 1]);
      luLowerLast[k] = lower;

      luUpper[k] = -diagA[k] / diagB[k];

      double upper = mass;
      for (int j = 1; j <= k; j++) upper = upper * (diagC[j] / diagB[j]);
      upper = upper * (diagA[0] / diagB[0]);
      luUpperLast[k] = upper;
    } else {
      luLower[k] = 0.0;
      luLowerLast[k] = 0.0;
      luUpper[k] = 0.0;
      luUpperLast[k] = 0.0;
    }
  }

  double g = mass * diagC[L];
  for (int j = 0; j < L; j++) g = g * (diagC[j] / diagB[j]);
  luDiag[L] = g + luDiag[L];
}

// A zero slice weight or diagonal entry (M5 = 5 for the domain-wall weights)
// would make every later result silently NaN.
template <class Impl> void CayleyFermion5D<Impl>::CheckCoefficientsFinite() const {
  const std::vector<double> *arrays[] = {
      &sliceWeight, &bCoef, &cCoef,   &aCoef,       &diagB,   &diagC,       &diagA, &hopB,
      &hopC,        &hopA,  &luLower, &luLowerLast, &luUpper, &luUpperLast, &luDiag};
  bool finite = true;
  for (const std::vector<double> *a : arrays) finite = finite && AllFinite(*a);
  tessel_assert(finite);
}

////////////////////////////////////////////////////////////////////////////
// Fifth-dimension parts and site-diagonal block
////////////////////////////////////////////////////////////////////////////

template <class Impl>
void CayleyFermion5D<Impl>::Meooe5D(const FermionField &psi, FermionField &chi) {
  tessel_assert(&psi != &chi);
  const int L = this->Ls - 1;
  Sweep<SweepOrder::MinusFirst>(
      this->Ls, chi, psi, psi, [&](int s) { return bCoef[s]; },
      [&](int s) { return s == L ? -(mass * cCoef[L]) : cCoef[s]; },
      [&](int s) { return s == 0 ? -(mass * cCoef[0]) : cCoef[s]; });
}

template <class Impl>
void CayleyFermion5D<Impl>::MeooeDag5D(const FermionField &psi, FermionField &chi) {
  tessel_assert(&psi != &chi);
  const int L = this->Ls - 1;
  Sweep<SweepOrder::PlusFirst>(
      this->Ls, chi, psi, psi, [&](int s) { return bCoef[s]; },
      [&](int s) { return s == L ? -(mass * cCoef[0]) : cCoef[s + 1]; },
      [&](int s) { return s == 0 ? -(mass * cCoef[L]) : cCoef[s - 1]; });
}

template <class Impl>
void CayleyFermion5D<Impl>::Mooee(const FermionField &psi, FermionField &chi) {
  tessel_assert(&psi != &chi);
  const int L = this->Ls - 1;
  Sweep<SweepOrder::MinusFirst>(
      this->Ls, chi, psi, psi, [&](int s) { return diagB[s]; },
      [&](int s) { return s == L ? mass * diagC[L] : -diagC[s]; },
      [&](int s) { return s == 0 ? mass * diagC[0] : -diagC[s]; });
}

template <class Impl>
void CayleyFermion5D<Impl>::MooeeDag(const FermionField &psi, FermionField &chi) {
  tessel_assert(&psi != &chi);
  const int L = this->Ls - 1;
  Sweep<SweepOrder::PlusFirst>(
      this->Ls, chi, psi, psi, [&](int s) { return diagB[s]; },
      [&](int s) { return s == L ? mass * diagC[0] : -diagC[s + 1]; },
      [&](int s) { return s == 0 ? mass * diagC[L] : -diagC[s - 1]; });
}

////////////////////////////////////////////////////////////////////////////
// Full operator and its adjoint
////////////////////////////////////////////////////////////////////////////

template <class Impl> RealD CayleyFermion5D<Impl>::M(const FermionField &psi, FermionField &chi) {
  tessel_assert(&psi != &chi);
  const int L = this->Ls - 1;
  FermionField temp(psi._tessel);
  Meooe5D(psi, temp);
  this->DW(temp, chi, DaggerNo);
  AddSource(chi, psi);
  Sweep<SweepOrder::MinusFirst>(
      this->Ls, chi, chi, psi, [](int) { return 1.0; }, [&](int s) { return s == L ? mass : -1.0; },
      [&](int s) { return s == 0 ? mass : -1.0; });
  return innerProduct(chi, chi).real();
}

template <class Impl>
RealD CayleyFermion5D<Impl>::Mdag(const FermionField &psi, FermionField &chi) {
  tessel_assert(&psi != &chi);
  const int L = this->Ls - 1;
  FermionField temp(psi._tessel);
  this->DW(psi, temp, DaggerYes);
  MeooeDag5D(temp, chi);
  Sweep<SweepOrder::PlusFirst>(
      this->Ls, chi, chi, psi, [](int) { return 1.0; }, [&](int s) { return s == L ? mass : -1.0; },
      [&](int s) { return s == 0 ? mass : -1.0; });
  AddSource(chi, psi);
  return innerProduct(chi, chi).real();
}

////////////////////////////////////////////////////////////////////////////
// Off-diagonal blocks, one direction, derivatives
////////////////////////////////////////////////////////////////////////////

template <class Impl>
void CayleyFermion5D<Impl>::Meooe(const FermionField &psi, FermionField &chi) {
  tessel_assert(&psi != &chi);
  FermionField temp(psi._tessel);
  Meooe5D(psi, temp);
  if (psi.checkerboard == Odd)
    this->DhopEO(temp, chi, DaggerNo);
  else
    this->DhopOE(temp, chi, DaggerNo);
}

template <class Impl>
void CayleyFermion5D<Impl>::MeooeDag(const FermionField &psi, FermionField &chi) {
  tessel_assert(&psi != &chi);
  FermionField temp(psi._tessel);
  if (psi.checkerboard == Odd)
    this->DhopEO(psi, temp, DaggerYes);
  else
    this->DhopOE(psi, temp, DaggerYes);
  MeooeDag5D(temp, chi);
}

template <class Impl>
void CayleyFermion5D<Impl>::Mdir(const FermionField &psi, FermionField &chi, int dir, int disp) {
  const int L = this->Ls - 1;
  FermionField temp(psi._tessel);
  // Meooe5D(psi) from the hopping coefficients (hopB = bCoef, hopC = -cCoef).
  Sweep<SweepOrder::MinusFirst>(
      this->Ls, temp, psi, psi, [&](int s) { return hopB[s]; },
      [&](int s) { return s == L ? mass * hopC[L] : -hopC[s]; },
      [&](int s) { return s == 0 ? mass * hopC[0] : -hopC[s]; });
  this->DhopDir(temp, chi, dir, disp);
}

template <class Impl>
void CayleyFermion5D<Impl>::MDeriv(GaugeField &mat, const FermionField &A, const FermionField &B,
                                   int dag) {
  DerivAfter5D(*this, mat, A, B, dag, &WilsonFermion5D<Impl>::DhopDeriv);
}

template <class Impl>
void CayleyFermion5D<Impl>::MoeDeriv(GaugeField &mat, const FermionField &A, const FermionField &B,
                                     int dag) {
  DerivAfter5D(*this, mat, A, B, dag, &WilsonFermion5D<Impl>::DhopDerivOE);
}

template <class Impl>
void CayleyFermion5D<Impl>::MeoDeriv(GaugeField &mat, const FermionField &A, const FermionField &B,
                                     int dag) {
  DerivAfter5D(*this, mat, A, B, dag, &WilsonFermion5D<Impl>::DhopDerivEO);
}

////////////////////////////////////////////////////////////////////////////
// LDU inverse of the site-diagonal block
////////////////////////////////////////////////////////////////////////////

template <class Impl>
void CayleyFermion5D<Impl>::MooeeInv(const FermionField &psi, FermionField &chi) {
  tessel_assert(&psi != &chi);
  LduSolve<SweepOrder::PlusFirst>(this->Ls, chi, psi, luLower, luLowerLast, luUpperLast, luUpper,
                                  luDiag);
}

template <class Impl>
void CayleyFermion5D<Impl>::MooeeInvDag(const FermionField &psi, FermionField &chi) {
  tessel_assert(&psi != &chi);
  LduSolve<SweepOrder::MinusFirst>(this->Ls, chi, psi, luUpper, luUpperLast, luLowerLast, luLower,
                                   luDiag);
}

template class CayleyFermion5D<WilsonImpl<vComplexF, 3>>;
template class CayleyFermion5D<WilsonImpl<vComplexD, 3>>;
template class CayleyFermion5D<GparityWilsonImpl<vComplexF, 3>>;
template class CayleyFermion5D<GparityWilsonImpl<vComplexD, 3>>;

} // namespace QCD
} // namespace Tessel
