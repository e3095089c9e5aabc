// Stencil.h - neighbour tables of nearest-neighbour operators and their halo.
//
// Provides (namespace Tessel):
//   StencilEntry   one neighbour of one point at one outer site:
//     _nbr_offset       local: outer site of the neighbour in the source field;
//                       halo: index of its compressed site in comm_buf
//     _nbr_byte_offset  the same position in bytes, kept for optimised readers
//                       only; it wraps at 2^32 on large lattices, so nothing in
//                       the library addresses memory through it
//     _nbr_is_local     1: read the source field, 0: read comm_buf
//     _nbr_permute      0: use the neighbour vector as it is; else the number of
//                       lane blocks the neighbour's lanes are shifted by
//     _nbr_wraps        1 when the step wrapped around the reduced extent
//   HaloPacket     one transfer of a halo exchange (send/receive pointers,
//                  ranks, bytes, completion flag).
//   LaneMerge<cobj>  one deferred lane merge (never kept: merges run at once).
//   CartesianStencil<vobj, cobj>
//     CartesianStencil(layout, npoints, checkerboard, directions, displacements)
//         Builds the table for points p < npoints (dimension directions[p],
//         displacement displacements[p], not reduced) for the sites of the
//         layout: entry of point p at outer site s is
//         _neighbours[p + _point_count*s], each written exactly once. On a
//         red-black layout the stencil reads fields of parity `checkerboard`
//         and its outer sites are those of the other parity. Refuses lists of
//         different lengths, fewer entries than points, and directions that
//         are not dimensions of the layout. Displacements must not lie below
//         minus the full extent of their dimension. Sizes the halo
//         (_unified_buffer_size; 0 with one process) and the lane buffers.
//     Local, Comms, CopyPlane, ScatterPlane   the construction steps (one
//         point over a dimension held whole, over a split dimension, one plane
//         of local entries, one plane of halo entries). Each marks the slice
//         summary absent, so that a step taken on a built stencil never
//         leaves a summary the table no longer agrees with.
//     HaloExchange(source, compressor)   fills comm_buf with the compressed
//         faces other processes hold; with one process it only checks its
//         invariants and points the compressor at every point in turn.
//     HaloGather, HaloGatherDir, Gather, GatherSimd, AddPacket, AddMerge
//         the steps of the exchange.
//     SummariseSlices()   re-makes the slice summary (below) from the table;
//         the constructor calls it once its steps are done, and so must any
//         code that edits entries directly afterwards (only tests do),
//         before a kernel reads it.
//   Slice summary: _slice_run = the layout's reduced extent in dimension 0
//   (on a five-dimensional layout the outer slices of one four-dimensional
//   site), and _slices_step[r], one byte per run r of _slice_run
//   consecutive outer sites r*_slice_run .. (r+1)*_slice_run - 1: 1 when
//   every entry of the run is local and the entries of its slice k are
//   those of its slice 0 with _nbr_offset advanced by k and the same
//   _nbr_permute and _nbr_wraps; else 0. A kernel that finds 1 may read
//   slice 0's entries only. Absent (after a construction step, until the
//   next SummariseSlices): _slice_run 0 and no bytes, so no run is
//   summarised.
//   Reading the table (what kernels rely on): _nbr_is_local nonzero: the
//   neighbour is source._odata[_nbr_offset]; if _nbr_permute is nonzero it
//   must be lane-permuted with _point_permute_type[p] (with RotateBit:
//   _point_permute_type[p] + _nbr_permute). Afterwards lane l holds the
//   neighbour of lane l. _nbr_is_local 0: the neighbour is
//   comm_buf[_nbr_offset], already compressed and in its lanes.
//
// The plane gathers used by the exchange are in cshift/Cshift_gather.h.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AlignedAllocator.h"
#include "Assert.h"
#include "cartesian/Cartesian_base.h"
#include "cshift/Cshift_gather.h"
#include "lattice/Lattice_base.h"

