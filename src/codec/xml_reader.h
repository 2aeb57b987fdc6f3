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
#include <tuple>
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

// The body record that one call's answer is decoded straight into.
struct AnswerTarget {
  void* record = nullptr;  // a default-constructed record of the shape's type
  bool filled = false;     // set when the answer went into it
  // When set, a good answer (2xx, not empty) is not decoded at all: its text
  // is moved here, for the caller to decode later (DecodeIntoTarget).
  std::optional<std::string>* keep_text = nullptr;
};

// An answer shape: a record type whose fields each name a possible root element.
struct AnswerShape {
  struct Entry {
    std::string_view key;
    Value (*decode)(pugi::xml_node root);  // throws XmlDecodeError
  };
  std::string_view name;
  std::vector<Entry> fields;
  // The straight road: decodes the text into a record of the shape's type,
  // as Convert would read the dictionary ParseXml makes of it. False when
  // ParseXml would not decode it (the record is then half filled), so that
  // the dictionary road, whose failure texts are the ones to tell, is taken.
  bool (*decode_into)(std::string_view body, void* record) = nullptr;
  // Set on a copy made for one call (ShapeInto).
  AnswerTarget* target = nullptr;
};

// The shape of record R (one static instance per type).
template <Record R>
const AnswerShape& ShapeOf();

// The shape of R bound to one call's record: an answer of that call is
// decoded straight into `record` (DecodeIntoTarget) instead of through a
// dictionary and Convert.
template <Record R>
AnswerShape ShapeInto(R& record, AnswerTarget& target) {
  AnswerShape shape = ShapeOf<R>();
  target.record = &record;
  shape.target = &target;
  return shape;
}

// Decodes the answer into the shape's target record when the shape is bound
// to one and the straight road reads the text; true when it did.
bool DecodeIntoTarget(const AnswerShape& shape, std::string_view body);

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
// Text of a string field as Convert leaves it (invalid UTF-8 made valid).
std::string XmlString(pugi::xml_node n);
// The root element of a shaped answer, as ParseXml finds it: null when the
// text is not well-formed or its root names no field of the shape.
pugi::xml_node ShapedRoot(pugi::xml_document& doc, std::string_view body, const AnswerShape& shape,
                          size_t* field);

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
  static constexpr size_t N = std::tuple_size_v<decltype(R::Fields())>;
  using Take = void (*)(Slot&, pugi::xml_node);
  using Finish = Value (*)(Slot&);

  template <size_t I>
  using MemberAt = typename std::remove_cvref_t<decltype(std::get<I>(R::Fields()))>::Member;

  template <size_t... I>
  static constexpr std::array<std::string_view, N> MakeKeys(std::index_sequence<I...>) {
    return {std::get<I>(R::Fields()).key...};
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

// ---- the straight road: the same reading, into typed members --------------------
//
// Each step is the dictionary road's step followed by what Convert does with
// its result: a string field takes the element's text (made valid UTF-8), a
// bool or integer field the strict reading's value, a list one entry per
// occurrence, a nested record the merged reading of all its occurrences, and
// a scalar that occurs twice the last one (every occurrence is read, so a
// bad one fails as it does there). Records are filled from default-made
// ones, as Convert fills them, so fields that do not occur stay absent.

template <Record R>
void RecordIntoXml(R& r, pugi::xml_node node);

template <class T>
void ScalarIntoXml(T& out, pugi::xml_node n) {
  if constexpr (std::is_same_v<T, std::string>) {
    out = XmlString(n);
  } else if constexpr (std::is_same_v<T, bool>) {
    out = WithText(n, [](std::string_view s) { return XmlBool(s); });
  } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
    constexpr int kBits = std::is_same_v<T, int32_t> ? 32 : 64;
    out = static_cast<T>(WithText(n, [](std::string_view s) { return XmlInt(s, kBits); }));
  } else {
    throw XmlDecodeError("unsupported element type");
  }
}

template <class M>
void MemberIntoXml(M& m, pugi::xml_node n) {
  if constexpr (IsOptional<M>::value) {
    if (!m) m.emplace();
    MemberIntoXml(*m, n);
  } else if constexpr (IsVector<M>::value) {
    using E = typename M::value_type;
    if (m.empty()) {
      // Room for every occurrence at once: a list of records that grows one
      // at a time moves all of them over and over.
      size_t count = 1;
      const std::string_view key = LocalName(n.name());
      for (pugi::xml_node s = n.next_sibling(); s; s = s.next_sibling())
        if (s.type() == pugi::node_element && LocalName(s.name()) == key) ++count;
      m.reserve(count);
    }
    if constexpr (Record<E>) {
      RecordIntoXml(m.emplace_back(), n);
    } else {
      E e{};
      ScalarIntoXml(e, n);
      m.push_back(std::move(e));
    }
  } else if constexpr (Record<M>) {
    RecordIntoXml(m, n);
  } else {
    ScalarIntoXml(m, n);
  }
}

