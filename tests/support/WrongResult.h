// WrongResult.h - the deliberate fault of the test builds of the programs and
// of the kernel benchmark whose hopping term is wrong on purpose.
//
// Provides (namespace TesselTest):
//   SpoilFirstWord(out, variable)
//       Adds 1 to the first real word of out's first site, or makes it a NaN
//       when the environment variable named `variable` is "nan". out holds at
//       least one site.
#pragma once

#include <cstdlib>
#include <cstring>
#include <limits>

namespace TesselTest {

template <class Field> void SpoilFirstWord(Field &out, const char *variable) {
  typedef typename Field::vector_object::scalar_type::value_type Real;
  const char *by = std::getenv(variable);
  Real &first = reinterpret_cast<Real *>(&out._odata[0])[0];
  first = by && std::strcmp(by, "nan") == 0 ? std::numeric_limits<Real>::quiet_NaN()
                                            : first + Real(1);
}

} // namespace TesselTest