namespace Tessel {

struct StencilEntry {
  uint32_t _nbr_offset;
  uint32_t _nbr_byte_offset;
  uint16_t _nbr_is_local;
  uint16_t _nbr_permute;
  uint32_t _nbr_wraps;
};
static_assert(sizeof(StencilEntry) == 16, "the entries of one site are adjacent 16-byte records");

struct HaloPacket {
  void *send_buf;
  void *recv_buf;
  uint32_t to_rank;
  uint32_t from_rank;
  uint32_t bytes;
  volatile uint32_t done;
};

template <class cobj> struct LaneMerge {
  cobj *dst;
  std::vector<typename cobj::scalar_object *> lane_ptrs;
  uint32_t count;
  uint32_t packet_id;
};

// Wall clock in microseconds, as the phase accumulators count it.
inline double StencilClock() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return 1.0e6 * (double)tv.tv_sec + (double)tv.tv_usec;
}

template <class vobj, class cobj> class CartesianStencil {
public:
  typedef typename cobj::scalar_object cobj_scalar;
  typedef std::vector<cobj, alignedAllocator<cobj>> HaloBuffer;
  typedef std::vector<cobj_scalar, alignedAllocator<cobj_scalar>> LaneBuffer;

  std::vector<HaloPacket> _packets;
  std::vector<LaneMerge<cobj>> _merges;

  int _checkerboard;
  int _point_count;
  TesselBase *_tessel;
  std::vector<int> _point_directions;
  std::vector<int> _point_displacements;
  std::vector<int> _point_halo_words;
  std::vector<int> _point_permute_type;

  std::vector<StencilEntry, alignedAllocator<StencilEntry>> _neighbours;

  // Slice summary of the table (see above): outer sites per run, and one
  // byte per run.
  int _slice_run;
  std::vector<uint8_t> _slices_step;

  std::vector<LaneBuffer> lane_send_bufs;
  std::vector<LaneBuffer> lane_recv_bufs;
  HaloBuffer halo_send_buf;
  HaloBuffer comm_buf;

  int u_comm_offset;
  int _unified_buffer_size;

  double reserved_time;
  double gather_time;
  double comm_time;
  double halo_gather_time;
  double merge_time;
  double wait_time;
  double comm_bytes;
  double extract_time;
  double splice_time;
  double nosplice_time;

  CartesianStencil(TesselBase *tessel, int npoints, int checkerboard,
                   const std::vector<int> &directions, const std::vector<int> &distances);
  // Members are released in reverse declaration order: comm_buf, halo_send_buf,
  // the lane buffers, the table, the point vectors, the merges, the packets.
  ~CartesianStencil() = default;
  CartesianStencil(const CartesianStencil &) = delete;
  CartesianStencil &operator=(const CartesianStencil &) = delete;

  // Table construction, one point at a time.
  void Local(int point, int dimension, int shiftpm, int cbmask);
  void Comms(int point, int dimension, int shiftpm, int cbmask);
  void CopyPlane(int point, int dimension, int lplane, int rplane, int cbmask, int permute,
                 int wrap);
  void ScatterPlane(int point, int dimension, int plane, int cbmask, int offset, int wrap);

  // Re-makes _slice_run and _slices_step from the table.
  void SummariseSlices();

  // Halo exchange.
  template <class compressor> void HaloExchange(const Lattice<vobj> &source, compressor &compress);
  template <class compressor> void HaloGather(const Lattice<vobj> &source, compressor &compress);
  template <class compressor>
  void HaloGatherDir(const Lattice<vobj> &source, compressor &compress, int point);
  template <class compressor>
  void Gather(const Lattice<vobj> &rhs, int dimension, int shift, int cbmask, compressor &compress);
  template <class compressor>
  void GatherSimd(const Lattice<vobj> &rhs, int dimension, int shift, int cbmask,
                  compressor &compress);
  void AddPacket(void *xmit, void *rcv, unsigned int to, unsigned int from, unsigned int bytes);
  void AddMerge(cobj *merge_p, std::vector<cobj_scalar *> &rpointers, unsigned int buffer_size,
                unsigned int packet_id);

private:
  // Halo words of one plane of a dimension for a pass with cbmask.
  int PlaneWords(int dimension, int cbmask) const;
  // Marks the slice summary absent (the entries are about to change).
  void DropSliceSummary() {
    _slice_run = 0;
    _slices_step.clear();
  }
  // Writes the byte offsets of every entry (construction step 5).
  void SetByteOffsets();
};

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

