// Communicator_none.cc - the communicator of a run with one process
// (see Communicator.h). Every process extent is 1, so reductions and
// broadcasts are identities and no point-to-point transfer is ever needed.
#include "communicator/Communicator.h"

#include "Assert.h"

namespace Tessel {

static const char *const kPath = "communicator/Communicator_none";

void CartesianCommunicator::Init(int * /*argc*/, char *** /*argv*/) {}

CartesianCommunicator::CartesianCommunicator(const std::vector<int> &processors) {
  _processors = processors;
  _ndimension = _processors.size();
  _processor_coords.resize(_ndimension);
  _processor_count = 1;
  _processor_rank = 0;
  for (uint64_t d = 0; d < _ndimension; d++) {
    tessel_assert_text_at(_processors[d] == 1, "_processors[d]==1", kPath, 47);
    _processor_coords[d] = 0;
  }
}

void CartesianCommunicator::ShiftedRanks(int /*dim*/, int /*shift*/, int &dest, int &source) {
  dest = 0;
  source = 0;
}

void CartesianCommunicator::SendRecvPacket(void *, void *, int, int, int) {
  tessel_assert_at(0, kPath, 65);
}

void CartesianCommunicator::SendToRecvFrom(void *, int, void *, int, int) {
  tessel_assert_at(0, kPath, 76);
}

void CartesianCommunicator::SendToRecvFromBegin(std::vector<CommsRequest_t> &, void *, int, void *,
                                                int, int) {
  tessel_assert_at(0, kPath, 85);
}

void CartesianCommunicator::SendToRecvFromComplete(std::vector<CommsRequest_t> &) {
  tessel_assert_at(0, kPath, 89);
}

int Rank() { return 0; }

} // namespace Tessel
