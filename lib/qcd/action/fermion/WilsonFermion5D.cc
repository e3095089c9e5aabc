// WilsonFermion5D.cc - construction, gauge import, hopping term, one-leg term
// and gauge force of the five-dimensional Wilson operator.
//
// Provides the members of WilsonFermion5D<Impl> (declared in WilsonFermion5D.h),
// the static point tables of WilsonFermion5DStatic, and the instances for
// WilsonImpl and GparityWilsonImpl over vComplexF and vComplexD, and for
// DomainWallRedBlack5dImpl<vComplexF,3> and <vComplexD,3>.
//
// How:
// - Every field-level check is an assertion with a fixed text, stored path and
//   line: the operator's own checks report "qcd/action/fermion/WilsonFermion5D";
//   the unimplemented operations report a path that depends on the instance
//   (UnimplementedPath below). Layout checks go through conformable().
// - A five-dimensional outer site is sU * outerLs + s: the fifth dimension is
//   dimension 0 and runs fastest, outerLs = the source layout's _rdimensions[0]
//   outer slices per four-dimensional outer site sU.
// - The hopping term runs the site loop once per four-dimensional outer site
//   with all its slices, so the eight links of a site serve every slice in turn.
// - Besides the fixed-text checks the hopping term refuses an output that is
//   its input (the kernels read neighbours of in while writing out), and the
//   one-leg term refuses a direction outside 1..4, a displacement other than
//   +1 and -1, an output on another layout and an output that is its input:
//   each of these would otherwise read or write outside the fields or give an
//   undefined projection.
#include "qcd/action/fermion/WilsonFermion5D.h"

#include <cstdio>
#include <string>

#include "Assert.h"
#include "lattice/Lattice_conformable.h"
#include "lattice/Lattice_transfer.h"
#include "qcd/action/fermion/WilsonKernels5D.h"
#include "qcd/action/fermion/WilsonKernelsGparity.h"