template <class vobj, class cobj>
CartesianStencil<vobj, cobj>::CartesianStencil(TesselBase *tessel, int npoints, int checkerboard,
                                               const std::vector<int> &directions,
                                               const std::vector<int> &distances)
    : _checkerboard(checkerboard), _point_count(npoints), _tessel(tessel), _slice_run(0),
      u_comm_offset(0), _unified_buffer_size(0), reserved_time(0), gather_time(0), comm_time(0),
      halo_gather_time(0), merge_time(0), wait_time(0), comm_bytes(0), extract_time(0),
      splice_time(0), nosplice_time(0) {
  // The point lists must describe the points: reading past them, or along a
  // dimension the layout lacks, would fill the table from garbage.
  tessel_assert(directions.size() == distances.size());
  tessel_assert(npoints >= 0 && (std::size_t)npoints <= directions.size());
  for (int i = 0; i < npoints; i++)
    tessel_assert(directions[i] >= 0 && directions[i] < (int)tessel->_ndimension);

  _point_halo_words.assign(npoints, 0);
  _point_permute_type.assign(npoints, 0);
  _point_directions.assign(directions.begin(), directions.begin() + npoints);
  _point_displacements.assign(distances.begin(), distances.begin() + npoints);

  _neighbours.resize((std::size_t)npoints * (std::size_t)tessel->oSites());

  for (int i = 0; i < npoints; i++) {
    const int d = directions[i];
    const int disp = distances[i];
    _point_permute_type[i] = tessel->PermuteType(d);

    const bool comm_dim = tessel->_processors[d] > 1;
    const bool rotate_dim = tessel->_simd_layout[d] > 2;
    tessel_assert_at((rotate_dim && comm_dim) == false, "./Stencil", 348);

    const int sshift0 = tessel->CheckerBoardShiftForCB(_checkerboard, d, disp, Even);
    const int sshift1 = tessel->CheckerBoardShiftForCB(_checkerboard, d, disp, Odd);
    if (sshift0 == sshift1) {
      if (comm_dim)
        Comms(i, d, disp, 0x3);
      else
        Local(i, d, disp, 0x3);
    } else {
      if (comm_dim) {
        Comms(i, d, disp, 0x1);
        Comms(i, d, disp, 0x2);
      } else {
        Local(i, d, disp, 0x1);
        Local(i, d, disp, 0x2);
      }
    }
  }

  halo_send_buf.resize(_unified_buffer_size);
  comm_buf.resize(_unified_buffer_size);

  SetByteOffsets();
  SummariseSlices();

  lane_send_bufs.resize(tessel->_lane_volume);
  lane_recv_bufs.resize(tessel->_lane_volume);
  for (int l = 0; l < tessel->_lane_volume; l++) {
    lane_send_bufs[l].resize(_unified_buffer_size);
    lane_recv_bufs[l].resize(_unified_buffer_size);
  }
}

template <class vobj, class cobj> void CartesianStencil<vobj, cobj>::SetByteOffsets() {
  // Byte positions are kept modulo 2^32, as the field is wide.
  const uint64_t halo_base = comm_buf.empty() ? 0 : (uint64_t)(uintptr_t)&comm_buf[0];
  for (StencilEntry &e : _neighbours) {
    const uint64_t off = e._nbr_offset;
    if (e._nbr_is_local)
      e._nbr_byte_offset = (uint32_t)(off * sizeof(vobj));
    else
      e._nbr_byte_offset = (uint32_t)(off * sizeof(cobj) + halo_base);
  }
}

template <class vobj, class cobj> void CartesianStencil<vobj, cobj>::SummariseSlices() {
  const int run = _tessel->_ndimension > 0 ? _tessel->_rdimensions[0] : 0;
  const std::size_t sites = _point_count > 0 ? _neighbours.size() / _point_count : 0;
  _slice_run = run;
  _slices_step.assign(run > 0 ? sites / run : 0, 0);
  for (std::size_t r = 0; r < _slices_step.size(); r++) {
    const StencilEntry *e0 = &_neighbours[r * run * _point_count];
    bool step = true;
    for (int k = 0; k < run && step; k++)
      for (int p = 0; p < _point_count && step; p++) {
        const StencilEntry &e = e0[(std::size_t)k * _point_count + p];
        const StencilEntry &f = e0[p];
        // Slice 0 (k = 0) is checked local first, so the flags match.
        step = e._nbr_is_local && e._nbr_permute == f._nbr_permute &&
               e._nbr_wraps == f._nbr_wraps &&
               (uint64_t)e._nbr_offset == (uint64_t)f._nbr_offset + k;
      }
    _slices_step[r] = step ? 1 : 0;
  }
}

