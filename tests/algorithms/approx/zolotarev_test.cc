// Rational approximations: the three forms of R agree, Higham is tanh,
// Zolotarev ripples equally with the known errors, the slice weights
// reproduce the sign function, and refused arguments abort.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "algorithms/approx/Zolotarev.h"

using namespace Tessel::Approx;

namespace {

struct Free {
  void operator()(zolotarev_data *z) const { zolotarev_free(z); }
};
using Record = std::unique_ptr<zolotarev_data, Free>;

// R(y) from the roots and the normalisation.
double rootForm(const zolotarev_data &z, double y) {
  double r = z.normalisation;
  for (int j = 0; j < z.numRootCount; j++) r *= y - z.numRoots[j];
  for (int i = 0; i < z.denRootCount; i++) r /= y - z.denRoots[i];
  return r;
}

// R(y) from the partial fractions (kind 1 expands R(y)/y).
double partialFractionForm(const zolotarev_data &z, double y) {
  const int dd = z.denRootCount;
  double r = z.pfCoeffs[dd + z.approxKind];
  if (z.approxKind == 1) r += z.pfCoeffs[dd] / y;
  for (int i = 0; i < dd; i++) r += z.pfCoeffs[i] / (y - z.denRoots[i]);
  return z.approxKind == 1 ? r * y : r;
}

// R(y) from the continued fraction, evaluated from the innermost term out.
// b_k = cfCoeffs[cfCount-1-k]; kind 0 multiplies the odd b_k by y, kind 1
// the even ones.
double continuedFractionForm(const zolotarev_data &z, double y) {
  const int last = z.cfCount - 1;
  auto term = [&](int k) {
    const bool withY = (k % 2 == 1) == (z.approxKind == 0);
    return withY ? z.cfCoeffs[last - k] * y : z.cfCoeffs[last - k];
  };
  double r = term(last);
  for (int k = last - 1; k >= 0; k--) r = term(k) + 1 / r;
  return r;
}

// Sample points x in [eps, 1], geometric, both ends included.
std::vector<double> samples(double eps, int count) {
  std::vector<double> x(count + 1);
  for (int k = 0; k <= count; k++) x[k] = eps * std::pow(1 / eps, double(k) / count);
  x[0] = eps;
  x[count] = 1;
  return x;
}

// The sign function the slice weights build: (P+ - P-) / (P+ + P-) with
// P+- = prod_i (w_i +- x).
double weightSign(const zolotarev_data &z, double x) {
  long double pp = 1, pm = 1;
  for (int i = 0; i < z.n; i++) {
    pp *= z.weights[i] + x;
    pm *= z.weights[i] - x;
  }
  return double((pp - pm) / (pp + pm));
}

void expectRelNear(double a, double b, double rel, const char *what) {
  EXPECT_LE(std::fabs(a - b), rel * std::fabs(b)) << what << ": " << a << " vs " << b;
}

void expectCounts(const zolotarev_data &z) {
  const int dd = z.denRootCount;
  EXPECT_EQ(z.pfCount, dd + z.approxKind + 1);
  EXPECT_EQ(z.cfCount, 2 * dd + 1 + z.approxKind);
}

} // namespace

TEST(Higham, SignFunctionIsTanh) {
  for (double eps : {1.0, 0.1}) {
    for (int n : {1, 2, 3, 4, 5, 8, 11, 16}) {
      SCOPED_TRACE("eps " + std::to_string(eps) + " n " + std::to_string(n));
      Record z(higham(eps, n));
      EXPECT_EQ(z->n, n);
      EXPECT_EQ(z->approxKind, 0);
      EXPECT_EQ(z->epsilon, eps);
      EXPECT_EQ(z->denRootCount, n / 2);
      EXPECT_EQ(z->numRootCount, n % 2 ? (n - 1) / 2 : n / 2 - 1);
      EXPECT_EQ(z->denDegree, 2 * z->denRootCount);
      EXPECT_EQ(z->numDegree, 2 * z->numRootCount + 1);
      expectCounts(*z);
      for (int i = 0; i < n; i++) EXPECT_EQ(z->weights[i], 1.0);
      for (double x : samples(0.01, 40)) {
        if (x >= 1) continue;
        expectRelNear(rootForm(*z, x * x) * x, std::tanh(n * std::atanh(x)), 1e-13, "R(y) sqrt(y)");
      }
      EXPECT_NEAR(z->maxError, 1 - eps * rootForm(*z, eps * eps), 1e-14);
    }
  }
}

