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
//
// Cells hold the service's text, which a terminal must not take for commands:
// control characters are printed escaped (EscapeControls), and widths are
// measured on what is printed.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "codec/fields.h"
#include "core/chunked_output.h"
#include "core/error.h"
#include "core/strings.h"

namespace xfr::cli {

// Terminal columns `text` takes: East Asian Wide and Fullwidth characters two,
// combining marks and other zero-width characters none, everything else one.
// Each byte that is not part of valid UTF-8 counts as one column.
size_t DisplayWidth(std::string_view text);

class StructPrinter {
 public:
  explicit StructPrinter(std::ostream& out) : out_(&out) {}
  std::ostream& out() const { return *out_; }

 private:
  std::ostream* out_;
};

// Writes rows of cells padded to known column widths, a piece at a time: a
// listing of every record is tens of megabytes of text that need not be
// held at once.
class TableWriter {
 public:
  TableWriter(std::ostream& out, const size_t* widths, size_t columns)
      : out_(&out), widths_(widths), columns_(columns) {}
  // The next cell of the row; a row ends after its last column's cell.
  void Cell(std::string_view text);
  // Writes what is left.
  void Finish() { out_.Flush(); }

 private:
  ChunkedOutput out_;
  const size_t* widths_;
  size_t columns_;
  size_t col_ = 0;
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

// Room for the text of any integer cell.
using CellBuffer = std::array<char, 24>;

// The text of a cell: strings as they are (not copied), integers written
// into `buf`.
template <class T>
std::string_view CellText(const T& v, CellBuffer& buf) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v;
  } else if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else {
    static_assert(std::is_integral_v<T>, "table cells are strings, integers or booleans");
    const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr;
    return std::string_view(buf.data(), static_cast<size_t>(end - buf.data()));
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
  if constexpr (codec::kFieldCount<Record> == 0) {
    throw Error("slice must have at least one field");
  }
  if (table_detail::RecordOf(items.front()) == nullptr) {
    throw Error("slice elements must be structs or pointers to structs");
  }

  // Two passes over the records: the widths, then the text. No cell is
  // copied or kept.
  constexpr size_t kColumns = codec::kFieldCount<Record>;
  std::array<size_t, kColumns> widths{};
  table_detail::CellBuffer buf;
  std::string escaped;
  auto each_cell = [&](const Record& r, auto&& f) {
    size_t col = 0;
    codec::ForEachField(r, [&](const auto&, const auto& member) {
      f(col++, EscapeControls(table_detail::CellText(member, buf), escaped));
    });
  };
  codec::ApplyFields([&](const auto&... d) {
    size_t col = 0;
    ((widths[col] = DisplayWidth(d.name), ++col), ...);
  }, codec::kFieldsOf<Record>);
  for (const auto& item : items) {
    const Record* r = table_detail::RecordOf(item);
    if (r == nullptr) throw Error("non-struct element in slice");
    each_cell(*r, [&](size_t col, std::string_view text) {
      widths[col] = std::max(widths[col], DisplayWidth(text));
    });
  }
  TableWriter writer(sp.out(), widths.data(), kColumns);
  codec::ApplyFields([&](const auto&... d) { (writer.Cell(d.name), ...); }, codec::kFieldsOf<Record>);
  for (const auto& item : items)
    each_cell(*table_detail::RecordOf(item), [&](size_t, std::string_view text) { writer.Cell(text); });
  writer.Finish();
}

}  // namespace xfr::cli
