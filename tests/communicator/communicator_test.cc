// The single-process communicator: identities, rank 0, refused extents.
#include <gtest/gtest.h>

#include <cstring>

#include "communicator/Communicator.h"

using Tessel::CartesianCommunicator;

TEST(Communicator, OneProcessState) {
  for (const std::vector<int> &p : {std::vector<int>{1, 1, 1, 1}, std::vector<int>{1, 1, 1, 1, 1},
                                    std::vector<int>{}}) {
    CartesianCommunicator c(p);
    EXPECT_EQ(c._processor_count, 1);
    EXPECT_EQ(c._processor_rank, 0);
    EXPECT_EQ(c.ThisRank(), 0);
    EXPECT_EQ(c._ndimension, p.size());
    EXPECT_EQ(c._processor_coords, std::vector<int>(p.size(), 0));
    EXPECT_EQ(c._processors, p);
  }
}

TEST(Communicator, ReductionsAndBroadcastsAreIdentities) {
  CartesianCommunicator c({1, 1, 1, 1});
  double v[2] = {3.5, -1};
  c.GlobalSumVector(v, 2);
  EXPECT_EQ(v[0], 3.5);
  EXPECT_EQ(v[1], -1);
  uint32_t n = 7;
  c.GlobalSum(n);
  EXPECT_EQ(n, 7u);
  unsigned char buf[16], ref[16];
  for (int i = 0; i < 16; i++) buf[i] = ref[i] = (unsigned char)(i * 37);
  c.Broadcast(0, buf, 16);
  CartesianCommunicator::BroadcastWorld(0, buf, 16);
  EXPECT_EQ(std::memcmp(buf, ref, 16), 0);
  int dest = -1, src = -1;
  c.ShiftedRanks(3, -2, dest, src);
  EXPECT_EQ(dest, 0);
  EXPECT_EQ(src, 0);
}

TEST(CommunicatorDeathTest, RefusesSplitDimensionsAndTransfers) {
  EXPECT_DEATH(CartesianCommunicator({1, 2, 1, 1}),
               "communicator/Communicator_none:47: .*Assertion `_processors\\[d\\]==1' failed");
  CartesianCommunicator c({1, 1, 1, 1});
  char a[4], b[4];
  EXPECT_DEATH(c.SendToRecvFrom(a, 0, b, 0, 4), "communicator/Communicator_none:76: .*`0' failed");
}
