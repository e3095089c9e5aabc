// hop_rate.cc - the hopping-rate program.
//
// Provides main: fills a gauge field and a five-dimensional source from fixed
// seeds, builds the hopping term directly from shifts, links and gamma
// matrices as a reference, constructs the domain-wall operator with the
// optimised-kernel switch set, times 50 applications of its hopping term and
// reports the time, the norms of result and reference, the rate in Mflop/s
// and the norm of their difference on the Message stream.
//
// Options: the library's, and "--asynch" (copied into the operator's policy
// parameters; it changes nothing else).
//
// Exit status: 0 when the hopping term agrees with the reference;
// 1 when normSquared(reference - result) exceeds 1e-20 times
// normSquared(reference) (or is not a number): one Error line then follows
// the report, so a wrong kernel never passes as a measurement. Command lines
// the library refuses stop the run in start-up with the library's message.
// Before any layout is built: a lattice the four layouts cannot hold is
// refused with one Error line naming it, the layout and the rule it breaks;
// a lattice whose fields would not fit in the memory the system can give is
// refused with one Error line with the bytes needed and available; exit 1.
// Each of these Error lines goes to standard error when "--log" disabled the
// Error stream or standard output does not take it (TesselLogExitReason).
// A report that cannot be written to standard output (a full device, a
// closed descriptor): one line on standard error with the system's reason,
// after any such Error line; exit 1.
#include <sys/time.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Init.h"
#include "Log.h"
#include "StandardStreams.h"
#include "Threads.h"
#include "cshift/Cshift_none.h"
#include "lattice/Lattice_arith.h"
#include "lattice/Lattice_base.h"
#include "lattice/Lattice_reduction.h"
#include "lattice/Lattice_rng.h"
#include "qcd/QCD.h"
#include "qcd/action/fermion/DomainWallFermion.h"
#include "qcd/action/fermion/WilsonKernelsStatic.h"
#include "qcd/spin/Dirac.h"
#include "qcd/utils/SpaceTimeTessel.h"

#include "ProgramMemory.h"
#include "ProgramOutput.h"
#include "ProgramSeeds.h"

using namespace Tessel;
using namespace Tessel::QCD;

typedef WilsonImpl<vComplexD, Nc> Impl;
typedef Impl::FermionField FermionField;
typedef Impl::GaugeField GaugeField;
typedef Impl::GaugeLinkField ColourMatrixField;

namespace {

bool overlapComms = false;

// GammaId of the gamma matrix of direction 0..3 (x, y, z, t).
const int Gmu[4] = {Gamma::GammaDirX, Gamma::GammaDirY, Gamma::GammaDirZ, Gamma::GammaDirT};

// The layouts live until the process ends and are never released; they are
// held here so that they stay reachable after main returns.
TesselCartesian *layout4 = nullptr;
TesselRedBlackCartesian *layout4cb = nullptr;
TesselCartesian *layout5 = nullptr;
TesselRedBlackCartesian *layout5cb = nullptr;

// Largest normSquared(difference) / normSquared(reference) taken as rounding.
const double agreementBound = 1e-20;

// What the run holds at its peak: both generators, the five spinor fields
// and the temporaries of the reference term (a shifted spinor field and one
// colour-matrix field), links4, links5 and the four link fields, and the
// operator.
std::size_t runMemoryEstimate(const std::vector<int> &latticeSize, int Ls) {
  const ProgramMemory::SiteCounts c = ProgramMemory::siteCounts(latticeSize, Ls);
  const std::size_t outer4 = c.outer4, outer5 = c.outer5;
  const std::size_t spinor = sizeof(FermionField::vector_object);
  const std::size_t links = sizeof(GaugeField::vector_object);
  const std::size_t link = sizeof(ColourMatrixField::vector_object);
  const std::size_t generators = (c.sites4 + c.sites5) * ProgramMemory::rngSiteBytes();
  const std::size_t fields =
      6 * outer5 * spinor + outer4 * links + outer5 * links + 5 * outer5 * link;
  return generators + fields + ProgramMemory::operatorBytes(latticeSize, Ls);
}

// The exit status: status as it is, or 1 with one line on standard error
// when the report could not be written.
int finish(int status) {
  std::string reason;
  if (TesselStandardOutputFailed(reason)) return ProgramOutput::lostOutput("hop_rate", reason);
  return status;
}

// The extents joined by ".", as typed after "--tessel" (e.g. "8.8.8.6").
std::string latticeName(const std::vector<int> &latticeSize) {
  std::string name;
  for (std::size_t d = 0; d < latticeSize.size(); d++)
    name += (d ? "." : "") + std::to_string(latticeSize[d]);
  return name;
}

double wallClockMicroseconds(const struct timeval &tv) {
  return (double)tv.tv_usec + (double)tv.tv_sec * 1.0e6;
}

} // namespace

