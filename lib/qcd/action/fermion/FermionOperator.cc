// FermionOperator.cc - the one copy of the operator interface's defaults for
// every fermion field type and for the plain Wilson policy of both precisions.
#include "qcd/action/fermion/FermionOperator.h"

namespace Tessel {
namespace QCD {

template class SparseMatrixBase<Lattice<iSiteSpinor<vComplexF>>>;
template class SparseMatrixBase<Lattice<iSiteSpinor<vComplexD>>>;
template class SparseMatrixBase<Lattice<iGparitySiteSpinor<vComplexF>>>;
template class SparseMatrixBase<Lattice<iGparitySiteSpinor<vComplexD>>>;
template class CheckerBoardedSparseMatrixBase<Lattice<iSiteSpinor<vComplexF>>>;
template class CheckerBoardedSparseMatrixBase<Lattice<iSiteSpinor<vComplexD>>>;
template class CheckerBoardedSparseMatrixBase<Lattice<iGparitySiteSpinor<vComplexF>>>;
template class CheckerBoardedSparseMatrixBase<Lattice<iGparitySiteSpinor<vComplexD>>>;
template class FermionOperator<WilsonImpl<vComplexF, Nc>>;
template class FermionOperator<WilsonImpl<vComplexD, Nc>>;

} // namespace QCD
} // namespace Tessel