TEST(Higham, SmallOrders) {
  Record one(higham(0.25, 1));
  EXPECT_EQ(one->numRootCount, 0);
  EXPECT_EQ(one->denRootCount, 0);
  EXPECT_EQ(one->normalisation, 1.0);
  ASSERT_EQ(one->pfCount, 1);
  EXPECT_EQ(one->pfCoeffs[0], 1.0);
  ASSERT_EQ(one->cfCount, 1);
  EXPECT_EQ(one->cfCoeffs[0], 1.0);
  EXPECT_EQ(one->maxError, 1 - 0.25);

  Record two(higham(1.0, 2));
  ASSERT_EQ(two->denRootCount, 1);
  EXPECT_EQ(two->numRootCount, 0);
  const double t = std::tan(3.141592653589793 / 4);
  EXPECT_EQ(two->denRoots[0], -(t * t));
  EXPECT_EQ(two->normalisation, 2.0);
  ASSERT_EQ(two->pfCount, 2);
  EXPECT_EQ(two->pfCoeffs[0], 2.0);
  EXPECT_EQ(two->pfCoeffs[1], 0.0);
  ASSERT_EQ(two->cfCount, 3);
  EXPECT_NEAR(two->cfCoeffs[0], 2.0, 1e-15);
  EXPECT_EQ(two->cfCoeffs[1], 0.5);
  EXPECT_EQ(two->cfCoeffs[2], 0.0);
  EXPECT_NEAR(two->maxError, 0.0, 1e-15);
}

// Root, partial-fraction and continued-fraction forms describe one function.
TEST(RationalForms, AgreeForEveryProducer) {
  struct Case {
    double eps;
    int n;
    int type; // -1: Higham
  };
  std::vector<Case> cases;
  for (int n = 1; n <= 16; n++) cases.push_back({1.0, n, -1});
  for (int n = 1; n <= 16; n++)
    for (int type : {0, 1}) {
      cases.push_back({0.1, n, type});
      cases.push_back({0.5, n, type});
    }
  cases.push_back({0.01, 16, 0});
  cases.push_back({0.01, 16, 1});
  for (const Case &c : cases) {
    SCOPED_TRACE("eps " + std::to_string(c.eps) + " n " + std::to_string(c.n) + " type " +
                 std::to_string(c.type));
    Record z(c.type < 0 ? higham(c.eps, c.n) : zolotarev(c.eps, c.n, c.type));
    expectCounts(*z);
    const double lo = c.type < 0 ? 0.05 : c.eps;
    for (double x : samples(lo, 24)) {
      const double y = x * x;
      const double r = rootForm(*z, y);
      expectRelNear(partialFractionForm(*z, y), r, 1e-11, "partial fractions");
      expectRelNear(continuedFractionForm(*z, y), r, 1e-11, "continued fraction");
    }
  }
  Record h(higham(1.0, 16));
  expectRelNear(rootForm(*h, 0.3), 1 / std::sqrt(0.3), 1e-4, "R(0.3)");
}

// The error of kind 0 reaches its bound with equal ripple: n + 1 alternating
// extrema of x R(x^2) - 1 on [eps, 1], all of size maxError.
TEST(Zolotarev, EqualRippleWithKnownErrors) {
  struct Case {
    double eps;
    int n;
    double maxError;
  } cases[] = {
      {0.1, 8, 8.93454e-5}, {0.1, 7, 3.40758e-4}, {0.01, 16, 7.56499e-6}, {0.5, 2, 0.0294373}};
  for (const Case &c : cases) {
    SCOPED_TRACE("eps " + std::to_string(c.eps) + " n " + std::to_string(c.n));
    Record z(zolotarev(c.eps, c.n, 0));
    EXPECT_EQ(z->n, c.n);
    EXPECT_NEAR(z->maxError, c.maxError, 5e-6 * c.maxError);

    double worst = 0;
    int alternations = 0, lastSign = 0;
    double extreme = 0;
    for (double x : samples(c.eps, 100000)) {
      const double e = rootForm(*z, x * x) * x - 1;
      worst = std::fmax(worst, std::fabs(e));
      const int sign = e > 0 ? 1 : -1;
      if (sign != lastSign) {
        if (lastSign != 0 && extreme > 0.999 * z->maxError) alternations++;
        lastSign = sign;
        extreme = 0;
      }
      extreme = std::fmax(extreme, std::fabs(e));
    }
    if (extreme > 0.999 * z->maxError) alternations++;
    EXPECT_LE(worst, z->maxError * (1 + 1e-6));
    EXPECT_GE(worst, z->maxError * (1 - 1e-6));
    EXPECT_EQ(alternations, c.n + 1);

    // Kind 1: the reciprocal, scaled, approximates sqrt(y) as well.
    Record s(zolotarev(c.eps, c.n, 1));
    EXPECT_EQ(s->maxError, z->maxError);
    EXPECT_EQ(s->numRootCount, z->denRootCount);
    EXPECT_EQ(s->denRootCount, z->numRootCount);
    EXPECT_EQ(s->numDegree, z->denDegree);
    EXPECT_EQ(s->denDegree, z->numDegree);
    EXPECT_EQ(s->cfCount, 2 * s->denRootCount + 2);
    double worstRoot = 0;
    for (double x : samples(c.eps, 20000))
      worstRoot = std::fmax(worstRoot, std::fabs(rootForm(*s, x * x) / x - 1));
    EXPECT_LE(worstRoot, s->maxError * (1 + 1e-6));
    EXPECT_GE(worstRoot, s->maxError * (1 - 1e-6));
  }
}

