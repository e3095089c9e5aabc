// Cshift_none.cc - the shift instances compiled into the library: the
// double-precision spinor (reference hopping term) and the colour matrix of
// both precisions (backward links of the doubled gauge fields).
#include "cshift/Cshift_none.h"

namespace Tessel {

TESSEL_CSHIFT_INSTANCES(, QCD::iSiteSpinor<vComplexD>)
TESSEL_CSHIFT_INSTANCES(, QCD::iSiteColourMatrix<vComplexF>)
TESSEL_CSHIFT_INSTANCES(, QCD::iSiteColourMatrix<vComplexD>)

} // namespace Tessel
