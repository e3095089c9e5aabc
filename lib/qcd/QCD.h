// QCD.h - the index counts, index-level tags and site types of lattice QCD.
//
// Provides (namespace Tessel::QCD):
//   Nc = 3 colours, Ns = 4 spins, Nhs = 2 half-spin components, Nd = 4
//   directions, Nds = 8 doubled links, Nflavour = 2 flavours.
//   DirectionIndex = FlavourIndex = 0, SpinorIndex = 1, ColourIndex = 2:
//   the index levels, numbered from the outermost (see Tensor_index.h).
//   Site types over a word type vtype (vComplexD, vComplexF, or a plain
//   complex number for scalar objects); word (indices) at memory position:
//     iSiteSpinor             iScalar<iVector<iVector<vtype,3>,4>>   (s,c) 3s+c
//     iSiteHalfSpinor         iScalar<iVector<iVector<vtype,3>,2>>   (s,c) 3s+c
//     iSiteColourMatrix       iScalar<iScalar<iMatrix<vtype,3>>>     (i,j) 3i+j
//     iSiteGaugeField         iVector<iScalar<iMatrix<vtype,3>>,4>   (mu,i,j) 9mu+3i+j
//     iSiteDoubledGaugeField  iVector<iScalar<iMatrix<vtype,3>>,8>   (p,i,j) 9p+3i+j
//     iSiteSpinColourMatrix   iMatrix<iMatrix<vtype,3>,4>            (s,s',i,j) 36s+9s'+3i+j
//     iGparitySiteSpinor      iVector<iVector<iVector<vtype,3>,4>,2> (f,s,c) 12f+3s+c
//     iGparitySiteHalfSpinor  iVector<iVector<iVector<vtype,3>,2>,2> (f,s,c) 6f+3s+c
//     iGparitySiteDoubledGaugeField iVector<iVector<iScalar<iMatrix<vtype,3>>,8>,2>
//                                                                    (f,p,i,j) 72f+9p+3i+j
//     iGparitySiteSpinColourMatrix  iMatrix<iMatrix<iMatrix<vtype,3>,4>,2>
//                                       (f,f',s,s',i,j) 144(2f+f')+36s+9s'+3i+j
//   The spin traces of the two spin-colour matrix forms and the copy
//   assignment of iSiteSpinColourMatrix are compiled once into the library
//   for both precisions (QCDInstances.cc).
#pragma once

#include "tensors/Tensors.h"

namespace Tessel {
namespace QCD {

static constexpr int Nc = 3;
static constexpr int Ns = 4;
static constexpr int Nhs = 2;
static constexpr int Nd = 4;
static constexpr int Nds = 8;
static constexpr int Nflavour = 2;

static constexpr int DirectionIndex = 0;
static constexpr int FlavourIndex = 0;
static constexpr int SpinorIndex = 1;
static constexpr int ColourIndex = 2;

template <class vtype> using iSiteSpinor = iScalar<iVector<iVector<vtype, Nc>, Ns>>;
template <class vtype> using iSiteHalfSpinor = iScalar<iVector<iVector<vtype, Nc>, Nhs>>;
template <class vtype> using iSiteColourMatrix = iScalar<iScalar<iMatrix<vtype, Nc>>>;
template <class vtype> using iSiteGaugeField = iVector<iScalar<iMatrix<vtype, Nc>>, Nd>;
template <class vtype> using iSiteDoubledGaugeField = iVector<iScalar<iMatrix<vtype, Nc>>, Nds>;
template <class vtype> using iSiteSpinColourMatrix = iMatrix<iMatrix<vtype, Nc>, Ns>;

template <class vtype>
using iGparitySiteSpinor = iVector<iVector<iVector<vtype, Nc>, Ns>, Nflavour>;
template <class vtype>
using iGparitySiteHalfSpinor = iVector<iVector<iVector<vtype, Nc>, Nhs>, Nflavour>;
template <class vtype>
using iGparitySiteDoubledGaugeField = iVector<iVector<iScalar<iMatrix<vtype, Nc>>, Nds>, Nflavour>;
template <class vtype>
using iGparitySiteSpinColourMatrix = iMatrix<iMatrix<iMatrix<vtype, Nc>, Ns>, Nflavour>;

} // namespace QCD

// Compiled once in the library (QCDInstances.cc).
#define TESSEL_SPIN_TRACE_INSTANCES(EXTERN, vtype)                                                 \
  EXTERN template iScalar<iMatrix<vtype, QCD::Nc>> traceIndex<QCD::SpinorIndex>(                   \
      QCD::iSiteSpinColourMatrix<vtype>);                                                          \
  EXTERN template iMatrix<iScalar<iMatrix<vtype, QCD::Nc>>, QCD::Nflavour>                         \
      traceIndex<QCD::SpinorIndex>(QCD::iGparitySiteSpinColourMatrix<vtype>);                      \
  EXTERN template QCD::iSiteSpinColourMatrix<vtype> &QCD::iSiteSpinColourMatrix<vtype>::operator=( \
      const QCD::iSiteSpinColourMatrix<vtype> &);

TESSEL_SPIN_TRACE_INSTANCES(extern, vComplexD)
TESSEL_SPIN_TRACE_INSTANCES(extern, vComplexF)

} // namespace Tessel