template <class vobj, class cobj>
void CartesianStencil<vobj, cobj>::Local(int point, int dimension, int shiftpm, int cbmask) {
  DropSliceSummary();
  const int fd = _tessel->_fdimensions[dimension];
  const int rd = _tessel->_rdimensions[dimension];
  const int ly = _tessel->_simd_layout[dimension];

  const int shift = (fd + shiftpm) % fd;
  if (rd <= 0) return;

  const int sshift =
      _tessel->CheckerBoardShiftForCB(_checkerboard, dimension, shift, cbmask == 0x2 ? Odd : Even);
  for (int x = 0; x < rd; x++) {
    const int sx = (x + sshift) % rd;
    const int wrap = ((shiftpm == 1) && (sx < x)) || ((shiftpm == -1) && (sx > x)) ? 1 : 0;

    // Planes whose neighbours stay below the end of the reduced extent lie
    // sshift/rd lane blocks away, the others one block further, modulo the
    // lanes. Along a lane-split checkerboarded dimension the halved shift can
    // be the whole halved extent, which brings every lane back to itself.
    int permute = 0;
    if (ly > 1) {
      if (x < rd - (sshift % rd))
        permute = (sshift / rd) % ly;
      else
        permute = (sshift / rd + 1) % ly;
    }
    CopyPlane(point, dimension, x, sx, cbmask, permute, wrap);
  }
}

template <class vobj, class cobj>
int CartesianStencil<vobj, cobj>::PlaneWords(int dimension, int cbmask) const {
  int words = _tessel->_slice_runlength[dimension] * _tessel->_slice_runcount[dimension];
  if (cbmask != 0x3) words = words >> 1;
  return words;
}

template <class vobj, class cobj>
void CartesianStencil<vobj, cobj>::Comms(int point, int dimension, int shiftpm, int cbmask) {
  DropSliceSummary();
  const int fd = _tessel->_fdimensions[dimension];
  const int ld = _tessel->_pdimensions[dimension];
  const int rd = _tessel->_rdimensions[dimension];
  const int ly = _tessel->_simd_layout[dimension];
  const int pd = _tessel->_processors[dimension];
  const int comm_dim = _tessel->_processors[dimension] > 1;

  tessel_assert_text_at(comm_dim == 1, "comm_dim==1", "./Stencil", 449);
  const int shift = (fd + shiftpm) % fd;
  tessel_assert_text_at(shift >= 0, "shift>=0", "./Stencil", 451);
  tessel_assert_text_at(shift < fd, "shift<fd", "./Stencil", 452);

  _point_halo_words[point] =
      _tessel->_slice_runlength[dimension] * _tessel->_slice_runcount[dimension];

  const int sshift =
      _tessel->CheckerBoardShiftForCB(_checkerboard, dimension, shift, cbmask == 0x2 ? Odd : Even);
  if (rd <= 0) return;
  const int plane_words = PlaneWords(dimension, cbmask);

  for (int x = 0; x < rd; x++) {
    const int permute_type = _tessel->PermuteType(dimension);

    int offnode = 0;
    if (ly < 2) {
      offnode = (((x + sshift) / rd) % pd) != 0;
    } else {
      // Some lane's neighbour lies in another process.
      for (int l = 0; l < _tessel->_lane_volume; l++) {
        const int c = (l & (_tessel->_lane_volume >> (permute_type + 1))) ? rd : 0;
        if ((((x + sshift + c) / ld) % pd) != 0) offnode = 1;
      }
    }

    const int sx = (x + sshift) % rd;
    const int pcoor = _tessel->_processor_coords[dimension];
    const int wrap = ((shiftpm == -1) && (sx > x) && (pcoor == 0)) ||
                             ((shiftpm == 1) && (sx < x) && (pcoor == pd - 1))
                         ? 1
                         : 0;

    if (offnode) {
      const int start = _unified_buffer_size;
      _unified_buffer_size += plane_words;
      ScatterPlane(point, dimension, x, cbmask, start, wrap);
    } else {
      CopyPlane(point, dimension, x, sx, cbmask, 0, wrap);
    }
  }
}

