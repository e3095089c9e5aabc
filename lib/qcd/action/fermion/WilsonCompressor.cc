// WilsonCompressor.cc - the one copy of the Wilson stencil, its halo exchange
// and plane gathers for the single- and two-flavour spinors of both precisions.
#include "qcd/action/fermion/WilsonCompressor.h"

namespace Tessel {

TESSEL_WILSON_STENCIL_INSTANCES(, QCD::iSiteSpinor<vComplexF>, QCD::iSiteHalfSpinor<vComplexF>)
TESSEL_WILSON_STENCIL_INSTANCES(, QCD::iSiteSpinor<vComplexD>, QCD::iSiteHalfSpinor<vComplexD>)
TESSEL_WILSON_STENCIL_INSTANCES(, QCD::iGparitySiteSpinor<vComplexF>,
                                QCD::iGparitySiteHalfSpinor<vComplexF>)
TESSEL_WILSON_STENCIL_INSTANCES(, QCD::iGparitySiteSpinor<vComplexD>,
                                QCD::iGparitySiteHalfSpinor<vComplexD>)

} // namespace Tessel
