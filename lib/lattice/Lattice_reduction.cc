// Lattice_reduction.cc - the compiled instances of the inner products: the
// spinor fields of both precisions, one and two flavours.
#include "lattice/Lattice_reduction.h"

namespace Tessel {

TESSEL_REDUCTION_INSTANCE(, iScalar<iVector<iVector<vComplexD, 3>, 4>>)
TESSEL_REDUCTION_INSTANCE(, iScalar<iVector<iVector<vComplexF, 3>, 4>>)
TESSEL_REDUCTION_INSTANCE(, iVector<iVector<iVector<vComplexD, 3>, 4>, 2>)
TESSEL_REDUCTION_INSTANCE(, iVector<iVector<iVector<vComplexF, 3>, 4>, 2>)

} // namespace Tessel
