// SliceAxpby.h - fifth-dimension slice helpers of the Cayley-form operators.
//
// Provides (namespace Tessel::QCD), for five-dimensional spinor fields whose
// fifth dimension is dimension 0, runs fastest and is neither split over SIMD
// lanes nor halved by the checkerboard (slice s of four-dimensional outer
// site n is outer site n * Ls + s, Ls = _rdimensions[0]):
//   axpby_ssp(z, a, x, b, y, s, sp)          z[s] = a x[s] + b y[sp]
//   axpby_ssp_pplus(z, a, x, b, y, s, sp)    z[s] = a x[s] + b P+ y[sp]
//   axpby_ssp_pminus(z, a, x, b, y, s, sp)   z[s] = a x[s] + b P- y[sp]
//     P+ keeps spin components 0 and 1 and zeroes 2 and 3; P- keeps 2 and 3
//     and zeroes 0 and 1 (in two-flavour sites, in each flavour alike).
//     Contract, in order: z.checkerboard = x.checkerboard; x and y must be
//     conformable, then x and z ("lhs._tessel == rhs._tessel",
//     "lhs.checkerboard == rhs.checkerboard", "./lattice/Lattice_conformable"
//     lines 35, 36). Then slice s of z is written at every four-dimensional
//     site, with streaming stores; every other slice of z keeps its content.
//     Each real coefficient multiplies as the complex number (coefficient, 0),
//     rounded to the field's precision first. z may be x, y or both: every
//     output site depends only on the two input sites read just before it.
//     s and sp must lie in 0 .. Ls-1; they are not checked.
//
// Instances (SliceAxpby.cc): the spinor fields of one and of two flavours,
// single and double precision.
#pragma once

#include "lattice/Lattice_base.h"
#include "qcd/QCD.h"

namespace Tessel {
namespace QCD {

template <class vobj>
void axpby_ssp(Lattice<vobj> &z, double a, const Lattice<vobj> &x, double b, const Lattice<vobj> &y,
               int s, int sp);
template <class vobj>
void axpby_ssp_pplus(Lattice<vobj> &z, double a, const Lattice<vobj> &x, double b,
                     const Lattice<vobj> &y, int s, int sp);
template <class vobj>
void axpby_ssp_pminus(Lattice<vobj> &z, double a, const Lattice<vobj> &x, double b,
                      const Lattice<vobj> &y, int s, int sp);

} // namespace QCD
} // namespace Tessel
