// Lattice_ET.h - whole-field expressions, evaluated site by site.
//
// Included by lattice/Lattice_base.h (include that header to use fields).
//
// Provides (namespace Tessel):
//   Operations (site-level functors; each applies the site object's own
//   operator, so the rounding is that of the site algebra):
//     UnarySub      -a
//     BinaryAdd     a + b
//     BinarySub     a - b
//     BinaryMul     a * b   (number times field, field times number, Gamma
//                            times field, matrix field times vector field)
//     TrinaryWhere  predicatedWhere(mask, a, b): a where the mask lane is set
//   Nodes: LatticeUnaryExpression<Op, T1>, LatticeBinaryExpression<Op, T1, T2>,
//     LatticeTrinaryExpression<Op, T1, T2, T3>. A node holds its operation and
//     its operands: field leaves by const reference, inner nodes and other
//     leaves (numbers, Gamma) by value. Building a node computes nothing; an
//     expression is meant to be assigned within the statement that builds it
//     (its field leaves must outlive it).
//   Builders: unary -, binary + and - (both operands fields or expressions),
//     * (at least one operand a field or expression; the other may be a
//     number, a Gamma or a field), where(mask, a, b) (mask a field or an
//     expression).
//   evalSite(o, e): the value of e at outer index o; a field leaf gives its
//     _odata[o], any other leaf itself.
//   TesselFromExpression(L, e): visits the field leaves depth-first, left
//     before right (where: mask, then the two choices); the first leaf sets L
//     (a null layout leaves it unset), every later one must live on L
//     (conformable(L, leaf), "lhs == rhs").
//   CBFromExpression(cb, e): the same walk over checkerboards; a leaf must
//     hold the checkerboard of the leaf before it once that one is a parity
//     ("cb==lat.checkerboard", "./lattice/Lattice_ET" line 161); cb ends as
//     the last leaf's checkerboard.
// Assignment of an expression to a field (the order of checks, the streaming
// stores) is Lattice::operator= in Lattice_base.h.
#pragma once

#include <type_traits>

#include "Assert.h"
#include "lattice/Lattice_base.h"