int main(int argc, char **argv) {
  const int Ls = 16;
  const int ncall = 50;

  Tessel_init(&argc, &argv);
  if (!TesselStandardOutputOpen()) return finish(0);

  if (TesselCmdOptionExists(argv, argv + argc, "--asynch")) overlapComms = true;

  std::cout << TesselLogMessage << "Tessel is setup to use " << TesselThread::_threads << " threads"
            << std::endl;
  std::vector<int> latticeSize = TesselDefaultLatt();
  const std::string lattice = latticeName(latticeSize);

  // Both refusals come before any layout or field exists.
  const std::string refusal = SpaceTimeTessel::refusalOfFourFiveDim(
      latticeSize, TesselDefaultSimd(4, vComplexD::Nsimd()), TesselDefaultMpi(), Ls);
  if (!refusal.empty()) {
    TesselLogExitReason(TesselLogError, "hop_rate: the lattice " + lattice + " x Ls " +
                                            std::to_string(Ls) + " cannot be laid out: " + refusal);
    return finish(1);
  }
  const std::size_t needed = runMemoryEstimate(latticeSize, Ls);
  const std::size_t available = ProgramMemory::availableMemoryBytes();
  if (needed > available) {
    TesselLogExitReason(TesselLogError, "hop_rate: the lattice " + lattice + " x Ls " +
                                            std::to_string(Ls) + " needs about " +
                                            std::to_string(needed) + " bytes, but only " +
                                            std::to_string(available) + " bytes are available");
    return finish(1);
  }

  layout4 = SpaceTimeTessel::makeFourDimTessel(
      TesselDefaultLatt(), TesselDefaultSimd(4, vComplexD::Nsimd()), TesselDefaultMpi());
  layout4cb = SpaceTimeTessel::makeFourDimRedBlackTessel(layout4);
  layout5 = SpaceTimeTessel::makeFiveDimTessel(Ls, layout4);
  layout5cb = SpaceTimeTessel::makeFiveDimRedBlackTessel(Ls, layout4);

  TesselParallelRNG rng4(layout4);
  TesselParallelRNG rng5(layout5);
  ProgramSeeds::seedGenerators(rng4, rng5);

  FermionField source(layout5);
  rng5.fill(source, rng5._uniform_dists);
  FermionField result(layout5);
  result = Zero();
  FermionField reference(layout5);
  reference = Zero();
  FermionField scratch(layout5);
  FermionField difference(layout5);

  GaugeField links4(layout4);
  rng4.fill(links4, rng4._uniform_dists);

  // Every slice of the fifth dimension carries the same four-dimensional links.
  GaugeField links5(layout5);
  for (int ss = 0; ss < layout4->oSites(); ss++)
    for (int s = 0; s < Ls; s++) streamingStore(links5._odata[Ls * ss + s], links4._odata[ss]);

  std::vector<ColourMatrixField> linkFields;
  linkFields.reserve(Nd);
  for (int mu = 0; mu < Nd; mu++) {
    linkFields.emplace_back(layout5);
    linkFields[mu] = PeekIndex<DirectionIndex>(links5, mu);
  }

  // Reference: -1/2 sum_mu (1 - G_mu) U_mu(x) psi(x + mu) + (1 + G_mu) U_mu(x - mu)^+ psi(x - mu).
  reference = Zero();
  for (int mu = 0; mu < Nd; mu++) {
    const int d = mu + 1;
    const Gamma G((Gamma::GammaId)Gmu[mu]);
    scratch = linkFields[mu] * Cshift(source, d, 1);
    reference = reference + scratch - G * scratch;
    scratch = adjoint(linkFields[mu]) * source;
    scratch = Cshift(scratch, d, -1);
    reference = reference + scratch + G * scratch;
  }
  reference = reference * ComplexD(-0.5, 0.0);

  WilsonImplParams params;
  params.reserved_flag = overlapComms;
  const double processCount = layout4->_processor_count;
  WilsonKernelsStatic::AsmOpt = 1;

  DomainWallFermion<Impl> Dw(links4, *layout5, *layout5cb, *layout4, *layout4cb, 0.1, 1.8, params);
  FermionOperator<Impl> &op = Dw;

  std::cout << TesselLogMessage << "Calling Dw" << std::endl;
  struct timeval start;
  gettimeofday(&start, nullptr);
  const double t0 = wallClockMicroseconds(start);
  for (int i = 0; i < ncall; i++) op.Dhop(source, result, DaggerNo);
  struct timeval stop;
  gettimeofday(&stop, nullptr);
  const double L0 = latticeSize[0];
  const double L1 = latticeSize[1];
  const double L2 = latticeSize[2];
  const double L3 = latticeSize[3];

  const double elapsed = wallClockMicroseconds(stop) - t0;
  std::cout << TesselLogMessage << "Called Dw " << ncall << " times in " << elapsed << " us"
            << std::endl;

  const double normResult = normSquared(result);
  const double normReference = normSquared(reference);
  std::cout << TesselLogMessage << "norm result " << normResult << std::endl;
  std::cout << TesselLogMessage << "norm ref    " << normReference << std::endl;

  const double rate = ((((((L0 * (double)Ls) * L1) * L2) * L3) * 1344.0) * (double)ncall) / elapsed;
  std::cout << TesselLogMessage << "mflop/s =   " << rate << std::endl;
  std::cout << TesselLogMessage << "mflop/s per node =  " << rate / processCount << std::endl;

  difference = reference - result;
  const double normDifference = normSquared(difference);
  std::cout << TesselLogMessage << "norm diff   " << normDifference << std::endl;

  // Written so that a difference that is not a number fails too.
  int status = 0;
  if (!(normDifference <= agreementBound * normReference)) {
    std::ostringstream line;
    line << "hop_rate: the hopping term disagrees with the reference: norm diff / norm ref = "
         << normDifference / normReference << " (bound " << agreementBound << ")";
    TesselLogExitReason(TesselLogError, line.str());
    status = 1;
  }

  Tessel_finalize();
  return finish(status);
}
