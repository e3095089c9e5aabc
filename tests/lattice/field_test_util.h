// field_test_util.h - helpers shared by the field tests: site types, layouts,
// raw access to a field's numbers, a scalar complex product with the library's
// rounding, and reproducible fills whose magnitudes spread widely (so that the
// order of additions shows in the last bits).
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "cartesian/Cartesian_full.h"
#include "cartesian/Cartesian_red_black.h"
#include "lattice/Lattice_base.h"

namespace fieldtest {

using namespace Tessel;

template <class V> using SpinorSite = iScalar<iVector<iVector<V, 3>, 4>>;
template <class V> using Spinor2Site = iVector<iVector<iVector<V, 3>, 4>, 2>;
template <class V> using ColourMatrixSite = iScalar<iScalar<iMatrix<V, 3>>>;
template <class V> using GaugeSite = iVector<iScalar<iMatrix<V, 3>>, 4>;

// The real type and lane count of a complex SIMD vector.
template <class V> struct VectorTraits;
template <> struct VectorTraits<vComplexD> {
  typedef double real;
  static constexpr int lanes = 2;
};
template <> struct VectorTraits<vComplexF> {
  typedef float real;
  static constexpr int lanes = 4;
};

// Layout arguments whose lane count suits the vector type: 4.4.4.4 split over
// the two highest dimensions as the vector needs.
template <class V> std::vector<int> simdLayout() {
  return VectorTraits<V>::lanes == 2 ? std::vector<int>{1, 1, 1, 2} : std::vector<int>{1, 1, 2, 2};
}
inline const std::vector<int> &extents4() {
  static const std::vector<int> e{4, 4, 4, 4};
  return e;
}
inline const std::vector<int> &procs4() {
  static const std::vector<int> p{1, 1, 1, 1};
  return p;
}

// A layout with no outer sites (the concrete layouts refuse such extents).
class EmptyLayout : public TesselBase {
public:
  EmptyLayout() : TesselBase(std::vector<int>{1}) {
    _ndimension = 1;
    _simd_layout = {1};
    _fdimensions = _cbdimensions = _pdimensions = _rdimensions = {0};
    _site_strides = _lane_strides = {1};
    _outer_volume = 0;
    _lane_volume = 1;
    _full_volume = _global_volume = 0;
  }
  int CheckerBoarded(int) const override { return 0; }
  int CheckerBoard(std::vector<int>) const override { return 0; }
  int CheckerBoardDestination(int, int, int) const override { return 0; }
  int CheckerBoardShift(int, int, int shift, int) const override { return shift; }
  int CheckerBoardShiftForCB(int, int, int shift, int) const override { return shift; }
};

// Complex words of a field over V: site o, word w, lane l.
template <class V, class vobj> struct Words {
  typedef typename VectorTraits<V>::real real;
  static constexpr int lanes = VectorTraits<V>::lanes;
  static constexpr int perSite = sizeof(vobj) / sizeof(V);
  real *base;
  explicit Words(Lattice<vobj> &f) : base(reinterpret_cast<real *>(f._odata.data())) {}
  explicit Words(const Lattice<vobj> &f)
      : base(reinterpret_cast<real *>(const_cast<vobj *>(f._odata.data()))) {}
  std::complex<real> get(int o, int w, int l) const {
    const real *p = base + 2 * ((std::size_t(o) * perSite + w) * lanes + l);
    return {p[0], p[1]};
  }
  void set(int o, int w, int l, std::complex<real> z) {
    real *p = base + 2 * ((std::size_t(o) * perSite + w) * lanes + l);
    p[0] = z.real();
    p[1] = z.imag();
  }
};

// Bit patterns, so that signed zeros and last bits count.
template <class R> auto bits(R x) {
  typedef std::conditional_t<sizeof(R) == 8, uint64_t, uint32_t> U;
  U u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
template <class R> bool sameBits(std::complex<R> a, std::complex<R> b) {
  return bits(a.real()) == bits(b.real()) && bits(a.imag()) == bits(b.imag());
}

// x * y with the library's rounding: the products of x's imaginary part first,
// then one fused operation with x's real part.
template <class R> std::complex<R> cmul(std::complex<R> x, std::complex<R> y) {
  R tre = x.imag() * y.imag();
  R tim = x.imag() * y.real();
  return {std::fma(x.real(), y.real(), -tre), std::fma(x.real(), y.imag(), tim)};
}
template <class R> std::complex<R> cadd(std::complex<R> a, std::complex<R> b) {
  return {a.real() + b.real(), a.imag() + b.imag()};
}

// Every number of the field drawn from +-[0.5, 1) times 2^k, k uniform in
// [-spread, spread].
template <class V, class vobj> void fillSpread(Lattice<vobj> &f, unsigned seed, int spread = 20) {
  typedef typename VectorTraits<V>::real real;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> mant(0.5, 1.0);
  std::uniform_int_distribution<int> expo(-spread, spread);
  std::bernoulli_distribution sign(0.5);
  real *p = reinterpret_cast<real *>(f._odata.data());
  const std::size_t n = f._odata.size() * sizeof(vobj) / sizeof(real);
  for (std::size_t i = 0; i < n; i++) {
    double v = std::ldexp(mant(gen), expo(gen));
    p[i] = real(sign(gen) ? -v : v);
  }
}

} // namespace fieldtest
