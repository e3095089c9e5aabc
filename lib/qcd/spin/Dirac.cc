// Dirac.cc - the report of an unknown gamma selector, and the gamma product
// compiled for the double-precision spinor.
#include "qcd/spin/Dirac.h"

#include <cstring>
#include <string>

namespace Tessel {
namespace QCD {

void gammaSelectorFailure(const char *pretty) {
  std::string text =
      "typename std::enable_if<matchTesselTensorIndex<iVector<vtype, Ns>, SpinorIndex>::value, "
      "iVector<vtype, Ns> >::type Tessel::QCD::operator*(const Tessel::QCD::Gamma &, "
      "const iVector<vtype, Ns> &)";
  if (const char *instance = std::strstr(pretty, " [")) text += instance;
  ::Tessel::assert_fail("0", "../lib/qcd/spin/Dirac", 516, text.c_str());
}

template iVector<iVector<vComplexD, Nc>, Ns> operator*(const Gamma &,
                                                       const iVector<iVector<vComplexD, Nc>, Ns> &);
template iSiteSpinor<vComplexD> operator*(const Gamma &, const iSiteSpinor<vComplexD> &);

} // namespace QCD
} // namespace Tessel