template <class vobj, class cobj>
void CartesianStencil<vobj, cobj>::CopyPlane(int point, int dimension, int lplane, int rplane,
                                             int cbmask, int permute, int wrap) {
  DropSliceSummary();
  const int stride = _tessel->_site_strides[dimension];
  const int lo = lplane * stride;
  const int ro = rplane * stride;
  // Only in the checkerboarded dimension does the in-plane parity choose the
  // half shift; elsewhere every site is taken whatever cbmask says.
  forEachPlaneSite(_tessel, _tessel, dimension, cbmask, [&](int o) {
    StencilEntry &e =
        _neighbours[(std::size_t)point + (std::size_t)_point_count * (std::size_t)(lo + o)];
    e._nbr_offset = (uint32_t)(ro + o);
    e._nbr_byte_offset = 0;
    e._nbr_is_local = 1;
    e._nbr_permute = (uint16_t)permute;
    e._nbr_wraps = (uint32_t)wrap;
  });
}

template <class vobj, class cobj>
void CartesianStencil<vobj, cobj>::ScatterPlane(int point, int dimension, int plane, int cbmask,
                                                int offset, int wrap) {
  DropSliceSummary();
  const int lo = plane * _tessel->_site_strides[dimension];
  // Halo elements of a plane are numbered in the order in which
  // Gather_plane_simple packs a face: the same plane walk.
  int c = 0;
  forEachPlaneSite(_tessel, _tessel, dimension, cbmask, [&](int o) {
    StencilEntry &e =
        _neighbours[(std::size_t)point + (std::size_t)_point_count * (std::size_t)(lo + o)];
    e._nbr_offset = (uint32_t)(offset + c++);
    e._nbr_byte_offset = 0;
    e._nbr_is_local = 0;
    e._nbr_permute = 0;
    e._nbr_wraps = (uint32_t)wrap;
  });
}

// ---------------------------------------------------------------------------
// Halo exchange
// ---------------------------------------------------------------------------

template <class vobj, class cobj>
template <class compressor>
void CartesianStencil<vobj, cobj>::HaloExchange(const Lattice<vobj> &source, compressor &compress) {
  _merges.clear();
  _packets.clear();

  HaloGather(source, compress);

  // Every transfer is complete when AddPacket returns.
  comm_time -= StencilClock();
  for (HaloPacket &p : _packets) p.done = 1;
  comm_time += StencilClock();

  for (LaneMerge<cobj> &m : _merges) {
    wait_time -= StencilClock();
    while (_packets[m.packet_id].done == 0) {
    }
    wait_time += StencilClock();
  }
}

template <class vobj, class cobj>
template <class compressor>
void CartesianStencil<vobj, cobj>::HaloGather(const Lattice<vobj> &source, compressor &compress) {
  tessel_assert_text_at(source._tessel == _tessel, "source._tessel==_tessel", "./Stencil", 698);
  halo_gather_time -= StencilClock();

  tessel_assert_text_at((int)comm_buf.size() == _unified_buffer_size,
                        "comm_buf.size() == _unified_buffer_size", "./Stencil", 701);

  u_comm_offset = 0;
  for (int point = 0; point < _point_count; point++) {
    compress.SelectPoint(point);
    HaloGatherDir(source, compress, point);
  }

  tessel_assert_text_at(u_comm_offset == _unified_buffer_size,
                        "u_comm_offset==_unified_buffer_size", "./Stencil", 710);
  halo_gather_time += StencilClock();
}

