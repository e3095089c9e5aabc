// Cartesian_base.h - the abstract lattice layout and its site numbering.
//
// Provides:
//   Tessel::TesselBase  (public bases CartesianCommunicator, TesselThread)
//     The tables of one lattice on this process, numbered in outer sites
//     and SIMD lanes. Every per-dimension vector has one entry per
//     dimension, dimension 0 first:
//       _simd_layout    lanes per dimension
//       _fdimensions    full global extents
//       _cbdimensions   global extents in the layout's units (a red-black
//                       layout halves its checkerboarded dimension)
//       _pdimensions    extents held by this process: _cbdimensions / _processors
//       _rdimensions    reduced extents (outer sites per dimension):
//                       _pdimensions / _simd_layout
//       _site_strides   outer-index strides, dimension 0 fastest
//       _lane_strides   lane-index strides, dimension 0 fastest
//       _outer_volume   outer sites (product of _rdimensions); oSites()
//       _lane_volume    lanes per vector (product of _simd_layout); Nsimd()
//       _full_volume    product of _fdimensions
//       _global_volume  product of the extents before any halving (= _full_volume)
//       _slice_runlength, _slice_runstride, _slice_runcount
//                       a plane x of dimension d is _slice_runcount[d] runs of
//                       _slice_runlength[d] consecutive outer indices; run n
//                       starts at x*_site_strides[d] + n*_slice_runstride[d]
//     Site addressing of a local coordinate c (red-black: c along the
//     checkerboarded dimension halved first): lane coordinate c[d] /
//     _rdimensions[d], reduced coordinate c[d] % _rdimensions[d]; outer index
//     and lane index are the lexicographic sums with the two stride tables.
//     Virtual destructor: a layout may be destroyed through TesselBase*.
//     Virtual operations (slots 0..5; the concrete layouts define 0..4):
//       CheckerBoarded(dim), CheckerBoard(site),
//       CheckerBoardDestination(source_cb, shift, dim),
//       CheckerBoardShift(source_cb, dim, shift, osite),
//       CheckerBoardShiftForCB(source_cb, dim, shift, plane_cb),
//       oIndex(local coordinate): outer index of a local coordinate.
//     Queries (none changes the layout):
//       oSites(), Nsimd()
//       CheckerBoardFromOindex(osite): CheckerBoard of the reduced coordinate
//           of an outer index (in a red-black layout: of the halved one).
//       LaneIndex(local coordinate): lane index, without any halving.
//       PermuteType(dim): lane-permute type for a shift crossing lanes along
//           dim: 0x100 (RotateBit of the lane permutes) when dim has more
//           than two lanes (every other dimension must then have one lane),
//           else the number of dimensions above dim with more than one lane.
//       GlobalCoorToProcessorCoorLocalCoor(pcoor, lcoor, gcoor)
//       GlobalCoorToRankIndex(rank, osite, lane, gcoor)
//       RankIndexToGlobalCoor(rank, osite, lane, gcoor): the inverse map;
//           on a red-black layout the checkerboarded coordinate comes back
//           in halved units.
//     Coordinates passed in lie within the lattice; outer and lane indices
//     within 0.._outer_volume-1 and 0.._lane_volume-1.
//   tessel_layout_check(expr, why), tessel_layout_check_at(expr, why, path, line)
//     The refusal of layout arguments that cannot describe their lattice:
//     on failure one line "Tessel: layout refused: <why>" on standard error,
//     then the failed check by the library's assertion convention.
//     `why` (a std::string) is only evaluated on failure.
//   Tessel::LayoutLimits
//     The rules a layout's arguments must keep, checked one at a time by the
//     concrete layouts' argument checks, in one of two modes:
//       LayoutLimits(function)  refusing: a broken rule is refused on the
//                               spot as tessel_layout_check does, the failed
//                               check naming `function` (the constructors).
//       LayoutLimits()          keeping: the first broken rule's reason is
//                               kept and later rules are not checked
//                               (RefusalReason of the concrete layouts).
//     Holds(ok, expr, path, line, why): true when the rule holds; `why` is a
//       callable giving the reason, called only when it does not.
//     Reason(): the kept reason, empty while every rule checked holds.
//   tessel_layout_rule(limits, expr, why), tessel_layout_rule_at(limits, expr, why, path, line)
//     One rule for a LayoutLimits: the check text is expr's own; the value is
//     Holds's. The argument checks return at the first rule that does not hold.
//   tessel_layout_check_text_at(expr, text, why, path, line),
//   tessel_layout_rule_text_at(limits, expr, text, why, path, line)
//     The _at forms reporting the given text in place of expr's (as
//     tessel_assert_text_at does).
//
// A layout is complete when its constructor returns and never changes.
// Fields, stencils and operators refer to layouts without owning them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Assert.h"
#include "Threads.h"
#include "communicator/Communicator.h"

