// Dirac.h - the gamma matrices and their product with spinors.
//
// Provides (namespace Tessel::QCD):
//   Gamma          record of two ints: spinCount (always 4) and selector (a
//                  Gamma::GammaId), built on the spot: Gamma(Gamma::GammaDirX).
//   Gamma::GammaId GammaOne (0), GammaDirX, GammaDirY, GammaDirZ, GammaDirT,
//                  GammaFive (5, = Gx Gy Gz Gt, diagonal), and their negatives
//                  GammaMinusOne (6) .. GammaMinusFive (11). Chiral basis:
//                    Gx p = ( i p3,  i p2, -i p1, -i p0)
//                    Gy p = (  -p3,    p2,    p1,   -p0)
//                    Gz p = ( i p2, -i p3, -i p0,  i p1)
//                    Gt p = (   p2,    p3,    p0,    p1)
//                    G5 p = (   p0,    p1,   -p2,   -p3)
//   Gamma * p      p an object with a spin index: on the spin level (an
//                  iVector of Ns colour vectors) every result spin is one
//                  input spin, moved, negated (0 - x), or multiplied by i or
//                  -i (mulByI, mulByMinusI): exact, colours never mix. Levels
//                  above the spin level (iScalar, a flavour iVector) map their
//                  elements. A selector outside 0..11 fails the check "0" at
//                  "../lib/qcd/spin/Dirac" line 516.
#pragma once

#include "qcd/QCD.h"

namespace Tessel {
namespace QCD {

class Gamma {
public:
  enum GammaId : int {
    GammaOne = 0,
    GammaDirX = 1,
    GammaDirY = 2,
    GammaDirZ = 3,
    GammaDirT = 4,
    GammaFive = 5,
    GammaMinusOne = 6,
    GammaMinusDirX = 7,
    GammaMinusDirY = 8,
    GammaMinusDirZ = 9,
    GammaMinusDirT = 10,
    GammaMinusFive = 11
  };

  int spinCount;
  GammaId selector;

  explicit Gamma(GammaId id) : spinCount(Ns), selector(id) {}
};

// Reports an unknown selector: the stored function text followed by the
// instance description of `pretty` (the compiler's function signature).
[[noreturn]] void gammaSelectorFailure(const char *pretty);

template <class vtype, int Ns>
inline typename std::enable_if<matchTesselTensorIndex<iVector<vtype, Ns>, SpinorIndex>::value,
                               iVector<vtype, Ns>>::type
operator*(const Gamma &G, const iVector<vtype, Ns> &arg) {
  static_assert(Ns == 4, "the gamma matrices act on four spins");
  iVector<vtype, Ns> ret;
  const vtype *p = arg._internal;
  vtype *r = ret._internal;
  switch (G.selector) {
  case Gamma::GammaOne:
    copyPlain(r[0], p[0]), copyPlain(r[1], p[1]), copyPlain(r[2], p[2]), copyPlain(r[3], p[3]);
    break;
  case Gamma::GammaDirX:
    copyPlain(r[0], mulByI(p[3])), copyPlain(r[1], mulByI(p[2]));
    copyPlain(r[2], mulByMinusI(p[1])), copyPlain(r[3], mulByMinusI(p[0]));
    break;
  case Gamma::GammaDirY:
    copyPlain(r[0], -p[3]), copyPlain(r[1], p[2]), copyPlain(r[2], p[1]), copyPlain(r[3], -p[0]);
    break;
  case Gamma::GammaDirZ:
    copyPlain(r[0], mulByI(p[2])), copyPlain(r[1], mulByMinusI(p[3]));
    copyPlain(r[2], mulByMinusI(p[0])), copyPlain(r[3], mulByI(p[1]));
    break;
  case Gamma::GammaDirT:
    copyPlain(r[0], p[2]), copyPlain(r[1], p[3]), copyPlain(r[2], p[0]), copyPlain(r[3], p[1]);
    break;
  case Gamma::GammaFive:
    copyPlain(r[0], p[0]), copyPlain(r[1], p[1]), copyPlain(r[2], -p[2]), copyPlain(r[3], -p[3]);
    break;
  case Gamma::GammaMinusOne:
    copyPlain(r[0], -p[0]), copyPlain(r[1], -p[1]), copyPlain(r[2], -p[2]), copyPlain(r[3], -p[3]);
    break;
  case Gamma::GammaMinusDirX:
    copyPlain(r[0], mulByMinusI(p[3])), copyPlain(r[1], mulByMinusI(p[2]));
    copyPlain(r[2], mulByI(p[1])), copyPlain(r[3], mulByI(p[0]));
    break;
  case Gamma::GammaMinusDirY:
    copyPlain(r[0], p[3]), copyPlain(r[1], -p[2]), copyPlain(r[2], -p[1]), copyPlain(r[3], p[0]);
    break;
  case Gamma::GammaMinusDirZ:
    copyPlain(r[0], mulByMinusI(p[2])), copyPlain(r[1], mulByI(p[3]));
    copyPlain(r[2], mulByI(p[0])), copyPlain(r[3], mulByMinusI(p[1]));
    break;
  case Gamma::GammaMinusDirT:
    copyPlain(r[0], -p[2]), copyPlain(r[1], -p[3]), copyPlain(r[2], -p[0]), copyPlain(r[3], -p[1]);
    break;
  case Gamma::GammaMinusFive:
    copyPlain(r[0], -p[0]), copyPlain(r[1], -p[1]), copyPlain(r[2], p[2]), copyPlain(r[3], p[3]);
    break;
  default:
    gammaSelectorFailure(__PRETTY_FUNCTION__);
  }
  return ret;
}

// Levels above the spin level: the product acts on every element.
template <class vtype>
inline auto operator*(const Gamma &G, const iScalar<vtype> &arg)
    -> iScalar<decltype(G * arg._internal)> {
  iScalar<decltype(G * arg._internal)> ret;
  copyPlain(ret._internal, G * arg._internal);
  return ret;
}

template <class vtype, int N>
inline auto operator*(const Gamma &G, const iVector<vtype, N> &arg) ->
    typename std::enable_if<!matchTesselTensorIndex<iVector<vtype, N>, SpinorIndex>::value,
                            iVector<decltype(G * arg._internal[0]), N>>::type {
  iVector<decltype(G * arg._internal[0]), N> ret;
  for (int i = 0; i < N; i++) copyPlain(ret._internal[i], G * arg._internal[i]);
  return ret;
}

} // namespace QCD
} // namespace Tessel
