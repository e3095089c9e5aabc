// QCDInstances.h - the field operations on QCD site types that the library
// compiles once (QCDInstances.cc), declared here so that no other
// translation unit instantiates them again.
//
// Provides (namespace Tessel), as explicit instantiation declarations:
//   TesselParallelRNG::fill with the uniform distributions: the spinor and
//       the gauge field of vComplexD.
//   peekLocalSite: the gauge field of both precisions; pokeLocalSite: the
//       plain complex doubled links of both precisions.
//   pickCheckerboard: the doubled links of the plain and the two-flavour
//       policy (both precisions), the plain complex doubled links (both
//       precisions) and the vComplexD spinor.
//   predicatedWhere: the colour matrix of both precisions.
//   Cshift and its plane copies: the vComplexD spinor and the colour matrix
//       of both precisions.
// The operations themselves are the core's (lattice/, cshift/); the core
// names no QCD site type. Include this header, in place of the core headers
// it includes, wherever those operations meet QCD site types.
#pragma once

#include "cshift/Cshift_none.h"
#include "lattice/Lattice_comparison.h"
#include "lattice/Lattice_peekpoke.h"
#include "lattice/Lattice_rng.h"
#include "lattice/Lattice_transfer.h"
#include "qcd/QCD.h"

// Every list below is applied once with EXTERN = extern (here) and once with
// EXTERN empty (QCDInstances.cc).
#define TESSEL_QCD_RNG_FILL_INSTANCES(EXTERN)                                                      \
  TESSEL_RNG_FILL_INSTANCE(EXTERN, QCD::iSiteSpinor<vComplexD>)                                    \
  TESSEL_RNG_FILL_INSTANCE(EXTERN, QCD::iSiteGaugeField<vComplexD>)

#define TESSEL_QCD_PEEKPOKE_INSTANCES(EXTERN)                                                      \
  TESSEL_PEEK_INSTANCE(EXTERN, QCD::iSiteGaugeField<vComplexF>)                                    \
  TESSEL_PEEK_INSTANCE(EXTERN, QCD::iSiteGaugeField<vComplexD>)                                    \
  TESSEL_POKE_INSTANCE(EXTERN, QCD::iSiteDoubledGaugeField<ComplexF>)                              \
  TESSEL_POKE_INSTANCE(EXTERN, QCD::iSiteDoubledGaugeField<ComplexD>)

#define TESSEL_QCD_PICK_INSTANCES(EXTERN)                                                          \
  TESSEL_PICK_INSTANCE(EXTERN, QCD::iSiteDoubledGaugeField<vComplexF>)                             \
  TESSEL_PICK_INSTANCE(EXTERN, QCD::iSiteDoubledGaugeField<vComplexD>)                             \
  TESSEL_PICK_INSTANCE(EXTERN, QCD::iGparitySiteDoubledGaugeField<vComplexF>)                      \
  TESSEL_PICK_INSTANCE(EXTERN, QCD::iGparitySiteDoubledGaugeField<vComplexD>)                      \
  TESSEL_PICK_INSTANCE(EXTERN, QCD::iSiteDoubledGaugeField<ComplexF>)                              \
  TESSEL_PICK_INSTANCE(EXTERN, QCD::iSiteDoubledGaugeField<ComplexD>)                              \
  TESSEL_PICK_INSTANCE(EXTERN, QCD::iSiteSpinor<vComplexD>)

#define TESSEL_QCD_WHERE_INSTANCES(EXTERN)                                                         \
  TESSEL_WHERE_INSTANCE(EXTERN, QCD::iSiteColourMatrix<vComplexF>)                                 \
  TESSEL_WHERE_INSTANCE(EXTERN, QCD::iSiteColourMatrix<vComplexD>)

#define TESSEL_QCD_CSHIFT_INSTANCES(EXTERN)                                                        \
  TESSEL_CSHIFT_INSTANCES(EXTERN, QCD::iSiteSpinor<vComplexD>)                                     \
  TESSEL_CSHIFT_INSTANCES(EXTERN, QCD::iSiteColourMatrix<vComplexF>)                               \
  TESSEL_CSHIFT_INSTANCES(EXTERN, QCD::iSiteColourMatrix<vComplexD>)

namespace Tessel {

TESSEL_QCD_RNG_FILL_INSTANCES(extern)
TESSEL_QCD_PEEKPOKE_INSTANCES(extern)
TESSEL_QCD_PICK_INSTANCES(extern)
TESSEL_QCD_WHERE_INSTANCES(extern)
TESSEL_QCD_CSHIFT_INSTANCES(extern)

} // namespace Tessel
