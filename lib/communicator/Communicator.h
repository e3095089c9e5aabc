// Communicator.h - the single-process Cartesian communicator.
//
// Provides:
//   Tessel::CartesianCommunicator  process layout, rank and coordinates, global
//     sums, broadcasts, barrier and point-to-point transfers, in the form of a
//     run with exactly one process:
//     - constructor(processors): copies the layout; every extent must be 1
//       (check "_processors[d]==1"); rank 0, coordinates all 0.
//     - GlobalSum / GlobalSumVector / Broadcast / BroadcastWorld leave their
//       data unchanged; Barrier returns at once; ShiftedRanks gives 0 and 0;
//       RankFromProcessorCoor gives 0; ProcessorCoorFromRank leaves its
//       argument (a vector of zeros from every caller) unchanged.
//     - SendRecvPacket, SendToRecvFrom, SendToRecvFromBegin and
//       SendToRecvFromComplete have no single-process form: a call is a
//       programming error and fails the check "0".
//   Tessel::CommsRequest_t  element type of the split transfers' request lists.
//   Tessel::Rank()          this process's rank, 0.
#pragma once

#include <cstdint>
#include <vector>

namespace Tessel {

typedef int CommsRequest_t;

class CartesianCommunicator {
public:
  int _processor_count;
  std::vector<int> _processors;
  int _processor_rank;
  std::vector<int> _processor_coords;
  uint64_t _ndimension;

  static void Init(int *argc, char ***argv);

  explicit CartesianCommunicator(const std::vector<int> &processors);

  int ThisRank() const { return _processor_rank; }

  void GlobalSum(float &) {}
  void GlobalSum(double &) {}
  void GlobalSum(uint32_t &) {}
  void GlobalSum(uint64_t &) {}
  void GlobalSumVector(float *, int) {}
  void GlobalSumVector(double *, int) {}

  void Barrier() {}
  void Broadcast(int /*root*/, void * /*data*/, int /*bytes*/) {}
  static void BroadcastWorld(int /*root*/, void * /*data*/, int /*bytes*/) {}

  void ShiftedRanks(int dim, int shift, int &dest, int &source);
  int RankFromProcessorCoor(std::vector<int> & /*coor*/) { return 0; }
  void ProcessorCoorFromRank(int /*rank*/, std::vector<int> & /*coor*/) {}

  void SendRecvPacket(void *xmit, void *recv, int xmit_to_rank, int recv_from_rank, int bytes);
  void SendToRecvFrom(void *xmit, int xmit_to_rank, void *recv, int recv_from_rank, int bytes);
  void SendToRecvFromBegin(std::vector<CommsRequest_t> &list, void *xmit, int xmit_to_rank,
                           void *recv, int recv_from_rank, int bytes);
  void SendToRecvFromComplete(std::vector<CommsRequest_t> &list);
};

int Rank();

} // namespace Tessel
