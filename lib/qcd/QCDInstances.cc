// QCDInstances.cc - the one copy in the library of the core's field, shift
// and site-object operations on QCD site types: the lists of QCDInstances.h,
// and the site-object functions of the fermion policies:
//   spin traces of both spin-colour matrix forms and the copy assignment of
//   the spin-colour matrix (declared in QCD.h; the force insertion of the
//   plain and the two-flavour policy);
//   extract (pointer form) of half spinors, extract and merge (list form) of
//   colour matrices, merge of the plain-complex doubled links.
#include "qcd/QCDInstances.h"

namespace Tessel {

TESSEL_QCD_RNG_FILL_INSTANCES()
TESSEL_QCD_PEEKPOKE_INSTANCES()
TESSEL_QCD_PICK_INSTANCES()
TESSEL_QCD_WHERE_INSTANCES()
TESSEL_QCD_CSHIFT_INSTANCES()

TESSEL_SPIN_TRACE_INSTANCES(, vComplexD)
TESSEL_SPIN_TRACE_INSTANCES(, vComplexF)

#define TESSEL_LANE_INSTANCES(vtype, ctype)                                                        \
  template void extract(const QCD::iSiteHalfSpinor<vtype> &,                                       \
                        std::vector<QCD::iSiteHalfSpinor<vtype>::scalar_object *> &, int);         \
  template void extract(const QCD::iSiteColourMatrix<vtype> &,                                     \
                        std::vector<QCD::iSiteColourMatrix<vtype>::scalar_object> &);              \
  template void merge(QCD::iSiteColourMatrix<vtype> &,                                             \
                      std::vector<QCD::iSiteColourMatrix<vtype>::scalar_object> &);                \
  template void merge(QCD::iSiteDoubledGaugeField<ctype> &,                                        \
                      std::vector<QCD::iSiteDoubledGaugeField<ctype>::scalar_object> &);

TESSEL_LANE_INSTANCES(vComplexD, ComplexD)
TESSEL_LANE_INSTANCES(vComplexF, ComplexF)

#undef TESSEL_LANE_INSTANCES

} // namespace Tessel
