// Lattice_base.h - the field container.
//
// Provides (namespace Tessel):
//   Even = 0, Odd = 1    the two checkerboards (parities).
//   Zero                 an empty tag: assigning Zero() clears a field.
//   conformable(TesselBase *lhs, TesselBase *rhs)
//       Returns when both are the same layout object, else fails
//       "lhs == rhs" ("./lattice/Lattice_base" line 90).
//   LatticeBase          polymorphic base of every field; no data, a virtual
//                        destructor.
//   Lattice<vobj>        one site object per outer site of a layout. Public
//                        members, in this order:
//     _tessel       the layout (not owned, never freed by the field)
//     checkerboard  the parity of the sites held (Even on a full layout)
//     _odata        std::vector<vobj, alignedAllocator<vobj>>, entry o the
//                   site object of outer index o; 128-byte aligned
//     vector_object typedef of vobj
//     Lattice(TesselBase *layout)
//         _tessel = layout, checkerboard Even, layout->oSites() sites, unset
//         (nothing is written). Refuses (layout checks, Cartesian_base.h) a
//         layout with more SIMD lanes than vobj's vectors hold: such a
//         field would hold only part of the lattice. A layout with fewer
//         lanes is taken. An empty layout gives an empty array. The
//         array start is checked to lie on a 128-byte boundary
//         ("./lattice/Lattice_base" line 254); an empty array has no start
//         and is legal. Storage that cannot be had stops the process
//         (AlignedAllocator.h): a field never holds a null array of non-zero
//         length.
//     Lattice(const Lattice &)  layout, checkerboard and every site of the
//         source, copied site by site with the site object's assignment.
//     operator=(const Lattice &)  the same, without checks; the destination
//         keeps its block when it has room for the source's sites, else takes
//         a new one; it ends with the source's length.
//     operator=(const Zero &)  every word of every site 0, plain stores;
//         layout and checkerboard unchanged.
//     operator=(expression)  checks, in this order: the expression's leaves
//         share one layout L ("lhs == rhs", line 90) and it has one
//         ("etessel!=nullptr": binary line 140, trinary line 163, unary line
//         117); the destination lives on L ("lhs == rhs", destination first);
//         consecutive leaves agree on the parity ("cb==lat.checkerboard",
//         "./lattice/Lattice_ET" line 161) and the last is a parity
//         ("(cb==Odd) || (cb==Even)": binary line 145, trinary line 168, unary
//         line 122). Then checkerboard = the leaves' parity and, for every
//         outer index o of L in order, the expression's value at o is stored
//         into _odata[o] with streaming stores. Each site reads its operands
//         only at its own index before it is written, so the destination may
//         be a leaf of its own expression (a = a + b).
//     Destruction releases the array (never the layout) and runs no element
//     destructor.
// The expression machinery is in lattice/Lattice_ET.h, the conformance check
// of two fields in lattice/Lattice_conformable.h, the field-wide functions
// (PeekIndex, adjoint, conjugate) in lattice/Lattice_arith.h; this header
// includes all three. The field types of the system are compiled once in
// Lattice_base.cc (TESSEL_LATTICE_INSTANCES below).
#pragma once

#include <cstdint>
#include <vector>

#include "AlignedAllocator.h"
#include "Assert.h"
#include "cartesian/Cartesian_base.h"
#include "tensors/Tensors.h"

