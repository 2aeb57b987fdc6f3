#pragma once
// Aligned text tables of described records, the default output of listings.
//
//   StructPrinter sp(out);
//   PrintStructsAlignedWithTab(sp, items);   // items: std::vector of records,
//                                            // or of pointers to records
//
// Columns are the record's fields in declaration order, the header row holds
// the field names, and each cell is the member's plain text (strings as they
// are, integers in decimal, booleans as true/false). Every cell, the last of a
// row too, is padded on the right to its column's width, cells are joined by
// one tab, each row ends with a line feed. An empty list prints nothing.
//
// Widths are display columns (DisplayWidth), so names in CJK scripts line up
// on a terminal; for ASCII text that is the byte count.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "codec/fields.h"
#include "core/error.h"

namespace xfr::cli {

// Terminal columns `text` takes: East Asian Wide and Fullwidth characters two,
// combining marks and other zero-width characters none, everything else one.
// Each byte that is not part of valid UTF-8 counts as one column.
size_t DisplayWidth(std::string_view text);

class StructPrinter {
 public:
  explicit StructPrinter(std::ostream& out) : out_(&out) {}

  // Prints cell texts in the table layout above, `columns` to a row, row by
  // row, the header row first.
  void PrintCells(const std::vector<std::string_view>& cells, size_t columns) const;

 private:
  std::ostream* out_;
};

inline StructPrinter NewStructPrinter(std::ostream& out) { return StructPrinter(out); }

namespace table_detail {

template <class T>
concept PointerLike = requires(const T& p) {
  *p;
  static_cast<bool>(p);
};

// The record an element stands for, following pointers; nullptr for a null one.
template <class T>
const auto* RecordOf(const T& element) {
  if constexpr (codec::Record<T>) {
    return &element;
  } else {
    static_assert(PointerLike<T>, "slice elements must be structs or pointers to structs");
    using Target = std::remove_cvref_t<decltype(*element)>;
    using Result = decltype(RecordOf(std::declval<const Target&>()));
    return element ? RecordOf(*element) : Result{nullptr};
  }
}

// The text of a cell: strings as they are (not copied), the others written
// into `owned`, whose elements stay where they are as it grows.
template <class T>
std::string_view CellText(const T& v, std::deque<std::string>& owned) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v;
  } else if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else {
    static_assert(std::is_integral_v<T>, "table cells are strings, integers or booleans");
    return owned.emplace_back(std::to_string(v));
  }
}

}  // namespace table_detail

// Prints `items` as a table (see above). Fails, printing nothing, with
// "slice elements must be structs or pointers to structs" when the first
// element is a null pointer and "non-struct element in slice" when a later one is.
template <class T>
void PrintStructsAlignedWithTab(const StructPrinter& sp, const std::vector<T>& items) {
  if (items.empty()) return;
  using Record = std::remove_cvref_t<decltype(*table_detail::RecordOf(items.front()))>;
  if constexpr (std::tuple_size_v<decltype(Record::Fields())> == 0) {
    throw Error("slice must have at least one field");
  }
  if (table_detail::RecordOf(items.front()) == nullptr) {
    throw Error("slice elements must be structs or pointers to structs");
  }

  constexpr size_t kColumns = std::tuple_size_v<decltype(Record::Fields())>;
  std::vector<std::string_view> cells;
  cells.reserve((items.size() + 1) * kColumns);
  std::deque<std::string> owned;
  std::apply([&](const auto&... d) { (cells.push_back(d.name), ...); }, Record::Fields());
  for (const auto& item : items) {
    const Record* r = table_detail::RecordOf(item);
    if (r == nullptr) throw Error("non-struct element in slice");
    codec::ForEachField(*r, [&](const auto&, const auto& member) {
      cells.push_back(table_detail::CellText(member, owned));
    });
  }
  sp.PrintCells(cells, kColumns);
}

}  // namespace xfr::cli
