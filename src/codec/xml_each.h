#pragma once
// A list answer read one record at a time: the page's records handed on as
// they are decoded instead of being gathered into the page first.
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "codec/xml_reader.h"

namespace xfr::codec::xml_detail {

// The index of the field of R whose member is `kMember`, or the count of
// R's fields when none is.
template <Record R, auto kMember>
constexpr size_t FieldIndexOf() {
  constexpr auto fields = R::Fields();
  size_t found = std::tuple_size_v<decltype(fields)>;
  std::apply([&](const auto&... d) {
    size_t i = 0;
    auto match = [&](const auto& desc) {
      if constexpr (std::is_same_v<decltype(desc.member), decltype(kMember)>) {
        if (found == std::tuple_size_v<decltype(fields)> && desc.member == kMember) found = i;
      }
      ++i;
    };
    (match(d), ...);
  }, fields);
  return found;
}

// The plain road for a list answer, one record at a time: reads `body` as
// DecodeIntoPlain<Body> would, except that each element of the list
// `kItems` of the page record `kPage` is handed to `each(Item&&)` as soon as
// it is read, in document order, and the page's list is left absent. A page
// of a million records is then never held as records at once. False, as
// there, when the text is not plain, a value does not read, or the root is
// not the page; `each` may have been given records by then.
template <Record Body, auto kPage, auto kItems, class Each>
bool DecodeEachPlain(std::string_view text, Body& body, Each&& each) {
  using T = XmlTable<Body>;
  using Page = typename std::remove_cvref_t<decltype(body.*kPage)>::value_type;
  using PT = XmlTable<Page>;
  using Item = typename std::remove_cvref_t<decltype(std::declval<Page&>().*kItems)>::value_type::value_type;
  constexpr size_t kPageField = FieldIndexOf<Body, kPage>();
  constexpr size_t kItemsField = FieldIndexOf<Page, kItems>();
  static_assert(kPageField < T::N && kItemsField < PT::N, "the page and its list are fields");
  body = Body{};
  try {
    PlainXml x(text);
    PlainTag root;
    x.Root(root);
    size_t field = 0;
    while (field < T::N && T::keys[field] != root.local) ++field;
    if (field != kPageField) return false;
    // The page as RecordIntoXml reads it, but for its list.
    Page& page = (body.*kPage).emplace();
    if (++x.depth > kMaxPlainDepth) throw NotPlainXml{};
    size_t hint = 0;
    PlainTag c;
    while (x.NextChild(root, c, PT::Guess(hint))) {
      const int i = c.guessed ? static_cast<int>(PT::Next(hint)) : FindXmlKey(PT::keys.data(), PT::N, c.local, hint);
      if (i < 0) {
        x.Skip(c);
        continue;
      }
      if (static_cast<size_t>(i) == kItemsField) {
        Item item;
        RecordIntoXml(item, x, c);
        each(std::move(item));
      } else {
        XmlIntoTable<Page, PlainXml&, const PlainTag&>::intos[i](page, x, c);
      }
      hint = static_cast<size_t>(i) + 1;
    }
    --x.depth;
    x.Finish();
    return true;
  } catch (const NotPlainXml&) {
  } catch (const XmlDecodeError&) {
  }
  return false;
}

}  // namespace xfr::codec::xml_detail
