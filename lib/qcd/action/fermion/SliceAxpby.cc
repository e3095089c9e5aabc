// SliceAxpby.cc - the fifth-dimension slice helpers (see SliceAxpby.h).
//
// How: one template body, axpbySlice, parametrised by which spin components of
// y survive the projection. It walks the first slices of the four-dimensional
// sites (outer sites 0, Ls, 2 Ls, ...), reads the two input sites whole, and
// stores a x + b (P y) word by word with streaming stores. A projected-away
// component is multiplied as a zero word, so the result, the sign of its
// zeros included, is a x + b (P y) evaluated as written. The coefficients
// are broadcast once as (coefficient, 0) of the field's precision and are the
// left factors of the complex products.
#include "qcd/action/fermion/SliceAxpby.h"

#include "lattice/Lattice_conformable.h"

namespace Tessel {
namespace QCD {

namespace {

enum class SpinKeep { All, Upper, Lower };

// The spin-colour blocks of a spinor site: one, or one per flavour.
template <class vobj> struct SpinorBlocks;

template <class vtype> struct SpinorBlocks<iSiteSpinor<vtype>> {
  typedef iVector<iVector<vtype, Nc>, Ns> Block;
  static constexpr int count = 1;
  static Block &block(iSiteSpinor<vtype> &site, int) { return site._internal; }
  static const Block &block(const iSiteSpinor<vtype> &site, int) { return site._internal; }
};

template <class vtype> struct SpinorBlocks<iGparitySiteSpinor<vtype>> {
  typedef iVector<iVector<vtype, Nc>, Ns> Block;
  static constexpr int count = Nflavour;
  static Block &block(iGparitySiteSpinor<vtype> &site, int f) { return site._internal[f]; }
  static const Block &block(const iGparitySiteSpinor<vtype> &site, int f) {
    return site._internal[f];
  }
};

// P+ keeps spins 0 and 1, P- keeps spins 2 and 3.
template <SpinKeep keep> constexpr bool keeps(int spin) {
  return keep == SpinKeep::All || (keep == SpinKeep::Upper ? spin < 2 : spin >= 2);
}

template <SpinKeep keep, class vobj>
void axpbySlice(Lattice<vobj> &z, double a, const Lattice<vobj> &x, double b,
                const Lattice<vobj> &y, int s, int sp) {
  typedef typename vobj::vector_type vector_type;
  typedef typename vobj::scalar_type scalar_type;
  typedef typename scalar_type::value_type Real;
  typedef SpinorBlocks<vobj> Blocks;

  z.checkerboard = x.checkerboard;
  conformable(x, y);
  conformable(x, z);

  vector_type ca, cb, zero;
  broadcastScalar(ca, scalar_type(Real(a), Real(0)));
  broadcastScalar(cb, scalar_type(Real(b), Real(0)));
  setZero(zero);

  const int step = x._tessel->_rdimensions[0];
  const int sites = x._tessel->oSites();
  for (int ss = 0; ss < sites; ss += step) {
    const vobj xs = x._odata[ss + s];
    const vobj ys = y._odata[ss + sp];
    vobj &zs = z._odata[ss + s];
    for (int f = 0; f < Blocks::count; f++) {
      const auto &xb = Blocks::block(xs, f);
      const auto &yb = Blocks::block(ys, f);
      auto &zb = Blocks::block(zs, f);
      for (int k = 0; k < Ns; k++) {
        for (int c = 0; c < Nc; c++) {
          const vector_type &yw = keeps<keep>(k) ? yb._internal[k]._internal[c] : zero;
          streamingStore(zb._internal[k]._internal[c], ca * xb._internal[k]._internal[c] + cb * yw);
        }
      }
    }
  }
}

} // namespace

template <class vobj>
void axpby_ssp(Lattice<vobj> &z, double a, const Lattice<vobj> &x, double b, const Lattice<vobj> &y,
               int s, int sp) {
  axpbySlice<SpinKeep::All>(z, a, x, b, y, s, sp);
}

template <class vobj>
void axpby_ssp_pplus(Lattice<vobj> &z, double a, const Lattice<vobj> &x, double b,
                     const Lattice<vobj> &y, int s, int sp) {
  axpbySlice<SpinKeep::Upper>(z, a, x, b, y, s, sp);
}

template <class vobj>
void axpby_ssp_pminus(Lattice<vobj> &z, double a, const Lattice<vobj> &x, double b,
                      const Lattice<vobj> &y, int s, int sp) {
  axpbySlice<SpinKeep::Lower>(z, a, x, b, y, s, sp);
}

#define TESSEL_SLICE_AXPBY_INSTANCES(vobj)                                                         \
  template void axpby_ssp<vobj>(Lattice<vobj> &, double, const Lattice<vobj> &, double,            \
                                const Lattice<vobj> &, int, int);                                  \
  template void axpby_ssp_pplus<vobj>(Lattice<vobj> &, double, const Lattice<vobj> &, double,      \
                                      const Lattice<vobj> &, int, int);                            \
  template void axpby_ssp_pminus<vobj>(Lattice<vobj> &, double, const Lattice<vobj> &, double,     \
                                       const Lattice<vobj> &, int, int);

TESSEL_SLICE_AXPBY_INSTANCES(iSiteSpinor<vComplexF>)
TESSEL_SLICE_AXPBY_INSTANCES(iSiteSpinor<vComplexD>)
TESSEL_SLICE_AXPBY_INSTANCES(iGparitySiteSpinor<vComplexF>)
TESSEL_SLICE_AXPBY_INSTANCES(iGparitySiteSpinor<vComplexD>)

#undef TESSEL_SLICE_AXPBY_INSTANCES

} // namespace QCD
} // namespace Tessel
