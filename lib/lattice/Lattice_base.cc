// Lattice_base.cc - the compiled field instances and the refusal of a
// layout with more lanes than a field's vectors (see Lattice_base.h).
#include "lattice/Lattice_base.h"

#include <string>

namespace Tessel {

void RefuseFieldLanes(int layoutLanes, int vectorLanes, const char *path, unsigned line,
                      const char *function) {
  LayoutRefusal("the layout has " + std::to_string(layoutLanes) +
                " SIMD lanes, but the vectors of this field hold " + std::to_string(vectorLanes));
  assert_fail("layout->Nsimd() <= vobj::Nsimd()", path, line, function);
}

TESSEL_LATTICE_INSTANCES(, vComplexD)
TESSEL_LATTICE_INSTANCES(, vComplexF)
template class Lattice<iVector<iScalar<iMatrix<ComplexD, 3>>, 8>>;
template class Lattice<iVector<iScalar<iMatrix<ComplexF, 3>>, 8>>;
template class Lattice<iScalar<vUInt32>>;
template class Lattice<vUInt32>;

} // namespace Tessel