namespace Tessel {

////////////////////////////////////////////////////////////////////////////
// Site-level operations
////////////////////////////////////////////////////////////////////////////
struct UnarySub {
  template <class T1> auto func(const T1 &a) const { return -a; }
};
struct BinaryAdd {
  template <class T1, class T2> auto func(const T1 &a, const T2 &b) const { return a + b; }
};
struct BinarySub {
  template <class T1, class T2> auto func(const T1 &a, const T2 &b) const { return a - b; }
};
struct BinaryMul {
  template <class T1, class T2> auto func(const T1 &a, const T2 &b) const { return a * b; }
};
struct TrinaryWhere {
  template <class M, class T1, class T2> auto func(const M &mask, const T1 &a, const T2 &b) const {
    return predicatedWhere(mask, a, b);
  }
};

////////////////////////////////////////////////////////////////////////////
// Operand classification
////////////////////////////////////////////////////////////////////////////
template <class T> struct isLattice : std::false_type {};
template <class vobj> struct isLattice<Lattice<vobj>> : std::true_type {};

template <class T> struct isLatticeExpression : std::false_type {};
template <class Op, class T1>
struct isLatticeExpression<LatticeUnaryExpression<Op, T1>> : std::true_type {};
template <class Op, class T1, class T2>
struct isLatticeExpression<LatticeBinaryExpression<Op, T1, T2>> : std::true_type {};
template <class Op, class T1, class T2, class T3>
struct isLatticeExpression<LatticeTrinaryExpression<Op, T1, T2, T3>> : std::true_type {};

// A field or a field expression.
template <class T>
struct isFieldOperand
    : std::integral_constant<bool, isLattice<std::decay_t<T>>::value ||
                                       isLatticeExpression<std::decay_t<T>>::value> {};

// How a node keeps an operand: fields by reference, everything else by value.
template <class T> struct ExpressionClosure { typedef T type; };
template <class vobj> struct ExpressionClosure<Lattice<vobj>> {
  typedef const Lattice<vobj> &type;
};

////////////////////////////////////////////////////////////////////////////
// Nodes
////////////////////////////////////////////////////////////////////////////
template <class Op, class T1> class LatticeUnaryExpression {
public:
  Op op;
  typename ExpressionClosure<T1>::type arg1;
  LatticeUnaryExpression(const Op &o, const T1 &a1) : op(o), arg1(a1) {}
};

template <class Op, class T1, class T2> class LatticeBinaryExpression {
public:
  Op op;
  typename ExpressionClosure<T1>::type arg1;
  typename ExpressionClosure<T2>::type arg2;
  LatticeBinaryExpression(const Op &o, const T1 &a1, const T2 &a2) : op(o), arg1(a1), arg2(a2) {}
};

template <class Op, class T1, class T2, class T3> class LatticeTrinaryExpression {
public:
  Op op;
  typename ExpressionClosure<T1>::type arg1;
  typename ExpressionClosure<T2>::type arg2;
  typename ExpressionClosure<T3>::type arg3;
  LatticeTrinaryExpression(const Op &o, const T1 &a1, const T2 &a2, const T3 &a3)
      : op(o), arg1(a1), arg2(a2), arg3(a3) {}
};

////////////////////////////////////////////////////////////////////////////
// Value at one outer index
////////////////////////////////////////////////////////////////////////////
template <class T, std::enable_if_t<!isFieldOperand<T>::value, int> = 0>
inline const T &evalSite(int, const T &leaf) {
  return leaf;
}
template <class vobj> inline const vobj &evalSite(int o, const Lattice<vobj> &lat) {
  return lat._odata[o];
}
template <class Op, class T1> inline auto evalSite(int o, const LatticeUnaryExpression<Op, T1> &e) {
  return e.op.func(evalSite(o, e.arg1));
}
template <class Op, class T1, class T2>
inline auto evalSite(int o, const LatticeBinaryExpression<Op, T1, T2> &e) {
  return e.op.func(evalSite(o, e.arg1), evalSite(o, e.arg2));
}
template <class Op, class T1, class T2, class T3>
inline auto evalSite(int o, const LatticeTrinaryExpression<Op, T1, T2, T3> &e) {
  return e.op.func(evalSite(o, e.arg1), evalSite(o, e.arg2), evalSite(o, e.arg3));
}

////////////////////////////////////////////////////////////////////////////
// Layout of an expression
////////////////////////////////////////////////////////////////////////////
template <class T, std::enable_if_t<!isFieldOperand<T>::value, int> = 0>
inline void TesselFromExpression(TesselBase *&, const T &) {}
template <class vobj> inline void TesselFromExpression(TesselBase *&L, const Lattice<vobj> &lat) {
  if (L == nullptr)
    L = lat._tessel;
  else
    conformable(L, lat._tessel);
}
template <class Op, class T1>
inline void TesselFromExpression(TesselBase *&L, const LatticeUnaryExpression<Op, T1> &e) {
  TesselFromExpression(L, e.arg1);
}
template <class Op, class T1, class T2>
inline void TesselFromExpression(TesselBase *&L, const LatticeBinaryExpression<Op, T1, T2> &e) {
  TesselFromExpression(L, e.arg1);
  TesselFromExpression(L, e.arg2);
}
template <class Op, class T1, class T2, class T3>
inline void TesselFromExpression(TesselBase *&L,
                                 const LatticeTrinaryExpression<Op, T1, T2, T3> &e) {
  TesselFromExpression(L, e.arg1);
  TesselFromExpression(L, e.arg2);
  TesselFromExpression(L, e.arg3);
}

////////////////////////////////////////////////////////////////////////////
// Checkerboard of an expression
////////////////////////////////////////////////////////////////////////////
template <class T, std::enable_if_t<!isFieldOperand<T>::value, int> = 0>
inline void CBFromExpression(int &, const T &) {}
template <class vobj> inline void CBFromExpression(int &cb, const Lattice<vobj> &lat) {
  if ((cb == Even) || (cb == Odd))
    tessel_assert_text_at(cb == lat.checkerboard, "cb==lat.checkerboard", "./lattice/Lattice_ET",
                          161);
  cb = lat.checkerboard;
}
template <class Op, class T1>
inline void CBFromExpression(int &cb, const LatticeUnaryExpression<Op, T1> &e) {
  CBFromExpression(cb, e.arg1);
}
template <class Op, class T1, class T2>
inline void CBFromExpression(int &cb, const LatticeBinaryExpression<Op, T1, T2> &e) {
  CBFromExpression(cb, e.arg1);
  CBFromExpression(cb, e.arg2);
}
template <class Op, class T1, class T2, class T3>
inline void CBFromExpression(int &cb, const LatticeTrinaryExpression<Op, T1, T2, T3> &e) {
  CBFromExpression(cb, e.arg1);
  CBFromExpression(cb, e.arg2);
  CBFromExpression(cb, e.arg3);
}

////////////////////////////////////////////////////////////////////////////
// Builders
////////////////////////////////////////////////////////////////////////////
template <class T1, std::enable_if_t<isFieldOperand<T1>::value, int> = 0>
inline LatticeUnaryExpression<UnarySub, T1> operator-(const T1 &a) {
  return LatticeUnaryExpression<UnarySub, T1>(UnarySub(), a);
}

template <class T1, class T2,
          std::enable_if_t<isFieldOperand<T1>::value && isFieldOperand<T2>::value, int> = 0>
inline LatticeBinaryExpression<BinaryAdd, T1, T2> operator+(const T1 &a, const T2 &b) {
  return LatticeBinaryExpression<BinaryAdd, T1, T2>(BinaryAdd(), a, b);
}

template <class T1, class T2,
          std::enable_if_t<isFieldOperand<T1>::value && isFieldOperand<T2>::value, int> = 0>
inline LatticeBinaryExpression<BinarySub, T1, T2> operator-(const T1 &a, const T2 &b) {
  return LatticeBinaryExpression<BinarySub, T1, T2>(BinarySub(), a, b);
}

template <class T1, class T2,
          std::enable_if_t<isFieldOperand<T1>::value || isFieldOperand<T2>::value, int> = 0>
inline LatticeBinaryExpression<BinaryMul, T1, T2> operator*(const T1 &a, const T2 &b) {
  return LatticeBinaryExpression<BinaryMul, T1, T2>(BinaryMul(), a, b);
}

template <class T1, class T2, class T3, std::enable_if_t<isFieldOperand<T1>::value, int> = 0>
inline LatticeTrinaryExpression<TrinaryWhere, T1, T2, T3> where(const T1 &mask, const T2 &a,
                                                                const T3 &b) {
  return LatticeTrinaryExpression<TrinaryWhere, T1, T2, T3>(TrinaryWhere(), mask, a, b);
}

} // namespace Tessel
