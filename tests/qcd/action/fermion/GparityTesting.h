// GparityTesting.h - helpers of the two-flavour policy's tests.
//
// Provides (namespace TesselTest):
//   GparityD, GparityF       GparityWilsonImpl over vComplexD and vComplexF.
//   OneFlavour<Impl>         the single-flavour policy of the same precision.
//   GparityPrecision<Impl>   squared: bound of |a-b|^2/|b|^2 for fields equal
//                            up to rounding; linear: of two numbers.
//   TwistParams(twisted)     a parameter record with twisted_dirs = twisted.
//   FlavourOf(two, f)        flavour f of a two-flavour spinor field as a
//                            single-flavour field (same layout, checkerboard).
//   SetFlavour(two, f, one)  flavour f of two = one, site by site.
//   GparityReference         the two-flavour hopping term computed in plain
//       double-precision complex arithmetic, site by site from global
//       coordinates, with the boundary written out directly (not through any
//       doubled links): flavour 0 sees U, flavour 1 conj U; a forward step
//       across the boundary of a twisted direction reads the other flavour,
//       and flavour 1's link of the last plane carries a minus sign; a
//       backward step uses the adjoint of the forward link of the flavour it
//       reads. Gamma matrices in the chiral basis of the library.
//     GparityReference(U, twisted, Ls)  U a gauge field on a full 4D layout.
//     Leg(in, mu, disp, dag)   -1/2 (1 -+ G_mu) W psi(x + mu) (disp +1) or
//                              -1/2 (1 +- G_mu) W' psi(x - mu) (disp -1),
//                              upper signs for dag 0, on every site of in's
//                              full 5D layout; returned as a field.
//     Dhop(in, dag)            the sum of the eight legs.
//     Force(A, B, dag)         per direction mu and 4D site x: the sum over
//                              slices of flavour 0 of Leg_mu(B) (x) conj A plus
//                              the conjugate of the same for flavour 1 (spins
//                              traced), Leg_mu the forward leg with dag.
#pragma once

#include <array>
#include <complex>
#include <vector>

#include "lattice/Lattice_base.h"
#include "lattice/Lattice_peekpoke.h"
#include "qcd/action/fermion/FermionOperatorImpl.h"
#include "qcd/action/fermion/GparityWilsonImpl.h"

namespace TesselTest {

typedef Tessel::QCD::GparityWilsonImpl<Tessel::vComplexD, 3> GparityD;
typedef Tessel::QCD::GparityWilsonImpl<Tessel::vComplexF, 3> GparityF;

template <class Impl> struct OneFlavour {
  typedef Tessel::QCD::WilsonImpl<typename Impl::Simd, 3> type;
};

template <class Impl> struct GparityPrecision;
template <> struct GparityPrecision<GparityD> {
  static constexpr double squared = 1e-28;
  static constexpr double linear = 1e-12;
};
template <> struct GparityPrecision<GparityF> {
  static constexpr double squared = 1e-11;
  static constexpr double linear = 2e-5;
};

inline Tessel::QCD::GparityWilsonImplParams TwistParams(const std::vector<int> &twisted) {
  Tessel::QCD::GparityWilsonImplParams p;
  p.twisted_dirs = twisted;
  return p;
}

template <class vtype>
Tessel::Lattice<Tessel::QCD::iSiteSpinor<vtype>>
FlavourOf(const Tessel::Lattice<Tessel::QCD::iGparitySiteSpinor<vtype>> &two, int f) {
  Tessel::Lattice<Tessel::QCD::iSiteSpinor<vtype>> one(two._tessel);
  one.checkerboard = two.checkerboard;
  for (std::size_t o = 0; o < two._odata.size(); o++)
    one._odata[o]._internal = two._odata[o]._internal[f];
  return one;
}

template <class vtype>
void SetFlavour(Tessel::Lattice<Tessel::QCD::iGparitySiteSpinor<vtype>> &two, int f,
                const Tessel::Lattice<Tessel::QCD::iSiteSpinor<vtype>> &one) {
  for (std::size_t o = 0; o < two._odata.size(); o++)
    two._odata[o]._internal[f] = one._odata[o]._internal;
}

class GparityReference {
public:
  typedef std::complex<double> C;
  struct Mat {
    C m[3][3];
  };
  struct Spinor {
    C v[4][3];
  };

