// Lattice_base.cc - the compiled field instances (see Lattice_base.h).
#include "lattice/Lattice_base.h"

namespace Tessel {

TESSEL_LATTICE_INSTANCES(, vComplexD)
TESSEL_LATTICE_INSTANCES(, vComplexF)
template class Lattice<iVector<iScalar<iMatrix<ComplexD, 3>>, 8>>;
template class Lattice<iVector<iScalar<iMatrix<ComplexF, 3>>, 8>>;
template class Lattice<iScalar<vUInt32>>;
template class Lattice<vUInt32>;

} // namespace Tessel
