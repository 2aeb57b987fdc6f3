/*
 * Walks a cursor, p_, once over the text up to end_, checking markup and copying no names. Root
 * goes first and leaves the cursor just after the root's start tag; the reading calls of the class
 * then consume its content, and Finish comes last. The names put in a PlainTag are views into the
 * text, so the text must outlive the tags. Whatever does not fit throws NotPlainXml, after which
 * the reader is of no further use.
 */
#include "codec/xml_plain.h"

namespace xfr::codec::xml_detail {

using plain::ClassOf;

void PlainXml::Root(PlainTag& root) {
  const char* q = p_;
  constexpr std::string_view kDecl = "<?xml";
  // Strictly greater, so that the byte after "<?xml" can be read below without a test for the end.
  if (static_cast<size_t>(end_ - q) > kDecl.size() && std::memcmp(q, kDecl.data(), kDecl.size()) == 0) {
    q += kDecl.size();
    // "<?xml-stylesheet" and the like are other processing instructions.
    if (!(ClassOf(*q) & plain::kSpace)) throw NotPlainXml{};
    for (;; ++q) {
      if (q == end_) throw NotPlainXml{};
      const char c = *q;
      if (c == '?' && q + 1 != end_ && q[1] == '>') break;
      // A byte of 0x80 or more is refused whether char is signed or not: it is then either
      // negative, so below 0x20, or above 0x7e.
      if (c != '\t' && c != '\n' && (c < 0x20 || c > 0x7e || c == '<' || c == '>')) throw NotPlainXml{};
    }
    q += 2;
  }
  while (q != end_ && (ClassOf(*q) & plain::kSpace)) ++q;
  if (q == end_ || *q != '<') throw NotPlainXml{};
  // StartTag begins at p_ and takes the '<' there for granted.
  p_ = q;
  StartTag(root);
}

void PlainXml::Finish() {
  while (p_ != end_ && (ClassOf(*p_) & plain::kSpace)) ++p_;
  if (p_ != end_) throw NotPlainXml{};
}

// Works on a copy of the cursor and stores it at the two good exits. Attributes are checked for
// form and then dropped.
void PlainXml::StartTag(PlainTag& tag) {
  // p_ is at '<'.
  const char* q = p_ + 1;
  if (q == end_ || !(ClassOf(*q) & plain::kNameStart)) throw NotPlainXml{};
  const char* name = q;
  while (q != end_ && (ClassOf(*q) & plain::kName)) ++q;
  tag.name = std::string_view(name, static_cast<size_t>(q - name));
  tag.local = LocalName(tag.name);
  tag.empty = false;
  tag.guessed = false;
  if (q == end_) throw NotPlainXml{};
  // A byte that cannot be in a plain name ends the scan above and is refused here, as in a name
  // with an accented letter.
  if (*q != '>' && *q != '/' && !(ClassOf(*q) & plain::kSpace)) throw NotPlainXml{};
  // Attributes: each after white space, name="value" with nothing around '='.
  while (true) {
    while (q != end_ && (ClassOf(*q) & plain::kSpace)) ++q;
    if (q == end_) throw NotPlainXml{};
    if (*q == '>') {
      p_ = q + 1;
      return;
    }
    if (*q == '/') {
      if (q + 1 == end_ || q[1] != '>') throw NotPlainXml{};
      // With the cursor past "/>", no end tag follows; NextChild, Text, TextView and Skip test
      // this flag first.
      tag.empty = true;
      p_ = q + 2;
      return;
    }
    if (!(ClassOf(*q) & plain::kNameStart)) throw NotPlainXml{};
    while (q != end_ && (ClassOf(*q) & plain::kName)) ++q;
    if (q == end_ || *q != '=') throw NotPlainXml{};
    ++q;
    if (q == end_ || (*q != '"' && *q != '\'')) throw NotPlainXml{};
    const char quote = *q++;
    // The other kind of quote may stand in the value, as in a='say "x"'.
    while (q != end_ && *q != quote) {
      if (ClassOf(*q) & plain::kBadInAttr) throw NotPlainXml{};
      ++q;
    }
    if (q == end_) throw NotPlainXml{};
    ++q;
    // White space must part two attributes: a="1"b="2" is refused.
    if (q == end_ || (*q != '>' && *q != '/' && !(ClassOf(*q) & plain::kSpace))) throw NotPlainXml{};
  }
}

const char* PlainXml::Entity(const char* q, std::string* out) const {
  struct Named {
    std::string_view text;
    char ch;
  };
  static constexpr Named kNamed[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  const auto left = static_cast<size_t>(end_ - q);
  for (const Named& e : kNamed) {
    // The length is compared first, so that memcmp never reads past the end of the text.
    if (left >= e.text.size() && std::memcmp(q, e.text.data(), e.text.size()) == 0) {
      if (out != nullptr) out->push_back(e.ch);
      return q + e.text.size();
    }
  }
  throw NotPlainXml{};
}

// Starts again from p_, which the callers leave at the start of the text when they meet a stop
// other than '<'. For "a&lt;b" it appends "a", '<' and "b".
void PlainXml::TextWithEntities(const PlainTag& t, std::string& out, bool& ascii) {
  out.clear();
  uint8_t seen = 0;
  const char* q = p_;
  while (true) {
    const char* run = q;
    q = Run(q, seen);
    out.append(run, static_cast<size_t>(q - run));
    if (*q == '<') break;
    // Run also stops at a carriage return or NUL, which are not plain.
    if (*q != '&') throw NotPlainXml{};
    q = Entity(q, &out);
  }
  // Decoded entities are all ASCII, so the bytes of the runs decide this alone.
  ascii = (seen & plain::kHigh) == 0;
  p_ = q;
  Close(t.name);
}

// Uses a fixed array of names instead of recursion, so deep input cannot use up the stack.
void PlainXml::Skip(const PlainTag& t) {
  if (t.empty) return;
  // The names of the open elements, innermost last; t's is the first.
  std::array<std::string_view, kMaxPlainDepth> open;
  size_t depth = 0;
  open[0] = t.name;
  while (true) {
    uint8_t seen = 0;
    const char* q = Run(p_, seen);
    while (*q == '&') q = Run(Entity(q, nullptr), seen);
    if (*q != '<') throw NotPlainXml{};
    p_ = q;
    if (q + 1 != end_ && q[1] == '/') {
      Close(open[depth]);
      if (depth == 0) return;
      --depth;
      continue;
    }
    PlainTag child;
    StartTag(child);
    if (child.empty) continue;
    // Tested before the store below: t has index 0 and the last usable index is 255. Empty
    // children take no entry.
    if (++depth == open.size()) throw NotPlainXml{};
    open[depth] = child.name;
  }
}

}  // namespace xfr::codec::xml_detail
