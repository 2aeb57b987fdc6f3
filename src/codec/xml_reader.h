#pragma once
// Reading XML answers into dictionaries.
//
// A shaped answer is decoded by the ordinary XML mapping, guided by a record's
// field descriptions: child elements go to fields by key (case-sensitive, local
// name), repeated elements to lists in document order, text to strings, integers
// and booleans by the strict readers (blanks around the text allowed), unknown elements are skipped and a
// record element that occurs twice is read as one. The result is the decoded
// record as a Value, laid out as ToValue(record) would lay it out, so that
// Convert can read it into a typed record.
//
// Hostile input costs no stack: the parser is iterative, shaped decoding only
// descends along the record's own nesting, and the generic reading stops at
// kMaxXmlDepth.
#include <array>
#include <cstddef>
#include <optional>
#include <pugixml.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/fields.h"
#include "codec/type_name.h"
#include "codec/value.h"
#include "codec/xml_plain.h"

namespace xfr::codec {

inline constexpr int kMaxXmlDepth = 512;

// The local name of the first start tag: declarations, processing instructions,
// comments, a document type and text before it are skipped. "" when the text
// ends or is malformed before any start tag.
std::string XmlRootName(std::string_view text);

// The generic reading used for error answers: {rootName: content}, where an
// element with child elements is a dictionary of them (a repeated name becomes
// a list), and any other element is its text. nullopt if the text is not
// well-formed XML or nests deeper than kMaxXmlDepth.
std::optional<Value> XmlToMap(std::string_view text);

// An answer shape: a record type whose fields each name a possible root element.
struct AnswerShape {
  struct Entry {
    std::string_view key;
    Value (*decode)(pugi::xml_node root);  // throws XmlDecodeError
  };
  std::string_view name;
  std::vector<Entry> fields;
};

// The shape of record R (one static instance per type).
template <Record R>
const AnswerShape& ShapeOf();

// Decodes an answer: with a shape, {root: decoded record}, {root: null} when no
// field of the shape is named after the root, or {} when the text cannot be
// decoded; without a shape, XmlToMap(text).
std::optional<Value> ParseXml(std::string_view body, const AnswerShape* shape);

// ---- shaped decoding ---------------------------------------------------------------

struct XmlDecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace xml_detail {

// Text of an element: its own character data and CDATA, child elements ignored.
std::string ElementText(pugi::xml_node n);
std::string_view LocalName(const char* name);  // see LocalName(std::string_view)
Value ParseXmlInt(std::string_view text, int bits);  // strict decimal, blanks around allowed
Value ParseXmlBool(std::string_view text);           // 1 t T TRUE true True / 0 f F FALSE false False
// The same readings as plain values; the same failures.
int64_t XmlInt(std::string_view text, int bits);
bool XmlBool(std::string_view text);

// Calls f(text) with the element's text, without copying the usual single run.
template <class F>
auto WithText(pugi::xml_node n, F&& f) {
  pugi::xml_node c = n.first_child();
  if (!c) return f(std::string_view());
  if (!c.next_sibling() && c.type() == pugi::node_pcdata) return f(std::string_view(c.value()));
  const std::string text = ElementText(n);
  return f(std::string_view(text));
}
// The field whose key is `key`, looked for from `hint` on (the usual next
// element is the next field), or -1.
inline int FindXmlKey(const std::string_view* keys, size_t n, std::string_view key, size_t hint) {
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (hint + k) % n;
    if (keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

template <class T>
Value ScalarFromXml(pugi::xml_node n) {
  if constexpr (std::is_same_v<T, std::string>) {
    // Fast path: the usual element holds exactly one run of text.
    pugi::xml_node c = n.first_child();
    if (c && !c.next_sibling() && c.type() == pugi::node_pcdata) return Value(std::string(c.value()));
    return Value(ElementText(n));
  } else if constexpr (std::is_same_v<T, bool>) {
    return WithText(n, [](std::string_view s) { return ParseXmlBool(s); });
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return WithText(n, [](std::string_view s) { return ParseXmlInt(s, 32); });
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return WithText(n, [](std::string_view s) { return ParseXmlInt(s, 64); });
  } else {
    throw XmlDecodeError("unsupported element type");
  }
}

template <Record R>
Value RecordFromXml(std::span<const pugi::xml_node> nodes);

// What a field collects while its parent's children are read.
struct Slot {
  bool present = false;
  Value value;                         // scalars (last wins) and lists
  std::vector<pugi::xml_node> nodes;   // occurrences of a nested record
};

template <class M>
struct FieldXml {
  using T = UnwrapT<M>;
  static void Take(Slot& s, pugi::xml_node n) {
    if constexpr (IsVector<T>::value) {
      using E = typename T::value_type;
      if (!s.present) s.value = Value::MakeArray();
      if constexpr (Record<E>) s.value.Push(RecordFromXml<E>(std::span<const pugi::xml_node>(&n, 1)));
      else s.value.Push(ScalarFromXml<E>(n));
    } else if constexpr (Record<T>) {
      s.nodes.push_back(n);
    } else {
      s.value = ScalarFromXml<T>(n);
    }
    s.present = true;
  }
  static Value Finish(Slot& s) {
    if constexpr (Record<T>) return RecordFromXml<T>(s.nodes);
    else return std::move(s.value);
  }
};

template <Record R>
struct XmlTable {
  static constexpr size_t N = codec::kFieldCount<R>;
  using Take = void (*)(Slot&, pugi::xml_node);
  using Finish = Value (*)(Slot&);

  template <size_t I>
  using MemberAt = typename std::remove_cvref_t<decltype(codec::FieldAt<I>(R::Fields()))>::Member;

  template <size_t... I>
  static constexpr std::array<std::string_view, N> MakeKeys(std::index_sequence<I...>) {
    return {codec::FieldAt<I>(R::Fields()).key...};
  }
  template <size_t... I>
  static constexpr std::array<Take, N> MakeTakes(std::index_sequence<I...>) {
    return {&FieldXml<MemberAt<I>>::Take...};
  }
  template <size_t... I>
  static constexpr std::array<Finish, N> MakeFinishes(std::index_sequence<I...>) {
    return {&FieldXml<MemberAt<I>>::Finish...};
  }

  static constexpr std::array<std::string_view, N> keys = MakeKeys(std::make_index_sequence<N>{});
  // The keys PlainXml may guess (empty where it may not).
  static constexpr std::array<std::string_view, N> guesses = [] {
    std::array<std::string_view, N> g{};
    for (size_t i = 0; i < N; ++i)
      if (plain::Guessable(keys[i])) g[i] = keys[i];
    return g;
  }();
  static constexpr size_t Next(size_t hint) {
    if constexpr (N == 0) return 0;
    else return hint % N;
  }
  static constexpr std::string_view Guess(size_t hint) {
    if constexpr (N == 0) return {};
    else return guesses[hint % N];
  }
  static constexpr std::array<Take, N> takes = MakeTakes(std::make_index_sequence<N>{});
  static constexpr std::array<Finish, N> finishes = MakeFinishes(std::make_index_sequence<N>{});
};

template <Record R>
Value RecordFromXml(std::span<const pugi::xml_node> nodes) {
  using T = XmlTable<R>;
  std::array<Slot, T::N> slots;
  for (const pugi::xml_node& node : nodes) {
    size_t hint = 0;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const int i = FindXmlKey(T::keys.data(), T::N, LocalName(c.name()), hint);
      if (i < 0) continue;
      T::takes[i](slots[i], c);
      hint = static_cast<size_t>(i) + 1;
    }
  }
  Value obj = Value::MakeObject();
  auto& members = obj.AsObject();
  size_t present = 0;
  for (const auto& s : slots) present += s.present ? 1 : 0;
  members.reserve(present);
  for (size_t i = 0; i < T::N; ++i)
    if (slots[i].present) members.push_back(Member{std::string(T::keys[i]), T::finishes[i](slots[i])});
  return obj;
}

template <class M>
Value DecodeRoot(pugi::xml_node root) {
  Slot s;
  FieldXml<M>::Take(s, root);
  return FieldXml<M>::Finish(s);
}

// ---- the fast reader: the same reading, straight from the text ------------------
//
// The service writes plain XML (see xml_plain.h), which is read in one pass
// into the typed record, with no document and no dictionary in between. Each
// step is the reference reading's step followed by what Convert does with its
// result: a string field takes the element's text (made valid UTF-8), a bool
// or integer field the strict reading's value, a list one entry per
// occurrence, a nested record the merged reading of all its occurrences, and
// a scalar that occurs twice the last one (every occurrence is read, so a bad
// one fails as it does there). Records are filled from default-made ones, as
// Convert fills them, so fields that do not occur stay absent.
//
// Text that is not plain makes it decline (false), and so does a value the
// strict readers refuse: the reference reading (ParseXml, then Convert) then
// reads the same text, and it alone tells what a failure is.

// Makes `s` valid UTF-8 as Convert does (when it was not).
void MakeValidUtf8(std::string& s);

template <Record R>
void RecordIntoXml(R& r, PlainXml& x, const PlainTag& t);

template <class T>
void ScalarIntoXml(T& out, PlainXml& x, const PlainTag& t) {
  if constexpr (std::is_same_v<T, std::string>) {
    bool ascii = true;
    x.Text(t, out, ascii);
    if (!ascii) MakeValidUtf8(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    std::string scratch;
    out = XmlBool(x.TextView(t, scratch));
  } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
    constexpr int kBits = std::is_same_v<T, int32_t> ? 32 : 64;
    std::string scratch;
    out = static_cast<T>(XmlInt(x.TextView(t, scratch), kBits));
  } else {
    throw XmlDecodeError("unsupported element type");
  }
}

template <class M>
void MemberIntoXml(M& m, PlainXml& x, const PlainTag& t) {
  if constexpr (IsOptional<M>::value) {
    if (!m) m.emplace();
    MemberIntoXml(*m, x, t);
  } else if constexpr (IsVector<M>::value) {
    using E = typename M::value_type;
    if constexpr (Record<E>) {
      RecordIntoXml(m.emplace_back(), x, t);
    } else {
      E e{};
      ScalarIntoXml(e, x, t);
      m.push_back(std::move(e));
    }
  } else if constexpr (Record<M>) {
    RecordIntoXml(m, x, t);
  } else {
    ScalarIntoXml(m, x, t);
  }
}

// One entry per field of R, reading an element of it into the record.
template <Record R>
struct XmlIntoTable {
  using Into = void (*)(R&, PlainXml&, const PlainTag&);
  template <size_t I>
  static void IntoField(R& r, PlainXml& x, const PlainTag& t) {
    // Fields() built at run time would cost more than the whole parse.
    static constexpr auto member = codec::FieldAt<I>(R::Fields()).member;
    MemberIntoXml(r.*member, x, t);
  }
  template <size_t... I>
  static constexpr std::array<Into, XmlTable<R>::N> MakeIntos(std::index_sequence<I...>) {
    return {&IntoField<I>...};
  }
  static constexpr std::array<Into, XmlTable<R>::N> intos =
      MakeIntos(std::make_index_sequence<XmlTable<R>::N>{});
};

// Reads the children of `t` into `r`; `on_child(i, c)` may take a child that
// is field i instead (true when it did).
template <Record R, class OnChild>
void ChildrenIntoXml(R& r, PlainXml& x, const PlainTag& t, OnChild&& on_child) {
  using T = XmlTable<R>;
  if (++x.depth > kMaxPlainDepth) throw NotPlainXml{};
  size_t hint = 0;
  PlainTag c;
  while (x.NextChild(t, c, T::Guess(hint))) {
    // A guessed name is the field at the hint, the first one FindXmlKey tries.
    const int i = c.guessed ? static_cast<int>(T::Next(hint)) : FindXmlKey(T::keys.data(), T::N, c.local, hint);
    if (i < 0) {
      x.Skip(c);
      continue;
    }
    if (!on_child(static_cast<size_t>(i), c)) XmlIntoTable<R>::intos[i](r, x, c);
    hint = static_cast<size_t>(i) + 1;
  }
  --x.depth;
}

template <Record R>
void RecordIntoXml(R& r, PlainXml& x, const PlainTag& t) {
  ChildrenIntoXml(r, x, t, [](size_t, const PlainTag&) { return false; });
}

// The index of the field of R whose member is `kMember`, or the count of
// R's fields when none is.
template <Record R, auto kMember>
constexpr size_t FieldIndexOf() {
  constexpr auto fields = R::Fields();
  size_t found = kFieldCount<R>;
  codec::ApplyFields([&](const auto&... d) {
    size_t i = 0;
    auto match = [&](const auto& desc) {
      if constexpr (std::is_same_v<decltype(desc.member), decltype(kMember)>) {
        if (found == kFieldCount<R> && desc.member == kMember) found = i;
      }
      ++i;
    };
    (match(d), ...);
  }, fields);
  return found;
}

// Reads the text's root element into `body`'s field named after it (the
// first such field, as the reference reading picks it); `read_root(field,
// x, root)` reads it. False when the fast reader declines.
template <Record Body, class ReadRoot>
bool ReadPlainRoot(std::string_view text, Body& body, ReadRoot&& read_root) {
  using T = XmlTable<Body>;
  // A retried call reads its next answer into the same record: each reading
  // starts from a default-made one, as Convert's would.
  body = Body{};
  try {
    PlainXml x(text);
    PlainTag root;
    x.Root(root);
    size_t field = 0;
    while (field < T::N && T::keys[field] != root.local) ++field;
    if (field == T::N) return false;
    if (!read_root(field, x, root)) return false;
    x.Finish();
    return true;
  } catch (const NotPlainXml&) {
  } catch (const XmlDecodeError&) {
  }
  return false;
}

}  // namespace xml_detail

// The fast reader: `text` read into `body` exactly as the reference reading
// and Convert would read it; false when it declines (the text is not plain,
// a value does not read, or the root names no field of Body), `body` then
// being half filled.
template <Record Body>
bool ReadPlain(std::string_view text, Body& body) {
  using namespace xml_detail;
  return ReadPlainRoot(text, body, [&](size_t field, PlainXml& x, const PlainTag& root) {
    XmlIntoTable<Body>::intos[field](body, x, root);
    return true;
  });
}

// The fast reader for a list answer, one record at a time: reads `text` as
// ReadPlain<Body> would, except that each element of the list `kItems` of
// the page record `kPage` is handed to `each(Item&&)` as soon as it is read,
// in document order, and the page's list is left absent. A page of a
// million records is then never held as records at once. False, as there,
// when it declines (also when the root is not the page); `each` may have
// been given records by then.
template <Record Body, auto kPage, auto kItems, class Each>
bool ReadPlainEach(std::string_view text, Body& body, Each&& each) {
  using namespace xml_detail;
  using Page = typename std::remove_cvref_t<decltype(body.*kPage)>::value_type;
  using Item = typename std::remove_cvref_t<decltype(std::declval<Page&>().*kItems)>::value_type::value_type;
  constexpr size_t kPageField = FieldIndexOf<Body, kPage>();
  constexpr size_t kItemsField = FieldIndexOf<Page, kItems>();
  static_assert(kPageField < XmlTable<Body>::N && kItemsField < XmlTable<Page>::N,
                "the page and its list are fields");
  return ReadPlainRoot(text, body, [&](size_t field, PlainXml& x, const PlainTag& root) {
    if (field != kPageField) return false;
    Page& page = (body.*kPage).emplace();
    ChildrenIntoXml(page, x, root, [&](size_t i, const PlainTag& c) {
      if (i != kItemsField) return false;
      Item item;
      RecordIntoXml(item, x, c);
      each(std::move(item));
      return true;
    });
    return true;
  });
}

namespace xml_detail {

template <Record R, size_t... I>
AnswerShape MakeShape(std::index_sequence<I...>) {
  return AnswerShape{
      detail::ShortTypeName<R>(),
      {AnswerShape::Entry{codec::FieldAt<I>(R::Fields()).key, &DecodeRoot<typename XmlTable<R>::template MemberAt<I>>}...}};
}

}  // namespace xml_detail

template <Record R>
const AnswerShape& ShapeOf() {
  static const AnswerShape shape =
      xml_detail::MakeShape<R>(std::make_index_sequence<codec::kFieldCount<R>>{});
  return shape;
}

// Why a non-empty good answer cannot be read as `action`'s answer of the
// given shape: the text the reference reading fails with.
std::string UnreadableReason(std::string_view body, std::string_view action,
                             const AnswerShape& shape);

}  // namespace xfr::codec
