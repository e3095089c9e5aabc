// StencilTesting.h - helpers for tests of stencils, compressors and policies.
//
//   LayoutCase, makeLayout(c)     a one-process layout (full, or red-black with
//                                 a parity mask and checkerboarded dimension).
//   fillField(f, rng)             every number of every site uniform in [-1, 1).
//   fullCoordinate(g, o, l, cb)   global coordinate of lane l of outer site o
//                                 of a layout for sites of parity cb (the
//                                 checkerboarded coordinate restored).
//   permutedLane(lanes, type, l)  the lane of the input that lane l of
//                                 permute(type) reads, found by permuting a
//                                 vector of tagged lanes (-1: no lane moved
//                                 there whole).
//   deathMessage(path, line, expr)  regular expression of an assertion report.
//   mul(x, y)                     the complex product x y of two plain complex
//                                 numbers with the library's rounding: the
//                                 products of x's imaginary part rounded first,
//                                 x's real part fused.
//   gaugeLink(site, mu, i, j, l)  element (i, j) of colour matrix mu of a
//                                 gauge or single-flavour doubled-link site,
//                                 lane l.
//   doubledLink(site, f, p, i, j, l)  element (i, j) of link p of flavour f
//                                 of a two-flavour doubled-link site, lane l.
//   spreadOverLanes(v, s)         every lane of every word of the SIMD site v
//                                 set to the same word of the plain complex
//                                 site s (one doubled-link layout, say, made
//                                 the links of every lane of another).
#pragma once

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cartesian/Cartesian_full.h"
#include "cartesian/Cartesian_red_black.h"
#include "lattice/Lattice_base.h"
#include "support/SimdTesting.h"

namespace TesselTest {

struct LayoutCase {
  const char *name;
  std::vector<int> dims;
  std::vector<int> simd;
  bool redblack;
  std::vector<int> mask; // red-black only; empty: all ones
  int cbdim;             // red-black only
};

inline std::unique_ptr<Tessel::TesselBase> makeLayout(const LayoutCase &c) {
  std::vector<int> mpi(c.dims.size(), 1);
  if (!c.redblack)
    return std::unique_ptr<Tessel::TesselBase>(new Tessel::TesselCartesian(c.dims, c.simd, mpi));
  std::vector<int> mask = c.mask.empty() ? std::vector<int>(c.dims.size(), 1) : c.mask;
  return std::unique_ptr<Tessel::TesselBase>(
      new Tessel::TesselRedBlackCartesian(c.dims, c.simd, mpi, mask, c.cbdim));
}

template <class vobj> void fillField(Tessel::Lattice<vobj> &f, std::mt19937_64 &rng) {
  for (auto &site : f._odata) fillRandom(site, rng);
}

// Global coordinate of (outer o, lane l) for a site of parity cb.
inline std::vector<int> fullCoordinate(const Tessel::TesselBase &g, int o, int l, int cb) {
  std::vector<int> x;
  g.RankIndexToGlobalCoor(0, o, l, x);
  for (int d = 0; d < (int)g._ndimension; d++) {
    if (g.CheckerBoarded(d)) {
      x[d] *= 2;
      if (g.CheckerBoard(x) != cb) x[d] += 1;
    }
  }
  return x;
}

template <class V> int permutedLaneOf(int type, int l) {
  typedef ScalarOf<V> S;
  V v, out;
  for (int i = 0; i < V::Nsimd(); i++) setLane(v, i, S(i + 1, 100 + i));
  Tessel::permute(out, v, type);
  const S got = lane(out, l);
  for (int i = 0; i < V::Nsimd(); i++)
    if (got == S(i + 1, 100 + i)) return i;
  return -1;
}

inline int permutedLane(int lanes, int type, int l) {
  if (lanes == 2) return permutedLaneOf<Tessel::vComplexD>(type, l);
  if (lanes == 4) return permutedLaneOf<Tessel::vComplexF>(type, l);
  return -1;
}

template <class R> std::complex<R> mul(std::complex<R> x, std::complex<R> y) {
  const R tre = x.imag() * y.imag();
  const R tim = x.imag() * y.real();
  return std::complex<R>(std::fma(x.real(), y.real(), -tre), std::fma(x.real(), y.imag(), tim));
}

template <class Site> ScalarOf<Site> gaugeLink(const Site &site, int mu, int i, int j, int l) {
  return wordLane(site, 9 * mu + 3 * i + j, l);
}
template <class Site>
ScalarOf<Site> doubledLink(const Site &site, int f, int p, int i, int j, int l) {
  return wordLane(site, 72 * f + 9 * p + 3 * i + j, l);
}

template <class Vsite, class Ssite> void spreadOverLanes(Vsite &v, const Ssite &s) {
  for (int w = 0; w < wordCount<Ssite>(); w++)
    for (int l = 0; l < Tessel::TesselTypeMapper<Vsite>::Nsimd; l++)
      setWordLane(v, w, l, wordLane(s, w, 0));
}

inline std::string regexEscape(const std::string &s) {
  std::string r;
  for (char c : s) {
    if (std::string(".^$|()[]{}*+?\\").find(c) != std::string::npos) r += '\\';
    r += c;
  }
  return r;
}

inline std::string deathMessage(const std::string &path, int line, const std::string &expr) {
  return regexEscape(path + ":" + std::to_string(line) + ":") + ".*" +
         regexEscape("Assertion `" + expr + "' failed.");
}

} // namespace TesselTest