// Even orders evaluate the elliptic functions at u = K, where sn can round
// just above 1; these arguments once produced NaN roots and a runaway
// recursion. The record must be finite and, where its error is above
// rounding, still ripple equally.
TEST(Zolotarev, EvenOrdersWhereSnRoundsAboveOne) {
  const struct {
    double eps;
    int n;
  } cases[] = {{0.3, 2}, {0.3, 8}, {0.45, 4}, {0.6, 16}, {0.8, 12}, {0.9, 10}};
  for (const auto &c : cases) {
    SCOPED_TRACE("eps " + std::to_string(c.eps) + " n " + std::to_string(c.n));
    for (int type = 0; type <= 1; type++) {
      Record z(zolotarev(c.eps, c.n, type));
      ASSERT_TRUE(std::isfinite(z->maxError));
      for (int i = 0; i < z->numRootCount; i++) EXPECT_TRUE(std::isfinite(z->numRoots[i]));
      for (int i = 0; i < z->denRootCount; i++) EXPECT_TRUE(std::isfinite(z->denRoots[i]));
      for (int i = 0; i < z->n; i++) EXPECT_TRUE(std::isfinite(z->weights[i]));
      // Orders whose error lies below rounding have no ripple to check.
      if (z->maxError < 1e-10) continue;
      double worst = 0;
      for (double x : samples(c.eps, 20000)) {
        const double r = rootForm(*z, x * x);
        worst = std::fmax(worst, std::fabs((type == 0 ? r * x : r / x) - 1));
      }
      EXPECT_LE(worst, z->maxError * (1 + 1e-6));
      EXPECT_GE(worst, z->maxError * (1 - 1e-6));
    }
  }
}

// At eps = 1 the optimal approximation is the Higham one.
TEST(Zolotarev, AtEpsilonOneReproducesHigham) {
  for (int n = 1; n <= 16; n++) {
    SCOPED_TRACE("n " + std::to_string(n));
    Record z(zolotarev(1.0, n, 0));
    Record h(higham(1.0, n));
    ASSERT_EQ(z->numRootCount, h->numRootCount);
    ASSERT_EQ(z->denRootCount, h->denRootCount);
    ASSERT_EQ(z->pfCount, h->pfCount);
    ASSERT_EQ(z->cfCount, h->cfCount);
    EXPECT_EQ(z->numDegree, h->numDegree);
    EXPECT_EQ(z->denDegree, h->denDegree);
    expectRelNear(z->normalisation, h->normalisation, 1e-12, "normalisation");
    EXPECT_NEAR(z->maxError, 0.0, 1e-15);
    for (int j = 0; j < z->numRootCount; j++)
      expectRelNear(z->numRoots[j], h->numRoots[j], 1e-12, "numerator root");
    for (int i = 0; i < z->denRootCount; i++)
      expectRelNear(z->denRoots[i], h->denRoots[i], 1e-12, "denominator root");
    for (int i = 0; i < z->pfCount; i++) EXPECT_NEAR(z->pfCoeffs[i], h->pfCoeffs[i], 1e-12 * n * n);
    for (int i = 0; i < z->cfCount; i++) EXPECT_NEAR(z->cfCoeffs[i], h->cfCoeffs[i], 1e-12 * n * n);
    for (int i = 0; i < n; i++) EXPECT_NEAR(z->weights[i], 1.0, 1e-15);
  }
}