// One entry per field, reading an element of it into the record; Source is
// where the element comes from (a pugixml node, or PlainXml and its tag).
template <Record R, class... Source>
struct XmlIntoTable {
  using Into = void (*)(R&, Source...);
  template <size_t I>
  static void IntoField(R& r, Source... source) {
    // Fields() built at run time would cost more than the whole parse.
    static constexpr auto member = std::get<I>(R::Fields()).member;
    MemberIntoXml(r.*member, source...);
  }
  template <size_t... I>
  static constexpr std::array<Into, XmlTable<R>::N> MakeIntos(std::index_sequence<I...>) {
    return {&IntoField<I>...};
  }
  static constexpr std::array<Into, XmlTable<R>::N> intos =
      MakeIntos(std::make_index_sequence<XmlTable<R>::N>{});
};

template <Record R>
void RecordIntoXml(R& r, pugi::xml_node node) {
  using T = XmlTable<R>;
  size_t hint = 0;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const int i = FindXmlKey(T::keys.data(), T::N, LocalName(c.name()), hint);
    if (i < 0) continue;
    XmlIntoTable<R, pugi::xml_node>::intos[i](r, c);
    hint = static_cast<size_t>(i) + 1;
  }
}

// The pugixml road: the whole text parsed into a document, then walked.
template <Record R>
bool DecodeIntoDom(std::string_view body, void* record) {
  R& r = *static_cast<R*>(record);
  // A retried call decodes its next answer into the same record: start each
  // reading from a default-made one, as Convert's would.
  r = R{};
  pugi::xml_document doc;
  size_t field = 0;
  pugi::xml_node root = ShapedRoot(doc, body, ShapeOf<R>(), &field);
  if (!root) return false;
  try {
    XmlIntoTable<R, pugi::xml_node>::intos[field](r, root);
  } catch (const XmlDecodeError&) {
    return false;
  }
  return true;
}

// ---- the plain road: the same reading, straight from the text ------------------
//
// The service writes plain XML (see xml_plain.h), which is read in one pass
// with no document in between: the record walk below is the one above, step
// for step, over PlainXml instead of pugixml's nodes. Text that is not plain
// makes it give up (false), and the pugixml road reads it instead; so does a
// value the strict readers refuse, which that road refuses as well.

// Makes `s` valid UTF-8 as XmlString does (when it was not).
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

template <Record R>
void RecordIntoXml(R& r, PlainXml& x, const PlainTag& t) {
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
    XmlIntoTable<R, PlainXml&, const PlainTag&>::intos[i](r, x, c);
    hint = static_cast<size_t>(i) + 1;
  }
  --x.depth;
}

template <Record R>
bool DecodeIntoPlain(std::string_view body, void* record) {
  using T = XmlTable<R>;
  R& r = *static_cast<R*>(record);
  r = R{};
  try {
    PlainXml x(body);
    PlainTag root;
    x.Root(root);
    // The first field named after the root, as ShapedRoot picks it.
    size_t field = 0;
    while (field < T::N && T::keys[field] != root.local) ++field;
    if (field == T::N) return false;
    XmlIntoTable<R, PlainXml&, const PlainTag&>::intos[field](r, x, root);
    x.Finish();
    return true;
  } catch (const NotPlainXml&) {
  } catch (const XmlDecodeError&) {
  }
  return false;
}

// The straight road: plain text read in one pass, anything else through pugixml.
template <Record R>
bool DecodeInto(std::string_view body, void* record) {
  return DecodeIntoPlain<R>(body, record) || DecodeIntoDom<R>(body, record);
}

template <Record R, size_t... I>
AnswerShape MakeShape(std::index_sequence<I...>) {
  return AnswerShape{
      detail::ShortTypeName<R>(),
      {AnswerShape::Entry{std::get<I>(R::Fields()).key, &DecodeRoot<typename XmlTable<R>::template MemberAt<I>>}...},
      &DecodeInto<R>};
}

}  // namespace xml_detail

template <Record R>
const AnswerShape& ShapeOf() {
  static const AnswerShape shape =
      xml_detail::MakeShape<R>(std::make_index_sequence<std::tuple_size_v<decltype(R::Fields())>>{});
  return shape;
}

}  // namespace xfr::codec
