// WilsonKernelsTesting.h - helpers of the hopping-kernel tests.
//
//   KernelHarness<Impl>       a concrete WilsonKernels<Impl>: the operator
//                             interface's abstract operations are stubs that
//                             the tests never call.
//   KernelSwitches            sets AsmOpt and HandOpt for one scope, restores
//                             both at its end.
//   fillRandom(field, seed)   every real number of every site uniform in [-1, 1).
//   fillNaN(field)            every real number a quiet NaN.
//   sameBits(a, b)            two site objects (or two fields) bit for bit.
//   isAllNaN(site)            every real number of a site object is a NaN.
//   wordsOf(site)             the site object as an array of real numbers.
//   reorderTolerance<obj>()   bound of |a - b|^2 / |b|^2 for two kernels that
//                             sum the same legs in different orders: 1e-24
//                             (double), 1e-10 (single).
//   addSquares(a, b, diff, norm)
//                             adds |a - b|^2 and |b|^2 over the real numbers
//                             of two site objects, in double precision.
//   cycleLegKinds(st, osites) rewrites the entries of a stencil over osites
//                             sites so that the leg kinds cycle over sites and
//                             points: local, local permuted, halo, halo with a
//                             (meaningless) permute flag; numbers the halo
//                             entries in order and returns their count.
//   fillRandomHalo(buf, n, seed)
//                             n halo entries, every real number uniform in
//                             [-1, 1).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "qcd/action/fermion/WilsonKernels.h"

namespace Tessel {
namespace QCD {
namespace Testing {

template <class Impl> class KernelHarness : public WilsonKernels<Impl> {
public:
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::GaugeField GaugeField;

  explicit KernelHarness(const typename Impl::ImplParams &p = typename Impl::ImplParams())
      : WilsonKernels<Impl>(p) {}

  RealD M(const FermionField &, FermionField &) override { return 0; }
  RealD Mdag(const FermionField &, FermionField &) override { return 0; }
  void Mdir(const FermionField &, FermionField &, int, int) override {}
  void Meooe(const FermionField &, FermionField &) override {}
  void Mooee(const FermionField &, FermionField &) override {}
  void MooeeInv(const FermionField &, FermionField &) override {}
  void MeooeDag(const FermionField &, FermionField &) override {}
  void MooeeDag(const FermionField &, FermionField &) override {}
  void MooeeInvDag(const FermionField &, FermionField &) override {}
  TesselBase *FermionTessel() override { return nullptr; }
  TesselBase *FermionRedBlackTessel() override { return nullptr; }
  TesselBase *GaugeTessel() override { return nullptr; }
  TesselBase *GaugeRedBlackTessel() override { return nullptr; }
  void Dhop(const FermionField &, FermionField &, int) override {}
  void DhopOE(const FermionField &, FermionField &, int) override {}
  void DhopEO(const FermionField &, FermionField &, int) override {}
  void DhopDir(const FermionField &, FermionField &, int, int) override {}
  void DhopDeriv(GaugeField &, const FermionField &, const FermionField &, int) override {}
  void DhopDerivEO(GaugeField &, const FermionField &, const FermionField &, int) override {}
  void DhopDerivOE(GaugeField &, const FermionField &, const FermionField &, int) override {}
  void ImportGauge(const GaugeField &) override {}
};

class KernelSwitches {
public:
  KernelSwitches(int asmOpt, int handOpt)
      : asm_(WilsonKernelsStatic::AsmOpt), hand_(WilsonKernelsStatic::HandOpt) {
    WilsonKernelsStatic::AsmOpt = asmOpt;
    WilsonKernelsStatic::HandOpt = handOpt;
  }
  ~KernelSwitches() {
    WilsonKernelsStatic::AsmOpt = asm_;
    WilsonKernelsStatic::HandOpt = hand_;
  }

private:
  int asm_, hand_;
};

// Real numbers of one site object (or one word).
template <class obj> using RealOf = typename TesselTypeMapper<obj>::scalar_type::value_type;
template <class obj> constexpr int realsOf() { return sizeof(obj) / sizeof(RealOf<obj>); }
template <class obj> RealOf<obj> *wordsOf(obj &o) { return reinterpret_cast<RealOf<obj> *>(&o); }
template <class obj> const RealOf<obj> *wordsOf(const obj &o) {
  return reinterpret_cast<const RealOf<obj> *>(&o);
}

template <class obj> void fillRandom(obj &o, std::mt19937_64 &rng) {
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  RealOf<obj> *w = wordsOf(o);
  for (int i = 0; i < realsOf<obj>(); i++) w[i] = static_cast<RealOf<obj>>(dist(rng));
}

template <class vobj> void fillRandom(Lattice<vobj> &f, uint64_t seed) {
  std::mt19937_64 rng(seed);
  for (auto &site : f._odata) fillRandom(site, rng);
}

template <class vobj> void fillNaN(Lattice<vobj> &f) {
  for (auto &site : f._odata) {
    RealOf<vobj> *w = wordsOf(site);
    for (int i = 0; i < realsOf<vobj>(); i++) w[i] = std::numeric_limits<RealOf<vobj>>::quiet_NaN();
  }
}

template <class obj> bool sameBits(const obj &a, const obj &b) {
  return std::memcmp(&a, &b, sizeof(obj)) == 0;
}

template <class obj> constexpr double reorderTolerance() {
  return sizeof(RealOf<obj>) == 8 ? 1e-24 : 1e-10;
}

template <class obj> void addSquares(const obj &a, const obj &b, double &diff, double &norm) {
  const RealOf<obj> *x = wordsOf(a), *y = wordsOf(b);
  for (int i = 0; i < realsOf<obj>(); i++) {
    diff += (double(x[i]) - double(y[i])) * (double(x[i]) - double(y[i]));
    norm += double(y[i]) * double(y[i]);
  }
}

template <class Stencil> int cycleLegKinds(Stencil &st, int osites) {
  int halo = 0;
  for (int s = 0; s < osites; s++)
    for (int p = 0; p < 8; p++) {
      StencilEntry &SE = st._neighbours[p + 8 * s];
      const int kind = (3 * s + p) % 4;
      SE._nbr_permute = (kind == 1 || kind == 3);
      if (kind >= 2) {
        SE._nbr_is_local = 0;
        SE._nbr_offset = halo++;
      }
    }
  st.SummariseSlices();
  return halo;
}

template <class HaloBuffer> void fillRandomHalo(HaloBuffer &buf, int n, uint64_t seed) {
  buf.resize(n);
  std::mt19937_64 rng(seed);
  for (auto &h : buf) fillRandom(h, rng);
}

template <class obj> bool isAllNaN(const obj &o) {
  const RealOf<obj> *w = wordsOf(o);
  for (int i = 0; i < realsOf<obj>(); i++)
    if (!std::isnan(w[i])) return false;
  return true;
}

} // namespace Testing
} // namespace QCD
} // namespace Tessel
