// How a bound value becomes the cell a column reads. White-box: the store's own
// conversion, which a value from outside reaches through update column.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/store/detail/operation.hpp"

namespace zeltra::store {
namespace {

// A value fits when it is whole and inside the column's range; NaN, infinities and fractions are
// refused, not rounded.
TEST(CellTest, ARealNumberReachesAnIntegerColumnOnlyWhenItFits) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    CellKind kind;
    bool fits;
    // Both fields show the same 64 bits, whichever kind was asked for: -3 reads as 2^64 - 3
    // unsigned, and 2^64 - 2048 reads as -2048 signed.
    std::int64_t integer;
    std::uint64_t unsignedInteger;
  };
  // The rows sit on the edges of what a double can hold. 9223372036854774784 is 2^63 - 1024, the
  // largest double below 2^63. The largest signed integer itself rounds up to 2^63 as a double, so
  // a plain comparison with it would let 2^63 through.
  const Case cases[] = {
      {3.0, CellKind::Signed, true, 3, 3},
      {-3.0, CellKind::Signed, true, -3, static_cast<std::uint64_t>(-3)},
      {-9223372036854775808.0, CellKind::Signed, true, std::numeric_limits<std::int64_t>::min(),
       std::uint64_t{1} << 63},
      {9223372036854774784.0, CellKind::Signed, true, 9223372036854774784, 9223372036854774784u},
      {9223372036854775808.0, CellKind::Signed, false, 0, 0},  // 2^63
      {-9223372036854777856.0, CellKind::Signed, false, 0, 0},
      {1e300, CellKind::Signed, false, 0, 0},
      {kNaN, CellKind::Signed, false, 0, 0},
      {kInfinity, CellKind::Signed, false, 0, 0},
      {-kInfinity, CellKind::Signed, false, 0, 0},
      {2.5, CellKind::Signed, false, 0, 0},
      {9223372036854775808.0, CellKind::Unsigned, true, std::numeric_limits<std::int64_t>::min(),
       std::uint64_t{1} << 63},
      {18446744073709549568.0, CellKind::Unsigned, true, -2048, 18446744073709549568u},
      {18446744073709551616.0, CellKind::Unsigned, false, 0, 0},  // 2^64
      {-1.0, CellKind::Unsigned, false, 0, 0},
      {kNaN, CellKind::Unsigned, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + (c.kind == CellKind::Signed ? " signed" : " unsigned"));
    auto cell = sql::CellOf(Value(c.value), c.kind);
    // Ends the test on a mismatch, so error() and the cell's fields below are read only when they
    // exist.
    ASSERT_EQ(cell.has_value(), c.fits);
    if (!c.fits) {
      EXPECT_EQ(cell.error().code, ErrorCode::kInvalid);
      EXPECT_NE(cell.error().message.find("does not fit an integer column"), std::string::npos);
      continue;
    }
    EXPECT_EQ(cell->integer, c.integer);
    EXPECT_EQ(cell->unsignedInteger, c.unsignedInteger);
  }
}

TEST(CellTest, ARealNumberOfAnyValueReachesARealColumn) {
  for (double value : {1e300, -1e300, 2.5, std::numeric_limits<double>::infinity()}) {
    auto cell = sql::CellOf(Value(value), CellKind::Double);
    ASSERT_TRUE(cell) << value;
    EXPECT_EQ(cell->real, value);
  }
  // NaN is kept out of the loop above because it never equals itself, so EXPECT_EQ would fail even
  // on a correct cell.
  auto nan = sql::CellOf(Value(std::numeric_limits<double>::quiet_NaN()), CellKind::Double);
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(nan->real));
}

}  // namespace
}  // namespace zeltra::store
