// Tensor_instances.cc - the site-object functions compiled into the library
// for the site types and precisions that use them:
//   spin traces of both spin-colour matrix forms and the copy assignment of
//   the spin-colour matrix (the force insertion of the fermion policies);
//   extract (pointer form) of half spinors, extract and merge (list form) of
//   colour matrices, merge of the plain-complex doubled links, extract and
//   merge of bare vUInt32 vectors.
#include "qcd/QCD.h"

namespace Tessel {

TESSEL_SPIN_TRACE_INSTANCES(, vComplexD)
TESSEL_SPIN_TRACE_INSTANCES(, vComplexF)

#define TESSEL_LANE_INSTANCES(vtype, ctype)                                                                  \
  template void extract(const QCD::iSiteHalfSpinor<vtype> &,                                                 \
                        std::vector<QCD::iSiteHalfSpinor<vtype>::scalar_object *> &, int);                   \
  template void extract(const QCD::iSiteColourMatrix<vtype> &,                                               \
                        std::vector<QCD::iSiteColourMatrix<vtype>::scalar_object> &);                        \
  template void merge(QCD::iSiteColourMatrix<vtype> &, std::vector<QCD::iSiteColourMatrix<vtype>::scalar_object> &); \
  template void merge(QCD::iSiteDoubledGaugeField<ctype> &,                                                  \
                      std::vector<QCD::iSiteDoubledGaugeField<ctype>::scalar_object> &);

TESSEL_LANE_INSTANCES(vComplexD, ComplexD)
TESSEL_LANE_INSTANCES(vComplexF, ComplexF)

template void extract(const vUInt32 &, std::vector<uint32_t> &);
template void merge(vUInt32 &, std::vector<uint32_t> &);

} // namespace Tessel