template <class vobj, class cobj>
template <class compressor>
void CartesianStencil<vobj, cobj>::HaloGatherDir(const Lattice<vobj> &source, compressor &compress,
                                                 int point) {
  const int dimension = _point_directions[point];
  const int fd = _tessel->_fdimensions[dimension];
  const int shift = (fd + _point_displacements[point]) % fd;

  tessel_assert_text_at(source.checkerboard == _checkerboard, "source.checkerboard== _checkerboard",
                        "./Stencil", 656);

  // A dimension held whole by this process has nothing to gather.
  if (_tessel->_processors[dimension] <= 1) return;

  const bool splice = _tessel->_simd_layout[dimension] > 1;
  const int sshift0 = _tessel->CheckerBoardShiftForCB(source.checkerboard, dimension, shift, Even);
  const int sshift1 = _tessel->CheckerBoardShiftForCB(_checkerboard, dimension, shift, Odd);

  double &timer = splice ? splice_time : nosplice_time;
  timer -= StencilClock();
  if (sshift0 == sshift1) {
    if (splice)
      GatherSimd(source, dimension, shift, 0x3, compress);
    else
      Gather(source, dimension, shift, 0x3, compress);
  } else {
    if (splice) {
      GatherSimd(source, dimension, shift, 0x1, compress);
      GatherSimd(source, dimension, shift, 0x2, compress);
    } else {
      Gather(source, dimension, shift, 0x1, compress);
      Gather(source, dimension, shift, 0x2, compress);
    }
  }
  timer += StencilClock();
}

template <class vobj, class cobj>
template <class compressor>
void CartesianStencil<vobj, cobj>::Gather(const Lattice<vobj> &rhs, int dimension, int shift,
                                          int cbmask, compressor &compress) {
  tessel_assert_text_at(rhs._tessel == _tessel, "rhs._tessel==_tessel", "./Stencil", 721);

  const int fd = _tessel->_fdimensions[dimension];
  const int rd = _tessel->_rdimensions[dimension];
  const int pd = _tessel->_processors[dimension];
  const int simd_layout = _tessel->_simd_layout[dimension];
  const int comm_dim = _tessel->_processors[dimension] > 1;
  tessel_assert_text_at(simd_layout == 1, "simd_layout==1", "./Stencil", 729);
  tessel_assert_text_at(comm_dim == 1, "comm_dim==1", "./Stencil", 730);
  tessel_assert_text_at(shift >= 0, "shift>=0", "./Stencil", 731);
  tessel_assert_text_at(shift < fd, "shift<fd", "./Stencil", 732);

  const int words = PlaneWords(dimension, cbmask);
  const unsigned int bytes = (unsigned int)words * (unsigned int)sizeof(cobj);

  const int sshift = _tessel->CheckerBoardShiftForCB(rhs.checkerboard, dimension, shift,
                                                     cbmask == 0x2 ? Odd : Even);
  for (int x = 0; x < rd; x++) {
    const int comm_proc = ((x + sshift) / rd) % pd;
    if (comm_proc == 0) continue;

    const int sx = (x + sshift) % rd;

    gather_time -= StencilClock();
    Gather_plane_simple(rhs, halo_send_buf, dimension, sx, cbmask, compress, u_comm_offset);
    gather_time += StencilClock();

    int xmit_to_rank;
    int recv_from_rank;
    _tessel->ShiftedRanks(dimension, comm_proc, xmit_to_rank, recv_from_rank);
    tessel_assert_at(xmit_to_rank != _tessel->ThisRank(), "./Stencil", 759);
    tessel_assert_at(recv_from_rank != _tessel->ThisRank(), "./Stencil", 760);

    AddPacket((void *)&halo_send_buf[u_comm_offset], (void *)&comm_buf[u_comm_offset],
              (unsigned int)xmit_to_rank, (unsigned int)recv_from_rank, bytes);
    u_comm_offset += words;
  }
}