namespace Tessel {

enum { Even = 0, Odd = 1 };

// The value assigned to clear a field: f = Zero().
class Zero {};

// The refusal of a layout with more lanes than a field's vectors hold, out
// of line so that the constructor stays small where fields are made in hot
// code: the layout check's line, then the failed check
// "layout->Nsimd() <= vobj::Nsimd()" at path and line in function.
[[noreturn]] void RefuseFieldLanes(int layoutLanes, int vectorLanes, const char *path,
                                   unsigned line, const char *function);

inline void conformable(TesselBase *lhs, TesselBase *rhs) {
  tessel_assert_at(lhs == rhs, "./lattice/Lattice_base", 90);
}

class LatticeBase {
public:
  virtual ~LatticeBase() {}
};

template <class vobj> class Lattice;
template <class Op, class T1> class LatticeUnaryExpression;
template <class Op, class T1, class T2> class LatticeBinaryExpression;
template <class Op, class T1, class T2, class T3> class LatticeTrinaryExpression;

template <class vobj> class Lattice : public LatticeBase {
public:
  typedef vobj vector_object;

  TesselBase *_tessel;
  int checkerboard;
  std::vector<vobj, alignedAllocator<vobj>> _odata;

  Lattice(TesselBase *layout) : _tessel(layout), checkerboard(Even) {
    // A vector holds one site per lane of the layout: with more lanes than the
    // vector has, the field would hold only part of the lattice.
    if (layout->Nsimd() > vobj::Nsimd())
      RefuseFieldLanes(layout->Nsimd(), vobj::Nsimd(), __FILE__, __LINE__, __PRETTY_FUNCTION__);
    int n = layout->oSites();
    if (n != 0) _odata.resize(n);
    if (!_odata.empty())
      tessel_assert_text_at((((uint64_t)&_odata[0]) & 0x7F) == 0,
                            "(((uint64_t)&_odata[0])&0x7F) ==0", "./lattice/Lattice_base", 254);
  }

  Lattice(const Lattice &r) : LatticeBase(), _tessel(r._tessel), checkerboard(r.checkerboard) {
    if (!r._odata.empty()) _odata.resize(r._odata.size());
    copySites(r);
  }

  ~Lattice() override {}

  Lattice &operator=(const Lattice &r) {
    _tessel = r._tessel;
    checkerboard = r.checkerboard;
    if (_odata.size() < r._odata.size()) {
      std::vector<vobj, alignedAllocator<vobj>>().swap(_odata);
      _odata.resize(r._odata.size());
    } else {
      _odata.resize(r._odata.size());
    }
    copySites(r);
    return *this;
  }

  Lattice &operator=(const Zero &) {
    for (std::size_t o = 0; o < _odata.size(); o++) setZero(_odata[o]);
    return *this;
  }

  template <class Op, class T1> Lattice &operator=(const LatticeUnaryExpression<Op, T1> &expr) {
    return assignExpression(expr, 117, 122);
  }
  template <class Op, class T1, class T2>
  Lattice &operator=(const LatticeBinaryExpression<Op, T1, T2> &expr) {
    return assignExpression(expr, 140, 145);
  }
  template <class Op, class T1, class T2, class T3>
  Lattice &operator=(const LatticeTrinaryExpression<Op, T1, T2, T3> &expr) {
    return assignExpression(expr, 163, 168);
  }

private:
  // Site by site, in outer-index order, with the site object's assignment.
  void copySites(const Lattice &r) {
    const std::size_t n = r._odata.size();
    for (std::size_t o = 0; o < n; o++) _odata[o] = r._odata[o];
  }

  // The checks of an expression assignment, in their fixed order, then one
  // pass over the outer sites storing each value with streaming stores.
  template <class Expr>
  Lattice &assignExpression(const Expr &expr, unsigned tessel_line, unsigned cb_line) {
    TesselBase *etessel = nullptr;
    TesselFromExpression(etessel, expr);
    tessel_assert_text_at(etessel != nullptr, "etessel!=nullptr", "./lattice/Lattice_base",
                          tessel_line);
    conformable(_tessel, etessel);

    int cb = -1;
    CBFromExpression(cb, expr);
    tessel_assert_text_at((cb == Odd) || (cb == Even), "(cb==Odd) || (cb==Even)",
                          "./lattice/Lattice_base", cb_line);
    checkerboard = cb;

    const int n = etessel->oSites();
    vobj *out = _odata.data();
    for (int o = 0; o < n; o++) {
      const vobj site = evalSite(o, expr);
      streamingStore(out[o], site);
    }
    return *this;
  }
};

// The field instances of the system, compiled once in Lattice_base.cc:
// spinors (one and two flavours), gauge fields, colour matrices, doubled
// gauge fields (one and two flavours, and of plain complex numbers), in both
// precisions; coordinate fields and masks.
#define TESSEL_LATTICE_INSTANCES(prefix, word)                                                     \
  prefix template class Lattice<iScalar<iVector<iVector<word, 3>, 4>>>;                            \
  prefix template class Lattice<iVector<iVector<iVector<word, 3>, 4>, 2>>;                         \
  prefix template class Lattice<iVector<iScalar<iMatrix<word, 3>>, 4>>;                            \
  prefix template class Lattice<iScalar<iScalar<iMatrix<word, 3>>>>;                               \
  prefix template class Lattice<iVector<iScalar<iMatrix<word, 3>>, 8>>;                            \
  prefix template class Lattice<iVector<iVector<iScalar<iMatrix<word, 3>>, 8>, 2>>;
TESSEL_LATTICE_INSTANCES(extern, vComplexD)
TESSEL_LATTICE_INSTANCES(extern, vComplexF)
extern template class Lattice<iVector<iScalar<iMatrix<ComplexD, 3>>, 8>>;
extern template class Lattice<iVector<iScalar<iMatrix<ComplexF, 3>>, 8>>;
extern template class Lattice<iScalar<vUInt32>>;
extern template class Lattice<vUInt32>;

} // namespace Tessel

#include "lattice/Lattice_ET.h"
#include "lattice/Lattice_arith.h"
#include "lattice/Lattice_conformable.h"