namespace Tessel {

// Writes the reason a layout is refused to standard error.
void LayoutRefusal(const std::string &why);

#define tessel_layout_check(expr, why)                                                             \
  ((expr) ? (void)0                                                                                \
          : (::Tessel::LayoutRefusal(why),                                                         \
             ::Tessel::assert_fail(#expr, __FILE__, __LINE__, __PRETTY_FUNCTION__)))

#define tessel_layout_check_at(expr, why, path, line)                                              \
  ((expr) ? (void)0                                                                                \
          : (::Tessel::LayoutRefusal(why),                                                         \
             ::Tessel::assert_fail(#expr, path, line, __PRETTY_FUNCTION__)))

class LayoutLimits {
public:
  LayoutLimits() : _function(nullptr) {}
  explicit LayoutLimits(const char *function) : _function(function) {}

  template <class Why>
  bool Holds(bool ok, const char *expr, const char *path, unsigned line, const Why &why) {
    if (ok) return true;
    if (_function) {
      LayoutRefusal(why());
      assert_fail(expr, path, line, _function);
    }
    if (_reason.empty()) _reason = why();
    return false;
  }
  const std::string &Reason() const { return _reason; }

private:
  const char *_function;
  std::string _reason;
};

#define tessel_layout_rule(limits, expr, why)                                                      \
  (limits).Holds((expr), #expr, __FILE__, __LINE__, [&] { return std::string(why); })

#define tessel_layout_rule_at(limits, expr, why, path, line)                                       \
  (limits).Holds((expr), #expr, path, line, [&] { return std::string(why); })

// The same with the reported expression text given explicitly, for fixed
// texts the formatted code does not spell (see tessel_assert_text_at).
#define tessel_layout_check_text_at(expr, text, why, path, line)                                   \
  ((expr) ? (void)0                                                                                \
          : (::Tessel::LayoutRefusal(why),                                                         \
             ::Tessel::assert_fail(text, path, line, __PRETTY_FUNCTION__)))

#define tessel_layout_rule_text_at(limits, expr, text, why, path, line)                            \
  (limits).Holds((expr), text, path, line, [&] { return std::string(why); })

class TesselBase : public CartesianCommunicator, public TesselThread {
public:
  std::vector<int> _simd_layout;
  std::vector<int> _fdimensions;
  std::vector<int> _cbdimensions;
  std::vector<int> _pdimensions;
  std::vector<int> _rdimensions;
  std::vector<int> _site_strides;
  std::vector<int> _lane_strides;
  int _outer_volume;
  int _lane_volume;
  int _full_volume;
  int _global_volume;
  std::vector<int> _slice_runlength;
  std::vector<int> _slice_runstride;
  std::vector<int> _slice_runcount;

  explicit TesselBase(const std::vector<int> &processor_tessel);

  // Slots 0..5, then the destructor.
  virtual int CheckerBoarded(int dim) const = 0;
  virtual int CheckerBoard(std::vector<int> site) const = 0;
  virtual int CheckerBoardDestination(int source_cb, int shift, int dim) const = 0;
  virtual int CheckerBoardShift(int source_cb, int dim, int shift, int osite) const = 0;
  virtual int CheckerBoardShiftForCB(int source_cb, int dim, int shift, int plane_cb) const = 0;
  virtual int oIndex(const std::vector<int> &coor) const;
  virtual ~TesselBase() = default;

  int oSites() const { return _outer_volume; }
  int Nsimd() const { return _lane_volume; }

  int CheckerBoardFromOindex(int osite) const;
  int LaneIndex(const std::vector<int> &lcoor) const;
  int PermuteType(int dim) const;

  void GlobalCoorToProcessorCoorLocalCoor(std::vector<int> &pcoor, std::vector<int> &lcoor,
                                          const std::vector<int> &gcoor) const;
  void GlobalCoorToRankIndex(int &rank, int &o_idx, int &i_idx,
                             const std::vector<int> &gcoor) const;
  void RankIndexToGlobalCoor(int rank, int o_idx, int i_idx, std::vector<int> &gcoor) const;

protected:
  // Construction steps shared by the concrete layouts.
  // Sizes the per-dimension tables of an nd-dimensional layout and starts the
  // four volumes at 1.
  void SizeTables(int nd);
  // Rules shared by the concrete layouts' argument checks, each giving
  // Holds's value. The parameters carry the names of the members they
  // become, which the check texts name.
  // Dimension d is held by one process (the single-process build).
  static bool ProcessCountHolds(LayoutLimits &limits, int d,
                                const std::vector<int> &processor_tessel);
  // Dimension d has at least one lane (checked before dividing by it).
  static bool LaneCountHolds(LayoutLimits &limits, int d, const std::vector<int> &_simd_layout);
  // The process extent of dimension d divides into its lanes.
  static bool LanesDivideHolds(LayoutLimits &limits, int d, const std::vector<int> &_pdimensions,
                               const std::vector<int> &_simd_layout);
  // _full_volume (the sites of the dimensions before) times extent stays an int.
  static bool VolumeHolds(LayoutLimits &limits, int64_t _full_volume, int extent);
  // Multiplies the outer and lane volumes by dimension d's and sets its strides.
  void SetVolumesAndStrides(int d);
  // Fills the three slice tables from _rdimensions and _site_strides.
  void SetSliceTables();
};

} // namespace Tessel