template <class vobj, class cobj>
template <class compressor>
void CartesianStencil<vobj, cobj>::GatherSimd(const Lattice<vobj> &rhs, int dimension, int shift,
                                              int cbmask, compressor &compress) {
  const int fd = _tessel->_fdimensions[dimension];
  const int rd = _tessel->_rdimensions[dimension];
  const int ld = _tessel->_pdimensions[dimension];
  const int pd = _tessel->_processors[dimension];
  const int simd_layout = _tessel->_simd_layout[dimension];
  const int comm_dim = _tessel->_processors[dimension] > 1;

  tessel_assert_text_at(comm_dim == 1, "comm_dim==1", "./Stencil", 787);
  tessel_assert_text_at(simd_layout == 2, "simd_layout==2", "./Stencil", 789);
  tessel_assert_text_at(shift >= 0, "shift>=0", "./Stencil", 790);
  tessel_assert_text_at(shift < fd, "shift<fd", "./Stencil", 791);
  tessel_assert_text_at(cbmask == 0x3, "cbmask==0x3", "./Stencil", 801);

  const int Nsimd = _tessel->_lane_volume;
  const int permute_type = _tessel->PermuteType(dimension);
  const int lane_mask = Nsimd >> (permute_type + 1);
  const int words = _tessel->_slice_runlength[dimension] * _tessel->_slice_runcount[dimension];
  const unsigned int bytes = (unsigned int)words * (unsigned int)sizeof(cobj_scalar);

  std::vector<cobj_scalar *> rpointers(Nsimd);
  std::vector<cobj_scalar *> spointers(Nsimd);

  const int sshift = _tessel->CheckerBoardShiftForCB(rhs.checkerboard, dimension, shift, Even);

  for (int x = 0; x < rd; x++) {
    if ((x + sshift) % fd < rd) continue;

    for (int i = 0; i < Nsimd; i++) spointers[i] = &lane_send_bufs[i][u_comm_offset];

    const int sx = (x + sshift) % rd;

    extract_time -= StencilClock();
    Gather_plane_extract<cobj>(rhs, spointers, dimension, sx, cbmask, compress);
    extract_time += StencilClock();

    for (int i = 0; i < Nsimd; i++) {
      const int inner_bit = (i & lane_mask) ? rd : 0;
      const int nbr_coor = (x + sshift + inner_bit) % ld;
      const int nbr_proc = ((x + sshift + inner_bit) / ld) % pd;
      const int nbr_ox = nbr_coor % rd;
      tessel_assert_at(sx == nbr_ox, "./Stencil", 850);
      const int nbr_lane = (i & (~lane_mask)) | ((nbr_coor / rd) ? lane_mask : 0);

      cobj_scalar *shm = &lane_send_bufs[nbr_lane][u_comm_offset];
      if (nbr_proc) {
        cobj_scalar *rcv = &lane_recv_bufs[i][u_comm_offset];
        int xmit_to_rank;
        int recv_from_rank;
        _tessel->ShiftedRanks(dimension, nbr_proc, xmit_to_rank, recv_from_rank);
        AddPacket((void *)shm, (void *)rcv, (unsigned int)xmit_to_rank,
                  (unsigned int)recv_from_rank, bytes);
        rpointers[i] = rcv;
      } else {
        rpointers[i] = shm;
      }
    }

    AddMerge(&comm_buf[u_comm_offset], rpointers, (unsigned int)words,
             (unsigned int)_packets.size() - 1);
    u_comm_offset += words;
  }
}

template <class vobj, class cobj>
void CartesianStencil<vobj, cobj>::AddPacket(void *xmit, void *rcv, unsigned int to,
                                             unsigned int from, unsigned int bytes) {
  comm_bytes += 2.0 * (double)bytes;
  comm_time -= StencilClock();
  _tessel->SendToRecvFrom(xmit, (int)to, rcv, (int)from, (int)bytes);
  comm_time += StencilClock();

  HaloPacket p;
  p.send_buf = xmit;
  p.recv_buf = rcv;
  p.to_rank = to;
  p.from_rank = from;
  p.bytes = bytes;
  p.done = 0;
  _packets.push_back(p);
}

template <class vobj, class cobj>
void CartesianStencil<vobj, cobj>::AddMerge(cobj *merge_p, std::vector<cobj_scalar *> &rpointers,
                                            unsigned int buffer_size, unsigned int packet_id) {
  // The transfers a merge depends on are complete when AddPacket returns, so
  // the merge runs at once and no record is kept.
  LaneMerge<cobj> m;
  m.dst = merge_p;
  m.lane_ptrs = rpointers;
  m.count = buffer_size;
  m.packet_id = packet_id;

  merge_time -= StencilClock();
  for (unsigned int i = 0; i < m.count; i++) merge1(m.dst[i], m.lane_ptrs, (int)i);
  merge_time += StencilClock();
}

} // namespace Tessel