  template <class GaugeField>
  GparityReference(const GaugeField &U, const std::vector<int> &twisted, int Ls)
      : _latt(U._tessel->_fdimensions), _Ls(Ls), _twisted(4, 0) {
    for (int mu = 0; mu < 4 && mu < (int)twisted.size(); mu++) _twisted[mu] = twisted[mu] != 0;
    _vol4 = _latt[0] * _latt[1] * _latt[2] * _latt[3];
    _links.resize(_vol4);
    typename GaugeField::vector_object::scalar_object site;
    for (int x = 0; x < _vol4; x++) {
      std::vector<int> c = Coor4(x);
      Tessel::peekLocalSite(site, U, c);
      for (int mu = 0; mu < 4; mu++)
        for (int i = 0; i < 3; i++)
          for (int j = 0; j < 3; j++) {
            const auto &w = site._internal[mu]._internal._internal[i][j];
            _links[x][mu].m[i][j] = C(w.real(), w.imag());
          }
    }
  }

  template <class FermionField>
  FermionField Leg(const FermionField &in, int mu, int disp, int dag) const {
    std::vector<Spinor> psi = Load(in);
    std::vector<Spinor> out(psi.size());
    ForSites(
        [&](int x, int s, int f) { out[Index(x, s, f)] = LegAt(psi, x, s, f, mu, disp, dag); });
    return Store(in, out);
  }

  template <class FermionField> FermionField Dhop(const FermionField &in, int dag) const {
    std::vector<Spinor> psi = Load(in);
    std::vector<Spinor> out(psi.size());
    ForSites([&](int x, int s, int f) {
      Spinor r{};
      for (int mu = 0; mu < 4; mu++)
        for (int disp : {1, -1}) Add(r, LegAt(psi, x, s, f, mu, disp, dag));
      out[Index(x, s, f)] = r;
    });
    return Store(in, out);
  }

  template <class GaugeField, class FermionField>
  GaugeField Force(const GaugeField &proto, const FermionField &A, const FermionField &B,
                   int dag) const {
    std::vector<Spinor> a = Load(A), b = Load(B);
    GaugeField F(proto._tessel);
    typename GaugeField::vector_object::scalar_object site;
    for (int x = 0; x < _vol4; x++) {
      for (int mu = 0; mu < 4; mu++) {
        Mat T{};
        for (int s = 0; s < _Ls; s++)
          for (int f = 0; f < 2; f++) {
            const Spinor h = LegAt(b, x, s, f, mu, +1, dag);
            const Spinor &r = a[Index(x, s, f)];
            for (int i = 0; i < 3; i++)
              for (int j = 0; j < 3; j++) {
                C c = 0;
                for (int sp = 0; sp < 4; sp++) c += h.v[sp][i] * std::conj(r.v[sp][j]);
                T.m[i][j] += f == 0 ? c : std::conj(c);
              }
          }
        for (int i = 0; i < 3; i++)
          for (int j = 0; j < 3; j++) Put(site._internal[mu]._internal._internal[i][j], T.m[i][j]);
      }
      std::vector<int> c = Coor4(x);
      Tessel::pokeLocalSite(site, F, c);
    }
    return F;
  }

private:
  std::vector<int> _latt;
  int _Ls;
  std::vector<int> _twisted;
  int _vol4;
  std::vector<std::array<Mat, 4>> _links;

  std::vector<int> Coor4(int x) const {
    std::vector<int> c(4);
    for (int d = 0; d < 4; d++) {
      c[d] = x % _latt[d];
      x /= _latt[d];
    }
    return c;
  }
  int Site4(const std::vector<int> &c) const {
    return c[0] + _latt[0] * (c[1] + _latt[1] * (c[2] + _latt[2] * c[3]));
  }
  int Index(int x, int s, int f) const { return f + 2 * (s + _Ls * x); }

  template <class Fn> void ForSites(Fn fn) const {
    for (int x = 0; x < _vol4; x++)
      for (int s = 0; s < _Ls; s++)
        for (int f = 0; f < 2; f++) fn(x, s, f);
  }

  template <class R> static void Put(std::complex<R> &w, C v) {
    w = std::complex<R>(R(v.real()), R(v.imag()));
  }