namespace Tessel {
namespace QCD {

const std::vector<int> WilsonFermion5DStatic::directions = {1, 2, 3, 4, 1, 2, 3, 4};
const std::vector<int> WilsonFermion5DStatic::displacements = {1, 1, 1, 1, -1, -1, -1, -1};

namespace {

const char *const sourcePath = "qcd/action/fermion/WilsonFermion5D";

// The path an unimplemented operation reports: the double-precision plain
// Wilson instance, the one the programs build, reports the source's path
// relative to programs/ ("../lib/..."); every other instance its path
// relative to lib/ ("./...").
template <class Impl> struct UnimplementedPath {
  static constexpr const char *path = "./qcd/action/fermion/WilsonFermion5D";
};
template <> struct UnimplementedPath<WilsonImpl<vComplexD, 3>> {
  static constexpr const char *path = "../lib/qcd/action/fermion/WilsonFermion5D";
};

// An operator built for fields vectorised along the fifth dimension has no
// red-black four-dimensional layout: say so before the check stops.
void RefuseMissingRedBlackGaugeLayout() {
  std::fflush(stdout);
  std::fprintf(stderr, "Tessel: this WilsonFermion5D was built for fields vectorised along the "
                       "fifth dimension and has no red-black four-dimensional layout\n");
  std::fflush(stderr);
}

// A policy whose doubled links carry no lanes reads the gauge field through
// local-site access on the gauge field's own layout: say which layout that
// must be before the access stops.
void RefuseGaugeLayout(int lanes, const std::vector<int> &extents, const TesselBase &got) {
  auto joined = [](const std::vector<int> &v) {
    std::string s;
    for (size_t i = 0; i < v.size(); i++) s += (i ? " " : "") + std::to_string(v[i]);
    return s;
  };
  std::fflush(stdout);
  std::fprintf(stderr,
               "Tessel: the gauge field must be on a four-dimensional layout with the %d SIMD "
               "lanes of its vector type and the extents %s of the link layout (as "
               "makeFourDimTessel gives with TesselDefaultSimd(4, %d)), not on the layout with "
               "%d lane(s) and extents %s\n",
               lanes, joined(extents).c_str(), lanes, got.Nsimd(),
               joined(got._pdimensions).c_str());
  std::fflush(stderr);
}

} // namespace

#define W5D_CHECK(expr, text, line) tessel_assert_text_at(expr, text, sourcePath, line)
#define W5D_UNIMPLEMENTED(line) tessel_assert_at(0, UnimplementedPath<Impl>::path, line)

////////////////////////////////////////////////////////////////////////////
// Construction and gauge import
////////////////////////////////////////////////////////////////////////////

template <class Impl>
WilsonFermion5D<Impl>::WilsonFermion5D(const GaugeField &_Umu, TesselCartesian &FiveDimTessel,
                                       TesselRedBlackCartesian &FiveDimRedBlackTessel,
                                       TesselCartesian &FourDimTessel,
                                       TesselRedBlackCartesian &FourDimRedBlackTessel, double _M5,
                                       const ImplParams &p)
    : WilsonKernels<Impl>(p), WilsonFermion5DStatic(), _fourDimLayout(&FourDimTessel),
      _fourDimCbLayout(&FourDimRedBlackTessel), _fiveDimLayout(&FiveDimTessel),
      _fiveDimCbLayout(&FiveDimRedBlackTessel), M5(_M5), Ls(0),
      fullStencil(&FiveDimTessel, 8, Even, directions, displacements),
      evenStencil(&FiveDimRedBlackTessel, stencilPoints, Even, directions, displacements),
      oddStencil(&FiveDimRedBlackTessel, stencilPoints, Odd, directions, displacements),
      doubledLinks(&FourDimTessel), doubledLinksEven(&FourDimRedBlackTessel),
      doubledLinksOdd(&FourDimRedBlackTessel), siteOrder(&FourDimTessel),
      siteOrderEvenOdd(&FourDimRedBlackTessel), commBuffer() {
  CheckDimensions(FiveDimTessel, FiveDimRedBlackTessel, FourDimTessel, FourDimRedBlackTessel);
  Ls = FiveDimTessel._fdimensions[0];
  CheckExtents(FiveDimTessel, FiveDimRedBlackTessel, FourDimTessel, FourDimRedBlackTessel);
  // A twisted boundary must be one that every neighbour table can mark.
  CheckTwistMarking(static_cast<const Impl &>(*this), fullStencil);
  CheckTwistMarking(static_cast<const Impl &>(*this), evenStencil);
  CheckTwistMarking(static_cast<const Impl &>(*this), oddStencil);
  // Qualified: the import of this class, also while a derived operator is built.
  WilsonFermion5D<Impl>::ImportGauge(_Umu);
}

template <class Impl>
void WilsonFermion5D<Impl>::CheckDimensions(TesselCartesian &FiveDimTessel,
                                            TesselRedBlackCartesian &FiveDimRedBlackTessel,
                                            TesselCartesian &FourDimTessel,
                                            TesselRedBlackCartesian &FourDimRedBlackTessel) {
  W5D_CHECK(FiveDimTessel._ndimension == 5, "FiveDimTessel._ndimension==5", 66);
  W5D_CHECK(FourDimTessel._ndimension == 4, "FourDimTessel._ndimension==4", 67);
  W5D_CHECK(FiveDimRedBlackTessel._ndimension == 5, "FiveDimRedBlackTessel._ndimension==5", 68);
  W5D_CHECK(FourDimRedBlackTessel._ndimension == 4, "FourDimRedBlackTessel._ndimension==4", 69);
  W5D_CHECK(FiveDimRedBlackTessel._checker_dim == 1, "FiveDimRedBlackTessel._checker_dim==1", 70);
}

template <class Impl>
void WilsonFermion5D<Impl>::CheckExtents(TesselCartesian &FiveDimTessel,
                                         TesselRedBlackCartesian &FiveDimRedBlackTessel,
                                         TesselCartesian &FourDimTessel,
                                         TesselRedBlackCartesian &FourDimRedBlackTessel) {
  TesselCartesian &F4 = FourDimTessel;
  TesselRedBlackCartesian &R4 = FourDimRedBlackTessel;
  TesselCartesian &F5 = FiveDimTessel;
  TesselRedBlackCartesian &R5 = FiveDimRedBlackTessel;

  W5D_CHECK(R5._fdimensions[0] == Ls, "FiveDimRedBlackTessel._fdimensions[0]==Ls", 74);
  W5D_CHECK(R5._processors[0] == 1, "FiveDimRedBlackTessel._processors[0] ==1", 75);
  W5D_CHECK(R5._simd_layout[0] == 1, "FiveDimRedBlackTessel._simd_layout[0]==1", 76);
  W5D_CHECK(F5._processors[0] == 1, "FiveDimTessel._processors[0] ==1", 77);
  W5D_CHECK(F5._simd_layout[0] == 1, "FiveDimTessel._simd_layout[0] ==1", 78);

  for (int d = 0; d < 4; d++) {
    W5D_CHECK(R4._fdimensions[d] == F4._fdimensions[d],
              "FourDimRedBlackTessel._fdimensions[d] ==FourDimTessel._fdimensions[d]", 82);
    W5D_CHECK(R5._fdimensions[d + 1] == F4._fdimensions[d],
              "FiveDimRedBlackTessel._fdimensions[d+1]==FourDimTessel._fdimensions[d]", 83);
    W5D_CHECK(R4._processors[d] == F4._processors[d],
              "FourDimRedBlackTessel._processors[d] ==FourDimTessel._processors[d]", 85);
    W5D_CHECK(R5._processors[d + 1] == F4._processors[d],
              "FiveDimRedBlackTessel._processors[d+1] ==FourDimTessel._processors[d]", 86);
    W5D_CHECK(R4._simd_layout[d] == F4._simd_layout[d],
              "FourDimRedBlackTessel._simd_layout[d] ==FourDimTessel._simd_layout[d]", 88);
    W5D_CHECK(R5._simd_layout[d + 1] == F4._simd_layout[d],
              "FiveDimRedBlackTessel._simd_layout[d+1]==FourDimTessel._simd_layout[d]", 89);
    W5D_CHECK(F5._fdimensions[d + 1] == F4._fdimensions[d],
              "FiveDimTessel._fdimensions[d+1] ==FourDimTessel._fdimensions[d]", 91);
    W5D_CHECK(F5._processors[d + 1] == F4._processors[d],
              "FiveDimTessel._processors[d+1] ==FourDimTessel._processors[d]", 92);
    W5D_CHECK(F5._simd_layout[d + 1] == F4._simd_layout[d],
              "FiveDimTessel._simd_layout[d+1] ==FourDimTessel._simd_layout[d]", 93);
  }
}

template <class Impl>
WilsonFermion5D<Impl>::WilsonFermion5D(int, const GaugeField &_Umu, TesselCartesian &FiveDimTessel,
                                       TesselRedBlackCartesian &FiveDimRedBlackTessel,
                                       TesselCartesian &FourDimTessel, double _M5,
                                       const ImplParams &p)
    : WilsonKernels<Impl>(p), WilsonFermion5DStatic(), _fourDimLayout(&FourDimTessel),
      _fourDimCbLayout(nullptr), _fiveDimLayout(&FiveDimTessel),
      _fiveDimCbLayout(&FiveDimRedBlackTessel), M5(_M5), Ls(0),
      fullStencil(&FiveDimTessel, 8, Even, directions, displacements),
      evenStencil(&FiveDimRedBlackTessel, stencilPoints, Even, directions, displacements),
      oddStencil(&FiveDimRedBlackTessel, stencilPoints, Odd, directions, displacements),
      doubledLinks(&FourDimTessel), doubledLinksEven(&FourDimTessel),
      doubledLinksOdd(&FourDimTessel), siteOrder(&FourDimTessel), siteOrderEvenOdd(&FourDimTessel),
      commBuffer() {
  CheckVectorisedLayouts(FiveDimTessel, FiveDimRedBlackTessel, FourDimTessel);
  CheckTwistMarking(static_cast<const Impl &>(*this), fullStencil);
  CheckTwistMarking(static_cast<const Impl &>(*this), evenStencil);
  CheckTwistMarking(static_cast<const Impl &>(*this), oddStencil);
  // In place: with no red-black layout the import of this class copies the
  // doubled links into both halves (qualified, so never a derived import).
  WilsonFermion5D<Impl>::ImportGauge(_Umu);
}

template <class Impl>
void WilsonFermion5D<Impl>::CheckVectorisedLayouts(TesselCartesian &FiveDimTessel,
                                                   TesselRedBlackCartesian &FiveDimRedBlackTessel,
                                                   TesselCartesian &FourDimTessel) {
  TesselCartesian &F4 = FourDimTessel;
  TesselCartesian &F5 = FiveDimTessel;
  TesselRedBlackCartesian &R5 = FiveDimRedBlackTessel;
  const int nsimd = SiteSpinor::Nsimd();

  W5D_CHECK(F5._ndimension == 5, "FiveDimTessel._ndimension==5", 123);
  W5D_CHECK(R5._ndimension == 5, "FiveDimRedBlackTessel._ndimension==5", 124);
  W5D_CHECK(R5._checker_dim == 0, "FiveDimRedBlackTessel._checker_dim==0", 125);
  W5D_CHECK(F4._ndimension == 4, "FourDimTessel._ndimension==4", 126);

  Ls = F5._fdimensions[0];
  W5D_CHECK(F5._processors[0] == 1, "FiveDimTessel._processors[0] ==1", 130);
  W5D_CHECK(F5._simd_layout[0] == nsimd, "FiveDimTessel._simd_layout[0] ==nsimd", 131);
  W5D_CHECK(R5._fdimensions[0] == Ls, "FiveDimRedBlackTessel._fdimensions[0]==Ls", 133);
  W5D_CHECK(R5._processors[0] == 1, "FiveDimRedBlackTessel._processors[0] ==1", 134);
  W5D_CHECK(R5._simd_layout[0] == nsimd, "FiveDimRedBlackTessel._simd_layout[0]==nsimd", 135);

  for (int d = 0; d < 4; d++) {
    W5D_CHECK(R5._fdimensions[d + 1] == F4._fdimensions[d],
              "FiveDimRedBlackTessel._fdimensions[d+1]==FourDimTessel._fdimensions[d]", 139);
    W5D_CHECK(R5._processors[d + 1] == F4._processors[d],
              "FiveDimRedBlackTessel._processors[d+1] ==FourDimTessel._processors[d]", 140);
    W5D_CHECK(F4._simd_layout[d] == 1, "FourDimTessel._simd_layout[d]==1", 142);
    W5D_CHECK(R5._simd_layout[d + 1] == 1, "FiveDimRedBlackTessel._simd_layout[d+1]==1", 143);
    W5D_CHECK(F5._fdimensions[d + 1] == F4._fdimensions[d],
              "FiveDimTessel._fdimensions[d+1] ==FourDimTessel._fdimensions[d]", 145);
    W5D_CHECK(F5._processors[d + 1] == F4._processors[d],
              "FiveDimTessel._processors[d+1] ==FourDimTessel._processors[d]", 146);
    W5D_CHECK(F5._simd_layout[d + 1] == F4._simd_layout[d],
              "FiveDimTessel._simd_layout[d+1] ==FourDimTessel._simd_layout[d]", 147);
  }
}

template <class Impl>
void WilsonFermion5D<Impl>::CheckGaugeLayoutForLaneFreeLinks(const GaugeField &_Umu) {
  if (DoubledGaugeField::vector_object::Nsimd() != 1) return;
  const int lanes = GaugeField::vector_object::Nsimd();
  const TesselBase &links = *_fourDimLayout;
  const bool fits =
      _Umu._tessel->Nsimd() == lanes && _Umu._tessel->_pdimensions == links._pdimensions;
  if (!fits) RefuseGaugeLayout(lanes, links._pdimensions, *_Umu._tessel);
  tessel_assert(fits);
}

template <class Impl> void WilsonFermion5D<Impl>::ImportGauge(const GaugeField &_Umu) {
  typedef typename GaugeField::vector_object::scalar_type Scalar;
  CheckGaugeLayoutForLaneFreeLinks(_Umu);
  GaugeField HUmu(_Umu._tessel);
  HUmu = _Umu * Scalar(-0.5, 0.0);
  this->DoubleStore(GaugeTessel(), doubledLinks, HUmu);
  if (_fourDimCbLayout) {
    pickCheckerboard(Even, doubledLinksEven, doubledLinks);
    pickCheckerboard(Odd, doubledLinksOdd, doubledLinks);
  } else {
    // Vectorised along the fifth dimension: each half holds every 4D site.
    doubledLinksEven = doubledLinks;
    doubledLinksOdd = doubledLinks;
  }
}

////////////////////////////////////////////////////////////////////////////
// Layouts
////////////////////////////////////////////////////////////////////////////

template <class Impl> TesselBase *WilsonFermion5D<Impl>::FermionTessel() { return _fiveDimLayout; }
template <class Impl> TesselBase *WilsonFermion5D<Impl>::FermionRedBlackTessel() {
  return _fiveDimCbLayout;
}
template <class Impl> TesselBase *WilsonFermion5D<Impl>::GaugeTessel() { return _fourDimLayout; }
template <class Impl> TesselBase *WilsonFermion5D<Impl>::GaugeRedBlackTessel() {
  if (!_fourDimCbLayout) RefuseMissingRedBlackGaugeLayout();
  tessel_assert(_fourDimCbLayout != nullptr);
  return _fourDimCbLayout;
}

////////////////////////////////////////////////////////////////////////////
// Operations a derived operator provides
////////////////////////////////////////////////////////////////////////////

template <class Impl> RealD WilsonFermion5D<Impl>::M(const FermionField &, FermionField &) {
  W5D_UNIMPLEMENTED(73);
  return 0.0;
}
template <class Impl> RealD WilsonFermion5D<Impl>::Mdag(const FermionField &, FermionField &) {
  W5D_UNIMPLEMENTED(74);
  return 0.0;
}
template <class Impl> void WilsonFermion5D<Impl>::Meooe(const FermionField &, FermionField &) {
  W5D_UNIMPLEMENTED(77);
}
template <class Impl> void WilsonFermion5D<Impl>::Mooee(const FermionField &, FermionField &) {
  W5D_UNIMPLEMENTED(78);
}
template <class Impl> void WilsonFermion5D<Impl>::MooeeInv(const FermionField &, FermionField &) {
  W5D_UNIMPLEMENTED(79);
}
template <class Impl> void WilsonFermion5D<Impl>::MeooeDag(const FermionField &, FermionField &) {
  W5D_UNIMPLEMENTED(81);
}
template <class Impl> void WilsonFermion5D<Impl>::MooeeDag(const FermionField &, FermionField &) {
  W5D_UNIMPLEMENTED(82);
}
template <class Impl>
void WilsonFermion5D<Impl>::MooeeInvDag(const FermionField &, FermionField &) {
  W5D_UNIMPLEMENTED(83);
}
template <class Impl>
void WilsonFermion5D<Impl>::Mdir(const FermionField &, FermionField &, int, int) {
  W5D_UNIMPLEMENTED(84);
}

////////////////////////////////////////////////////////////////////////////
// Hopping term
////////////////////////////////////////////////////////////////////////////

template <class Impl>
void WilsonFermion5D<Impl>::Dhop(const FermionField &in, FermionField &out, int dag) {
  conformable(in._tessel, FermionTessel());
  conformable(in._tessel, out._tessel);
  out.checkerboard = in.checkerboard;
  DhopInternal(fullStencil, siteOrder, doubledLinks, in, out, dag);
}

template <class Impl>
void WilsonFermion5D<Impl>::DhopOE(const FermionField &in, FermionField &out, int dag) {
  conformable(in._tessel, FermionRedBlackTessel());
  conformable(in._tessel, out._tessel);
  W5D_CHECK(in.checkerboard == Even, "in.checkerboard==Even", 343);
  out.checkerboard = Odd;
  DhopInternal(evenStencil, siteOrderEvenOdd, doubledLinksOdd, in, out, dag);
}

template <class Impl>
void WilsonFermion5D<Impl>::DhopEO(const FermionField &in, FermionField &out, int dag) {
  conformable(in._tessel, FermionRedBlackTessel());
  conformable(in._tessel, out._tessel);
  W5D_CHECK(in.checkerboard == Odd, "in.checkerboard==Odd", 354);
  out.checkerboard = Even;
  DhopInternal(oddStencil, siteOrderEvenOdd, doubledLinksEven, in, out, dag);
}

template <class Impl>
void WilsonFermion5D<Impl>::DhopInternal(StencilImpl &st, LebesgueOrder &, DoubledGaugeField &U,
                                         const FermionField &in, FermionField &out, int dag) {
  // The kernels read neighbours of in while whole sites of out are stored.
  tessel_assert(&in != &out);
  Compressor compressor(dag);
  const int outerLs = in._tessel->_rdimensions[0];
  st.HaloExchange(in, compressor);
  for (int sU = 0; sU < U._tessel->oSites(); sU++) {
    const int sF = sU * outerLs;
    if (dag == DaggerYes)
      this->DiracOptDhopSiteDag(st, U, st.comm_buf, sF, sU, outerLs, 1, in, out);
    else
      this->DiracOptDhopSite(st, U, st.comm_buf, sF, sU, outerLs, 1, in, out);
  }
}

template <class Impl>
void WilsonFermion5D<Impl>::DW(const FermionField &in, FermionField &out, int dag) {
  typedef typename SiteSpinor::scalar_type Scalar;
  typedef typename Scalar::value_type Real;
  out.checkerboard = in.checkerboard;
  Dhop(in, out, dag);
  out.checkerboard = in.checkerboard;
  conformable(out, in);
  const RealD c = 4.0 - M5;
  out = Scalar(Real(c), Real(0)) * in + out;
}

////////////////////////////////////////////////////////////////////////////
// One leg of the hopping term
////////////////////////////////////////////////////////////////////////////

template <class Impl>
void WilsonFermion5D<Impl>::DhopDir(const FermionField &in, FermionField &out, int dir, int disp) {
  Compressor compressor(DaggerNo);
  fullStencil.HaloExchange(in, compressor);

  const int skip = (disp == 1) ? 0 : 1;
  const int dirdisp = dir - 1 + 4 * skip;
  const int projIndex = dir - 1 + 4 * (1 - skip);
  W5D_CHECK(dirdisp <= 7, "dirdisp<=7", 185);
  W5D_CHECK(dirdisp >= 0, "dirdisp>=0", 186);
  // Only the eight legs have a defined projection.
  tessel_assert((dir >= 1) && (dir <= 4));
  tessel_assert((disp == 1) || (disp == -1));
  // out is written at every outer site of in's layout.
  conformable(in._tessel, out._tessel);
  tessel_assert(&in != &out);

  // Outer slices per four-dimensional site: Ls on these layouts, fewer where
  // the fifth dimension carries SIMD lanes.
  const int outerLs = in._tessel->_rdimensions[0];
  forEachCallSite(0, 0, outerLs, doubledLinks._tessel->oSites(), [&](int sF, int sU) {
    this->DiracOptDhopDir(fullStencil, doubledLinks, fullStencil.comm_buf, sF, sU, in, out, dirdisp,
                          projIndex);
  });
}

////////////////////////////////////////////////////////////////////////////
// Gauge force
////////////////////////////////////////////////////////////////////////////

template <class Impl>
void WilsonFermion5D<Impl>::DhopDeriv(GaugeField &mat, const FermionField &A, const FermionField &B,
                                      int dag) {
  conformable(A._tessel, FermionTessel());
  conformable(A._tessel, B._tessel);
  conformable(GaugeTessel(), mat._tessel);
  mat.checkerboard = A.checkerboard;
  DerivInternal(fullStencil, doubledLinks, mat, A, B, dag);
}

template <class Impl>
void WilsonFermion5D<Impl>::DhopDerivEO(GaugeField &mat, const FermionField &A,
                                        const FermionField &B, int dag) {
  conformable(A._tessel, FermionRedBlackTessel());
  conformable(GaugeRedBlackTessel(), mat._tessel);
  conformable(A._tessel, B._tessel);
  W5D_CHECK(B.checkerboard == Odd, "B.checkerboard==Odd", 281);
  W5D_CHECK(A.checkerboard == Even, "A.checkerboard==Even", 282);
  mat.checkerboard = Even;
  DerivInternal(oddStencil, doubledLinksEven, mat, A, B, dag);
}

template <class Impl>
void WilsonFermion5D<Impl>::DhopDerivOE(GaugeField &mat, const FermionField &A,
                                        const FermionField &B, int dag) {
  conformable(A._tessel, FermionRedBlackTessel());
  conformable(GaugeRedBlackTessel(), mat._tessel);
  conformable(A._tessel, B._tessel);
  W5D_CHECK(B.checkerboard == Even, "B.checkerboard==Even", 299);
  W5D_CHECK(A.checkerboard == Odd, "A.checkerboard==Odd", 300);
  mat.checkerboard = Odd;
  DerivInternal(evenStencil, doubledLinksOdd, mat, A, B, dag);
}

template <class Impl>
void WilsonFermion5D<Impl>::DerivInternal(StencilImpl &st, DoubledGaugeField &U, GaugeField &mat,
                                          const FermionField &A, const FermionField &B, int dag) {
  W5D_CHECK((dag == DaggerNo) || (dag == DaggerYes), "(dag==DaggerNo) ||(dag==DaggerYes)", 206);
  conformable(st._tessel, A._tessel);
  conformable(st._tessel, B._tessel);

  Compressor compressor(dag);
  FermionField hopped(st._tessel);
  FermionField Acopy(B._tessel);
  st.HaloExchange(B, compressor);
  Acopy = A;

  for (int mu = 0; mu < 4; mu++) {
    // The forward leg of direction mu: point mu, projected with 1 - Gamma(mu)
    // (index mu + 4) for dag 0 and with 1 + Gamma(mu) (index mu) for dag 1.
    const int projIndex = dag ? mu : mu + 4;
    forEachCallSite(0, 0, Ls, U._tessel->oSites(), [&](int sF, int sU) {
      W5D_CHECK(sF < B._tessel->oSites(), "sF< B._tessel->oSites()", 238);
      W5D_CHECK(sU < U._tessel->oSites(), "sU< U._tessel->oSites()", 239);
      this->DiracOptDhopDir(st, U, st.comm_buf, sF, sU, B, hopped, mu, projIndex);
    });
    this->InsertForce5D(mat, hopped, Acopy, mu);
  }
}

#undef W5D_CHECK
#undef W5D_UNIMPLEMENTED

template class WilsonFermion5D<WilsonImpl<vComplexF, 3>>;
template class WilsonFermion5D<WilsonImpl<vComplexD, 3>>;
template class WilsonFermion5D<GparityWilsonImpl<vComplexF, 3>>;
template class WilsonFermion5D<GparityWilsonImpl<vComplexD, 3>>;
template class WilsonFermion5D<DomainWallRedBlack5dImpl<vComplexF, 3>>;
template class WilsonFermion5D<DomainWallRedBlack5dImpl<vComplexD, 3>>;

} // namespace QCD
} // namespace Tessel
