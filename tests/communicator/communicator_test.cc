// The single-process communicator: identities, rank 0, refused extents.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "communicator/Communicator.h"

using Tessel::CartesianCommunicator;

TEST(Communicator, OneProcessState) {
  for (const std::vector<int> &p :
       {std::vector<int>{1, 1, 1, 1}, std::vector<int>{1, 1, 1, 1, 1}, std::vector<int>{}}) {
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

namespace {
// Values that a reduction passing through another type, or through
// arithmetic, would not return bit for bit: signed zeros, NaN payloads,
// subnormals, the largest values and integers beyond a double's mantissa.
template <class T> std::vector<T> awkwardValues();
template <> std::vector<float> awkwardValues<float>() {
  float nan_payload;
  const uint32_t bits = 0x7f812345u; // signalling
  std::memcpy(&nan_payload, &bits, sizeof bits);
  return {-0.0f,
          nan_payload,
          std::numeric_limits<float>::denorm_min(),
          std::numeric_limits<float>::max(),
          16777215.0f,
          -1.0f / 3.0f,
          3.5f};
}
template <> std::vector<double> awkwardValues<double>() {
  double nan_payload;
  const uint64_t bits = 0xfff0000000abcdefull; // negative, signalling
  std::memcpy(&nan_payload, &bits, sizeof bits);
  return {-0.0,
          nan_payload,
          std::numeric_limits<double>::denorm_min(),
          -std::numeric_limits<double>::max(),
          9007199254740993.0,
          1.0 / 3.0,
          -1.0};
}
template <> std::vector<uint32_t> awkwardValues<uint32_t>() {
  return {0u, 0xffffffffu, 0x80000000u, 16777217u, 7u};
}
template <> std::vector<uint64_t> awkwardValues<uint64_t>() {
  return {0ull, 0xffffffffffffffffull, 9007199254740993ull, 0x8000000000000001ull, 7ull};
}

struct ReductionCase {
  const char *name;
  // Bytes of the values to reduce, followed by a guard that must stay untouched.
  std::vector<unsigned char> bytes;
  int count; // elements handed to the reduction
  std::function<void(Tessel::CartesianCommunicator &, void *, int)> reduce;
};

template <class T> std::vector<unsigned char> bytesOf(const std::vector<T> &v) {
  std::vector<unsigned char> b(v.size() * sizeof(T) + 16, 0xA5);
  if (!v.empty()) std::memcpy(b.data(), v.data(), v.size() * sizeof(T));
  return b;
}

// One case per value for the scalar sums, and the whole list, one value and
// none for the vector sums.
template <class T> void addScalarCases(std::vector<ReductionCase> &cases, const char *name) {
  for (T v : awkwardValues<T>())
    cases.push_back({name, bytesOf(std::vector<T>{v}), 1,
                     [](Tessel::CartesianCommunicator &c, void *p, int) { c.GlobalSum(*(T *)p); }});
}
template <class T> void addVectorCases(std::vector<ReductionCase> &cases, const char *name) {
  const std::vector<T> all = awkwardValues<T>();
  auto reduce = [](Tessel::CartesianCommunicator &c, void *p, int n) {
    c.GlobalSumVector((T *)p, n);
  };
  cases.push_back({name, bytesOf(all), (int)all.size(), reduce});
  cases.push_back({name, bytesOf(std::vector<T>{all[1]}), 1, reduce});
  cases.push_back({name, bytesOf(all), 0, reduce});
}
} // namespace

// With one process every sum is its own operand: each reduction, in every
// type it is offered for, leaves its data bit for bit, for any count
// including 0, and touches nothing past the count.
TEST(Communicator, EveryReductionLeavesItsDataBitForBit) {
  std::vector<ReductionCase> cases;
  addScalarCases<float>(cases, "GlobalSum(float)");
  addScalarCases<double>(cases, "GlobalSum(double)");
  addScalarCases<uint32_t>(cases, "GlobalSum(uint32_t)");
  addScalarCases<uint64_t>(cases, "GlobalSum(uint64_t)");
  addVectorCases<float>(cases, "GlobalSumVector(float*)");
  addVectorCases<double>(cases, "GlobalSumVector(double*)");
  cases.push_back({"Broadcast", bytesOf(awkwardValues<double>()), 7,
                   [](Tessel::CartesianCommunicator &c, void *p, int) {
                     c.Broadcast(0, p, 7 * sizeof(double));
                   }});
  cases.push_back({"BroadcastWorld", bytesOf(awkwardValues<float>()), 7,
                   [](Tessel::CartesianCommunicator &, void *p, int) {
                     CartesianCommunicator::BroadcastWorld(0, p, 7 * sizeof(float));
                   }});

  for (const std::vector<int> &layout :
       {std::vector<int>{1, 1, 1, 1}, std::vector<int>{1, 1, 1, 1, 1}}) {
    CartesianCommunicator c(layout);
    for (const ReductionCase &rc : cases) {
      std::vector<unsigned char> data = rc.bytes;
      rc.reduce(c, data.data(), rc.count);
      EXPECT_EQ(std::memcmp(data.data(), rc.bytes.data(), data.size()), 0)
          << rc.name << " count " << rc.count << " in " << layout.size() << " dimensions";
    }
    // No elements: the pointer is never followed, and the communicator is
    // left as it was.
    const CartesianCommunicator before = c;
    c.GlobalSumVector((float *)nullptr, 0);
    c.GlobalSumVector((double *)nullptr, 0);
    EXPECT_EQ(c._ndimension, before._ndimension);
    EXPECT_EQ(c._processors, before._processors);
    EXPECT_EQ(c._processor_coords, before._processor_coords);
    EXPECT_EQ(c._processor_count, before._processor_count);
    EXPECT_EQ(c._processor_rank, before._processor_rank);
  }
}

TEST(CommunicatorDeathTest, RefusesSplitDimensionsAndTransfers) {
  EXPECT_DEATH(CartesianCommunicator({1, 2, 1, 1}),
               "communicator/Communicator_none:47: .*Assertion `_processors\\[d\\]==1' failed");
  CartesianCommunicator c({1, 1, 1, 1});
  char a[4], b[4];
  EXPECT_DEATH(c.SendToRecvFrom(a, 0, b, 0, 4), "communicator/Communicator_none:76: .*`0' failed");
}
