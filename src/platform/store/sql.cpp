/*
 * Builds the SQL fragments that statements share and converts bound values to cells. A fragment
 * with question marks appends its values to the caller's params as it is built, so the caller must
 * join fragments in the order their params were added.
 */
#include <cmath>

#include "detail/operation.hpp"

namespace zeltra::store::sql {

std::string Placeholders(std::size_t count) {
  std::string text;
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
  return text;
}

// Rounds the number of marks up to a power of two and fills the rest with the last id, which
// doesn't change what IN matches. Five ids give eight marks, the fifth id bound four times, so
// lists of five to eight ids share one statement text. The list must hold at least one id.
std::string InList(const std::vector<std::uint64_t>& ids, std::vector<Value>& params) {
  std::size_t count = 1;
  while (count < ids.size()) count *= 2;
  for (std::size_t i = 0; i < count; ++i) params.emplace_back(ids[std::min(i, ids.size() - 1)]);
  // Appended rather than "(" + ...: GCC 12 at -O2 warns falsely (-Wrestrict) on that.
  std::string text = "(";
  text += Placeholders(count);
  text += ')';
  return text;
}

// An empty list gives no parts, so a caller looping over them runs nothing.
std::vector<std::vector<std::uint64_t>> InListParts(const std::vector<std::uint64_t>& ids) {
  std::vector<std::vector<std::uint64_t>> parts;
  for (std::size_t start = 0; start < ids.size(); start += kMaxInList) {
    auto end = std::min(ids.size(), start + kMaxInList);
    parts.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(start),
                       ids.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return parts;
}

// The deleted_at test always comes first, so each later condition can start with AND. An id of 0
// means no id condition. Params already present must belong to marks earlier in the statement,
// such as those of its SET.
std::string Conditions(const RecordType& meta, std::uint64_t id,
                       const std::vector<Condition>& where, std::vector<Value>& params,
                       bool deleted) {
  std::string text = Column(meta.table, "deleted_at") + (deleted ? " IS NOT NULL" : " IS NULL");
  if (id != 0) {
    text += " AND " + Column(meta.table, "id") + " = ?";
    params.emplace_back(id);
  }
  for (const auto& condition : where) {
    // The parentheses keep an OR inside a fragment from undoing the conditions before it.
    text += " AND (" + condition.fragment + ")";
    params.insert(params.end(), condition.args.begin(), condition.args.end());
  }
  return text;
}

Time Now() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

namespace {

// 2^63 and 2^64, exactly representable; every double below them converts.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// A whole real number as the integer column of `kind` holds it, or nothing when
// it is not one or does not fit (converting those is undefined behaviour).
bool integerOf(double real, CellKind kind, Cell& cell) {
  // Infinity equals its own truncation, so it needs the separate finite test.
  if (!std::isfinite(real) || std::trunc(real) != real) return false;
  if (kind == CellKind::Unsigned) {
    if (real < 0 || real >= kTwoTo64) return false;
    cell.unsignedInteger = static_cast<std::uint64_t>(real);
    cell.integer = static_cast<std::int64_t>(cell.unsignedInteger);
    return true;
  }
  // The bounds differ because -2^63 is itself a valid int64, while 2^63 is one past the largest.
  if (real < -kTwoTo63 || real >= kTwoTo63) return false;
  cell.integer = static_cast<std::int64_t>(real);
  cell.unsignedInteger = static_cast<std::uint64_t>(cell.integer);
  return true;
}

}  // namespace

// Both integer fields are filled from an integer whatever the kind, and only a real number bound
// for an integer column can fail.
Result<Cell> CellOf(const Value& value, CellKind kind) {
  Cell cell;
  cell.null = false;
  bool fits = true;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          cell.null = true;
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          cell.integer = v;
          cell.unsignedInteger = static_cast<std::uint64_t>(v);
          cell.real = static_cast<double>(v);
        } else if constexpr (std::is_same_v<V, std::uint64_t>) {
          cell.unsignedInteger = v;
          cell.integer = static_cast<std::int64_t>(v);
          cell.real = static_cast<double>(v);
        } else if constexpr (std::is_same_v<V, double>) {
          cell.real = v;
          if (kind == CellKind::Signed || kind == CellKind::Unsigned) {
            fits = integerOf(v, kind, cell);
          }
        } else if constexpr (std::is_same_v<V, bool>) {
          cell.integer = v;
          cell.unsignedInteger = v;
        } else if constexpr (std::is_same_v<V, std::string>) {
          // The cell only views the string, so it must not outlive the value.
          cell.text = v;
        } else {
          cell.time = v;
        }
      },
      value);
  if (!fits) {
    // Only the double branch clears fits, so this get cannot throw.
    return Error(ErrorCode::kInvalid,
                 fmt::format("value {} does not fit an integer column", std::get<double>(value)));
  }
  return cell;
}

// Null and every type other than the two integers give 0.
std::uint64_t UnsignedOf(const Value& value) {
  if (const auto* u = std::get_if<std::uint64_t>(&value)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<std::uint64_t>(*i);
  return 0;
}

}  // namespace zeltra::store::sql
