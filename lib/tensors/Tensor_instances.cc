// Tensor_instances.cc - the lane functions of bare vUInt32 vectors (extract
// and merge, list form), compiled once into the library. The site-object
// functions on QCD site types are compiled by the QCD layer
// (QCDInstances.cc).
#include "tensors/Tensors.h"

namespace Tessel {

template void extract(const vUInt32 &, std::vector<uint32_t> &);
template void merge(vUInt32 &, std::vector<uint32_t> &);

} // namespace Tessel
