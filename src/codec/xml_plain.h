#pragma once
// A single-pass pull reader for plain XML: the part of XML that the service
// writes, read without building a document first.
//
// Plain XML is: an optional "<?xml ...?>" declaration at the very start, white
// space, one root element and white space after it. Elements have ASCII
// names, attributes written name="value" (or 'value') with no entity, '<' or
// '>' in the value, and text whose only references are the five named
// entities. Anything else (comments, CDATA, a document type, other processing
// instructions, numeric references, a carriage return, a NUL byte, a byte-order
// mark, a name with a non-ASCII byte, text beside child elements, nesting
// deeper than kMaxPlainDepth, or anything malformed) throws NotPlainXml.
//
// Every plain document is one that pugixml parses, with the same elements
// and, for an element holding text only, the same text as pugixml gives it
// with parse_ws_pcdata_single; so a caller that falls back to the reference
// reading (pugixml) on NotPlainXml reads every input exactly as it does.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xfr::codec::xml_detail {

struct NotPlainXml {};

// The name without its prefix: "p:Name" -> "Name"; a name that starts or ends
// with its first colon is kept whole.
inline std::string_view LocalName(std::string_view name) {
  const auto i = name.find(':');
  if (i == std::string_view::npos || i < 1 || i + 2 > name.size()) return name;
  return name.substr(i + 1);
}

inline constexpr int kMaxPlainDepth = 256;

struct PlainTag {
  std::string_view name;   // as written, prefix included
  std::string_view local;  // LocalName(name)
  bool empty = false;      // <name/>: no content and no end tag
  bool guessed = false;    // named exactly as NextChild's guess
};

namespace plain {

enum : uint8_t {
  kNameStart = 1,  // A-Z a-z _ :
  kName = 2,       // kNameStart, 0-9 - .
  kSpace = 4,      // space, tab, line feed
  kStop = 8,       // ends a run of text: < & CR NUL
  kHigh = 16,      // not ASCII
  kInk = 32,       // anything but white space
  kBadInAttr = 64  // < > & CR NUL
};

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t v = kInk;
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alpha || c == '_' || c == ':') v |= kNameStart | kName;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') v |= kName;
    if (c == ' ' || c == '\t' || c == '\n') v = kSpace;
    if (c == '<' || c == '&' || c == '\r' || c == 0) v |= kStop | kBadInAttr;
    if (c == '>') v |= kBadInAttr;
    if (c >= 0x80) v |= kHigh;
    t[static_cast<size_t>(c)] = v;
  }
  return t;
}
inline constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

inline uint8_t ClassOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// Whether a name may be given to NextChild as its guess: a plain name with no
// colon, so that a tag of that name has it as its local name too.
constexpr bool Guessable(std::string_view name) {
  if (name.empty() || !(kClasses[static_cast<unsigned char>(name[0])] & kNameStart)) return false;
  for (char c : name)
    if (c == ':' || !(kClasses[static_cast<unsigned char>(c)] & kName)) return false;
  return true;
}

inline uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t Load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// a[0, n) == b[0, n), without a call for the short names of tags.
inline bool SameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    for (size_t i = 0; i + 8 <= n; i += 8)
      if (Load64(a + i) != Load64(b + i)) return false;
    return Load64(a + n - 8) == Load64(b + n - 8);
  }
  if (n >= 4) return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace plain