// The slice weights rebuild the sign function of the record:
// (P+ - P-)/(P+ + P-) is x R(x^2) for kind 0 and x / R(x^2) for kind 1, for
// orders of either parity.
TEST(Zolotarev, SliceWeightsRebuildTheSignFunction) {
  for (double eps : {0.5, 0.1, 0.01}) {
    for (int n = 1; n <= 16; n++) {
      for (int type : {0, 1}) {
        SCOPED_TRACE("eps " + std::to_string(eps) + " n " + std::to_string(n) + " type " +
                     std::to_string(type));
        Record z(zolotarev(eps, n, type));
        double worst = 0;
        for (double x : samples(eps, 400)) {
          const double r = rootForm(*z, x * x);
          const double sign = type == 0 ? x * r : x / r;
          const double d = std::fabs(weightSign(*z, x) - sign);
          if (!(d <= worst)) worst = d;
        }
        EXPECT_LE(worst, 1e-7);
        for (int i = 0; i < n; i++) {
          EXPECT_GE(z->weights[i], eps * (1 - 1e-12));
          EXPECT_LE(z->weights[i], 1 + 1e-12);
        }
      }
    }
  }
}

// The elliptic-function state is reset after each call: repeated and
// interleaved calls give identical records.
TEST(Zolotarev, RepeatedCallsGiveTheSameRecord) {
  auto same = [](const zolotarev_data &a, const zolotarev_data &b) {
    auto eq = [](const double *p, const double *q, int n) {
      for (int i = 0; i < n; i++)
        if (std::memcmp(&p[i], &q[i], sizeof(double)) != 0) return false;
      return true;
    };
    return a.n == b.n && a.approxKind == b.approxKind && a.numRootCount == b.numRootCount &&
           a.denRootCount == b.denRootCount && a.normalisation == b.normalisation &&
           a.maxError == b.maxError && eq(a.numRoots, b.numRoots, a.numRootCount) &&
           eq(a.denRoots, b.denRoots, a.denRootCount) && eq(a.pfCoeffs, b.pfCoeffs, a.pfCount) &&
           eq(a.cfCoeffs, b.cfCoeffs, a.cfCount) && eq(a.weights, b.weights, a.n);
  };
  Record first(zolotarev(0.1, 9, 0));
  Record other(zolotarev(0.02, 12, 1));
  Record h(higham(0.3, 6));
  Record second(zolotarev(0.1, 9, 0));
  EXPECT_TRUE(same(*first, *second));
  Record otherAgain(zolotarev(0.02, 12, 1));
  EXPECT_TRUE(same(*other, *otherAgain));
}

TEST(RationalApproxDeathTest, RefusesArgumentsOutsideTheDomain) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_DEATH(higham(1.0, 0), "Assertion `n >= 1' failed");
  EXPECT_DEATH(higham(1.0, -3), "Assertion `n >= 1' failed");
  EXPECT_DEATH(higham(0.0, 4), "Assertion `epsilon > 0 && epsilon <= 1' failed");
  EXPECT_DEATH(higham(1.5, 4), "Assertion `epsilon > 0 && epsilon <= 1' failed");
  EXPECT_DEATH(zolotarev(0.1, 0, 0), "Assertion `n >= 1' failed");
  EXPECT_DEATH(zolotarev(0.0, 4, 0), "Assertion `epsilon > 0 && epsilon <= 1' failed");
  EXPECT_DEATH(zolotarev(-0.1, 4, 0), "Assertion `epsilon > 0 && epsilon <= 1' failed");
  EXPECT_DEATH(zolotarev(2.0, 4, 1), "Assertion `epsilon > 0 && epsilon <= 1' failed");
  EXPECT_DEATH(zolotarev(nan, 4, 0), "Assertion `epsilon > 0 && epsilon <= 1' failed");
  EXPECT_DEATH(zolotarev(0.1, 4, 2), "Assertion `type == 0 \\|\\| type == 1' failed");
  EXPECT_DEATH(zolotarev(0.1, 4, -1), "Assertion `type == 0 \\|\\| type == 1' failed");
}

// A failed allocation aborts instead of writing through a null pointer. The
// address-space limit makes the 1 GiB root array unobtainable; sanitizer
// runtimes reserve far more address space than the limit allows.
TEST(RationalApproxDeathTest, RefusesFailedAllocation) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address-space limits do not combine with the sanitizer runtime";
#else
  auto limitedCall = [] {
    long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t bytes = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    higham(1.0, 1 << 28);
  };
  EXPECT_DEATH(limitedCall(), "Assertion `p != nullptr \\|\\| count == 0' failed");
#endif
}
