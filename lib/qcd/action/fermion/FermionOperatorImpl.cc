// FermionOperatorImpl.cc - the one copy of the plain Wilson policy operations
// (DoubleStore, InsertForce5D) for both precisions.
#include "qcd/action/fermion/FermionOperatorImpl.h"

namespace Tessel {
namespace QCD {

template class WilsonImpl<vComplexF, Nc>;
template class WilsonImpl<vComplexD, Nc>;

} // namespace QCD
} // namespace Tessel