class PlainXml {
 public:
  explicit PlainXml(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // The declaration, the white space before the root and the root's start tag.
  void Root(PlainTag& root);
  // After the root element: nothing but white space.
  void Finish();

  // Inside an element whose start tag was just read, or whose last child was
  // read to its end: the next child's start tag, or false once the element's
  // own end tag is read. Only white space may stand between the children.
  // `guess` (Guessable, or empty) is the name the child most likely has: a
  // plain start tag of that name is taken without reading its name again.
  bool NextChild(const PlainTag& parent, PlainTag& child, std::string_view guess = {}) {
    if (parent.empty) return false;
    const char* q = p_;
    while (q != end_ && (plain::ClassOf(*q) & plain::kSpace)) ++q;
    if (q == end_ || *q != '<') throw NotPlainXml{};
    p_ = q;
    const auto left = static_cast<size_t>(end_ - q);
    if (left > 1 && q[1] == '/') {
      Close(parent.name);
      return false;
    }
    const size_t n = guess.size();
    if (n != 0 && left > n + 1 && q[n + 1] == '>' && plain::SameBytes(q + 1, guess.data(), n)) {
      child.name = child.local = std::string_view(q + 1, n);
      child.empty = false;
      child.guessed = true;
      p_ = q + n + 2;
      return true;
    }
    StartTag(child);
    return true;
  }

  // Reads past the content and end tag of the element whose start tag was
  // just read, checking that they are plain.
  void Skip(const PlainTag& t);

  // The text of an element whose start tag was just read, up to its end tag,
  // entities decoded. The element must hold text only. `ascii` is cleared when
  // the text has a byte outside ASCII.
  void Text(const PlainTag& t, std::string& out, bool& ascii) {
    ascii = true;
    if (t.empty) {
      out.clear();
      return;
    }
    uint8_t seen = 0;
    const char* q = Run(p_, seen);
    if (*q != '<') return TextWithEntities(t, out, ascii);
    out.assign(p_, static_cast<size_t>(q - p_));
    ascii = (seen & plain::kHigh) == 0;
    p_ = q;
    Close(t.name);
  }
  // The same text as a view into the document when it has no entity
  // (otherwise decoded into `scratch`).
  std::string_view TextView(const PlainTag& t, std::string& scratch) {
    if (t.empty) return {};
    uint8_t seen = 0;
    const char* start = p_;
    const char* q = Run(start, seen);
    if (*q != '<') {
      bool ascii = true;
      TextWithEntities(t, scratch, ascii);
      return scratch;
    }
    p_ = q;
    Close(t.name);
    return std::string_view(start, static_cast<size_t>(q - start));
  }

  // Nesting of the elements being read (the caller keeps it).
  int depth = 0;

 private:
  // A run of text from `q` to the next '<', '&', CR or NUL (which it returns;
  // the end of the text throws). `seen` collects the classes of its bytes.
  const char* Run(const char* q, uint8_t& seen) const {
    uint8_t acc = 0;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r');
    const __m128i nul = _mm_setzero_si128();
    while (end_ - q >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, nul)));
      const auto stops = static_cast<unsigned>(_mm_movemask_epi8(hit));
      auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (stops != 0) {
        const int k = __builtin_ctz(stops);
        if (high & ((1u << k) - 1)) acc = plain::kHigh;
        seen |= acc;
        return q + k;
      }
      if (high != 0) acc = plain::kHigh;
      q += 16;
    }
#endif
    for (; q != end_; ++q) {
      const uint8_t c = plain::ClassOf(*q);
      if (c & plain::kStop) break;
      acc |= c;
    }
    if (q == end_) throw NotPlainXml{};
    seen |= acc;
    return q;
  }
  // The end tag of `name` at p_ ('<'), white space allowed before its '>'.
  void Close(std::string_view name) {
    const size_t n = name.size();
    if (static_cast<size_t>(end_ - p_) < n + 3 || p_[1] != '/' || !plain::SameBytes(p_ + 2, name.data(), n))
      throw NotPlainXml{};
    const char* q = p_ + 2 + n;
    while (q != end_ && (plain::ClassOf(*q) & plain::kSpace)) ++q;
    if (q == end_ || *q != '>') throw NotPlainXml{};
    p_ = q + 1;
  }
  void StartTag(PlainTag& tag);
  void TextWithEntities(const PlainTag& t, std::string& out, bool& ascii);
  // The entity at q ('&'): appends its character to `out` (when given) and
  // returns the position after its ';'.
  const char* Entity(const char* q, std::string* out) const;

  const char* p_;
  const char* end_;
};

}  // namespace xfr::codec::xml_detail