  template <class FermionField> std::vector<Spinor> Load(const FermionField &in) const {
    std::vector<Spinor> psi(2 * _Ls * _vol4);
    typename FermionField::vector_object::scalar_object site;
    for (int x = 0; x < _vol4; x++) {
      const std::vector<int> c4 = Coor4(x);
      for (int s = 0; s < _Ls; s++) {
        std::vector<int> c{s, c4[0], c4[1], c4[2], c4[3]};
        Tessel::peekLocalSite(site, in, c);
        for (int f = 0; f < 2; f++)
          for (int sp = 0; sp < 4; sp++)
            for (int col = 0; col < 3; col++) {
              const auto &w = site._internal[f]._internal[sp]._internal[col];
              psi[Index(x, s, f)].v[sp][col] = C(w.real(), w.imag());
            }
      }
    }
    return psi;
  }

  template <class FermionField>
  FermionField Store(const FermionField &proto, const std::vector<Spinor> &out) const {
    FermionField r(proto._tessel);
    typename FermionField::vector_object::scalar_object site;
    for (int x = 0; x < _vol4; x++) {
      const std::vector<int> c4 = Coor4(x);
      for (int s = 0; s < _Ls; s++) {
        for (int f = 0; f < 2; f++)
          for (int sp = 0; sp < 4; sp++)
            for (int col = 0; col < 3; col++)
              Put(site._internal[f]._internal[sp]._internal[col], out[Index(x, s, f)].v[sp][col]);
        std::vector<int> c{s, c4[0], c4[1], c4[2], c4[3]};
        Tessel::pokeLocalSite(site, r, c);
      }
    }
    return r;
  }

  // The forward link of flavour f at x in direction mu, with the boundary
  // sign of flavour 1 on the last plane of a twisted direction.
  Mat Forward(int x, int mu, int f) const {
    Mat W = _links[x][mu];
    if (f == 1) {
      const bool last = _twisted[mu] && Coor4(x)[mu] == _latt[mu] - 1;
      for (auto &row : W.m)
        for (auto &w : row) w = last ? -std::conj(w) : std::conj(w);
    }
    return W;
  }

  // Gamma_mu p in the chiral basis: component a = coef * p[partner].
  static Spinor Gamma(int mu, const Spinor &p) {
    static const int partner[4][4] = {{3, 2, 1, 0}, {3, 2, 1, 0}, {2, 3, 0, 1}, {2, 3, 0, 1}};
    const C i(0, 1);
    const C coef[4][4] = {{i, i, -i, -i}, {-1, 1, 1, -1}, {i, -i, -i, i}, {1, 1, 1, 1}};
    Spinor r;
    for (int a = 0; a < 4; a++)
      for (int c = 0; c < 3; c++) r.v[a][c] = coef[mu][a] * p.v[partner[mu][a]][c];
    return r;
  }

  static void Add(Spinor &r, const Spinor &x) {
    for (int a = 0; a < 4; a++)
      for (int c = 0; c < 3; c++) r.v[a][c] += x.v[a][c];
  }

  // -1/2 (1 - sign G_mu) W psi, W applied to every spin.
  static Spinor Project(const Mat &W, bool adjointLink, const Spinor &psi, int mu, double sign) {
    Spinor u{};
    for (int a = 0; a < 4; a++)
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
          u.v[a][i] += (adjointLink ? std::conj(W.m[j][i]) : W.m[i][j]) * psi.v[a][j];
    const Spinor g = Gamma(mu, u);
    Spinor r;
    for (int a = 0; a < 4; a++)
      for (int c = 0; c < 3; c++) r.v[a][c] = -0.5 * (u.v[a][c] - sign * g.v[a][c]);
    return r;
  }

  Spinor LegAt(const std::vector<Spinor> &psi, int x, int s, int f, int mu, int disp,
               int dag) const {
    std::vector<int> c = Coor4(x);
    const double sign = dag ? -1.0 : 1.0;
    if (disp == 1) {
      const bool wraps = c[mu] == _latt[mu] - 1;
      const int g = (wraps && _twisted[mu]) ? 1 - f : f;
      c[mu] = (c[mu] + 1) % _latt[mu];
      return Project(Forward(x, mu, f), false, psi[Index(Site4(c), s, g)], mu, sign);
    }
    const bool wraps = c[mu] == 0;
    const int g = (wraps && _twisted[mu]) ? 1 - f : f;
    c[mu] = (c[mu] + _latt[mu] - 1) % _latt[mu];
    const int y = Site4(c);
    return Project(Forward(y, mu, g), true, psi[Index(y, s, g)], mu, -sign);
  }
};

} // namespace TesselTest
