/*
 * Turns XML answers into Values by way of pugixml, and holds the strict number and boolean readers
 * that the fast reader shares. ParseXml finds the root's name by a scan of the text, picks the
 * shape's entry for it, and then loads the document and runs that entry's decode; without a shape
 * it goes through XmlToMap and ToMap. XmlInt and XmlBool report bad text by throwing
 * XmlDecodeError, which ParseXml turns into an empty object. UnreadableReason goes over a refused
 * answer again to put the failure into words.
 */
#include "codec/xml_reader.h"

#include <map>

#include "codec/json.h"

#include "core/strings.h"

namespace xfr::codec {
namespace {

// Keeps text that consists of white space only when it is an element's only
// content: a string field may hold blanks.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

bool IsNameStart(unsigned char ch) {
  // Bytes from 0x80 up are accepted without decoding them, so names in other scripts pass here,
  // although plain XML refuses them.
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch == ':' || ch >= 0x80;
}
bool IsNameChar(unsigned char ch) {
  return IsNameStart(ch) || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.';
}
bool IsXmlSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// Position just past the '>' that closes a markup declaration opened at `from`
// ("<!DOCTYPE ... [ <!ENTITY ...> ]>"), or npos.
size_t SkipDeclaration(std::string_view t, size_t from) {
  // The '<' at `from` itself raises this to 1. In <!DOCTYPE a [<!ENTITY b "x>">]> the depth goes
  // 1, 2, 1, 0; the quoted '>' is not counted.
  int depth = 0;
  char quote = 0;
  for (size_t i = from; i < t.size(); ++i) {
    const char ch = t[i];
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '<') {
      ++depth;
    } else if (ch == '>') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

bool IsXmlChar(uint32_t c) {
  // Left out are the other control characters below 0x20, the surrogates 0xD800 to 0xDFFF, and
  // 0xFFFE and 0xFFFF.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The first character reference in `text` ("&#0;", "&#x1b;") to a character
// that XML does not allow, as written; "" when there is none. The parser
// would decode "&#0;" to a NUL, which ends the value there: the answer is
// refused instead, as not well-formed.
std::string_view ForbiddenCharacterReference(std::string_view text) {
  for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
    size_t i = at + 2;
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex) ++i;
    uint32_t c = 0;
    const size_t digits_from = i;
    for (; i < text.size() && text[i] != ';'; ++i) {
      const char ch = text[i];
      uint32_t d;
      if (ch >= '0' && ch <= '9') {
        d = static_cast<uint32_t>(ch - '0');
      } else if (hex && ((ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
        // Setting bit 0x20 makes a capital small: 'B' becomes 'b', which gives 11.
        d = static_cast<uint32_t>((ch | 0x20) - 'a' + 10);
      } else {
        break;
      }
      // The largest value reached is 0x10FFFF * 16 + 15 = 0x10FFFFF, so 32 bits hold it however
      // many digits come.
      c = c > 0x10FFFF ? c : c * (hex ? 16 : 10) + d;  // past the range stays past it
    }
    if (i == digits_from || i >= text.size() || text[i] != ';') continue;  // not a reference
    if (!IsXmlChar(c)) return text.substr(at, i + 1 - at);
  }
  return {};
}

bool Load(pugi::xml_document& doc, std::string_view text, unsigned options) {
  // Must come before the parse, since a decoded NUL can no longer be told from the end of a value.
  if (!ForbiddenCharacterReference(text).empty()) return false;
  return static_cast<bool>(doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8));
}

// Recursion goes one level per nested element and is bounded by the depth test; XmlToMap starts it
// at 1. Text that stands beside child elements is dropped.
bool ToMap(pugi::xml_node n, int depth, Value& out) {
  if (depth > kMaxXmlDepth) return false;
  bool has_children = false;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) {
      has_children = true;
      break;
    }
  if (!has_children) {
    // An element without content becomes an empty string, not null.
    out = Value(xml_detail::ElementText(n));
    return true;
  }
  // The map sorts by name, so members come out in byte order of their names and not in document
  // order.
  std::map<std::string, Value> children;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    Value v;
    if (!ToMap(c, depth + 1, v)) return false;
    // The name is kept with its prefix, while shaped decoding matches on local names.
    auto [it, fresh] = children.try_emplace(c.name());
    // For three <b> elements holding 1, 2 and 3, the first is stored as "1", the second turns it
    // into the list ["1", "2"], and the third is pushed onto that list.
    if (fresh) {
      it->second = std::move(v);
    } else {
      // Child values are never lists themselves, so a list marks a repeat.
      if (!it->second.IsArray()) {
        Value list = Value::MakeArray();
        // The earlier value has to move into the list before the list takes its place.
        list.Push(std::move(it->second));
        it->second = std::move(list);
      }
      it->second.Push(std::move(v));
    }
  }
  out = Value::MakeObject();
  out.AsObject().reserve(children.size());
  for (auto& [k, v] : children) out.Add(k, std::move(v));
  return true;
}

}  // namespace

namespace xml_detail {

// Joins the pieces in document order: a<![CDATA[b]]>c gives "abc".
std::string ElementText(pugi::xml_node n) {
  std::string s;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  return s;
}

std::string_view LocalName(const char* name) { return LocalName(std::string_view(name)); }

void MakeValidUtf8(std::string& s) {
  // Text that is already valid is left as it is, without building a second string.
  if (!IsValidUtf8(s)) s = ToValidUtf8(s);
}

int64_t XmlInt(std::string_view text, int bits) {
  // Tested before trimming: an empty element reads as 0, but one holding blanks alone fails below
  // as invalid syntax, as does a lone sign.
  if (text.empty()) return 0;
  std::string_view s = TrimSpace(text);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) throw XmlDecodeError("invalid syntax");
  // A negative number may go one further: for 32 bits the limit is 2147483647, or 2147483648 after
  // a minus sign.
  const uint64_t limit = bits == 32 ? uint64_t{INT32_MAX} + (neg ? 1 : 0) : uint64_t{INT64_MAX} + (neg ? 1 : 0);
  uint64_t val = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') throw XmlDecodeError("invalid syntax");
    const auto d = static_cast<uint64_t>(ch - '0');
    // Asks whether val * 10 + d would pass the limit without computing it. For 2147483648 in 32
    // bits, val is 214748364 and d is 8: (2147483647 - 8) / 10 is 214748363, so it throws. With a
    // minus sign the quotient is 214748364 and the digit is taken.
    if (val > (limit - d) / 10) throw XmlDecodeError("value out of range");
    val = val * 10 + d;
  }
  // -2^63 has no positive counterpart: negate in unsigned arithmetic.
  return neg ? static_cast<int64_t>(~val + 1) : static_cast<int64_t>(val);
}

Value ParseXmlInt(std::string_view text, int bits) {
  // The number is written anew from its value, so "+007" becomes "7".
  return Value::Number(std::to_string(XmlInt(text, bits)));
}

bool XmlBool(std::string_view text) {
  // As in XmlInt, empty text has a value while blanks alone are an error.
  if (text.empty()) return false;
  const std::string_view s = TrimSpace(text);
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  throw XmlDecodeError("invalid syntax");
}

Value ParseXmlBool(std::string_view text) { return Value(XmlBool(text)); }

}  // namespace xml_detail

// Scans the text without building a document, hopping over one piece of markup per turn until a
// start tag or a malformed piece decides the result.
std::string XmlRootName(std::string_view t) {
  size_t i = 0;
  while (true) {
    const size_t lt = t.find('<', i);
    if (lt == std::string_view::npos) return "";
    const std::string_view rest = t.substr(lt);
    size_t next;
    if (rest.starts_with("<?")) {
      // The search starts after the opening characters, so the '?' of "<?>" cannot serve as its
      // own end; the comment and CDATA searches do likewise.
      next = t.find("?>", lt + 2);
      if (next != std::string_view::npos) next += 2;
    } else if (rest.starts_with("<!--")) {
      next = t.find("-->", lt + 4);
      if (next != std::string_view::npos) next += 3;
    } else if (rest.starts_with("<![CDATA[")) {
      next = t.find("]]>", lt + 9);
      if (next != std::string_view::npos) next += 3;
    } else if (rest.starts_with("<!")) {
      // Comments and CDATA also begin with "<!", so this test has to come after theirs.
      next = SkipDeclaration(t, lt);
    } else {
      // A start tag: its name, then attributes up to the closing '>'.
      size_t j = lt + 1;
      // An end tag such as "</a>" stops here too, since '/' starts no name.
      if (j >= t.size() || !IsNameStart(static_cast<unsigned char>(t[j]))) return "";
      while (j < t.size() && IsNameChar(static_cast<unsigned char>(t[j]))) ++j;
      const std::string_view name = t.substr(lt + 1, j - lt - 1);
      if (j < t.size() && !IsXmlSpace(t[j]) && t[j] != '/' && t[j] != '>') return "";
      char quote = 0;
      for (; j < t.size(); ++j) {
        if (quote) {
          // A '>' inside a quoted attribute value does not end the tag.
          if (t[j] == quote) quote = 0;
        } else if (t[j] == '"' || t[j] == '\'') {
          quote = t[j];
        } else if (t[j] == '>') {
          break;
        } else if (t[j] == '<') {
          return "";
        }
      }
      // A tag cut off before its '>' yields no name, even when the name itself was complete.
      if (j >= t.size()) return "";
      // The view from LocalName points into the temporary string, which lives until the result has
      // been copied from it.
      return std::string(xml_detail::LocalName(std::string(name).c_str()));
    }
    if (next == std::string_view::npos) return "";
    i = next;
  }
}

std::optional<Value> XmlToMap(std::string_view text) {
  pugi::xml_document doc;
  if (!Load(doc, text, kParseOptions)) return std::nullopt;
  pugi::xml_node root = doc.document_element();
  if (!root) return std::nullopt;
  Value content;
  // False here means nesting beyond kMaxXmlDepth.
  if (!ToMap(root, 1, content)) return std::nullopt;
  Value out = Value::MakeObject();
  out.Add(root.name(), std::move(content));
  return out;
}

std::optional<Value> ParseXml(std::string_view body, const AnswerShape* shape) {
  if (!shape) return XmlToMap(body);
  const std::string root = XmlRootName(body);
  const AnswerShape::Entry* entry = nullptr;
  for (const auto& e : shape->fields) {
    if (e.key == root) {
      entry = &e;
      break;
    }
  }
  Value out = Value::MakeObject();
  // An unknown root is settled before any parsing, so the rest of the body is not checked in that
  // case.
  if (!entry) {
    out.Add(root, Value());
    return out;
  }
  pugi::xml_document doc;
  if (!Load(doc, body, kParseOptions)) return out;
  pugi::xml_node node = doc.document_element();
  // The scan and the parser must agree on the root, since the entry was picked by the scanned
  // name.
  if (!node || xml_detail::LocalName(node.name()) != root) return out;
  try {
    out.Add(root, entry->decode(node));
  } catch (const XmlDecodeError&) {
    return Value::MakeObject();
  }
  return out;
}

std::string UnreadableReason(std::string_view body, std::string_view action,
                             const AnswerShape& shape) {
  // Comes first because Load refuses such text as well, and XmlToMap could then report nothing
  // more precise.
  if (const std::string_view ref = ForbiddenCharacterReference(body); !ref.empty()) {
    return "not well-formed XML: " + std::string(ref) + " names a character that XML does not allow";
  }
  if (!XmlToMap(body)) return "not well-formed XML";
  std::string root = XmlRootName(body);
  const AnswerShape::Entry* entry = nullptr;
  for (const auto& e : shape.fields) {
    if (e.key == root) entry = &e;
  }
  if (entry == nullptr) {
    return "root element <" + root + "> is not the answer of " + std::string(action);
  }
  pugi::xml_document doc;
  doc.load_buffer(body.data(), body.size());
  try {
    // Run for its exception alone; the decoded value is thrown away.
    entry->decode(doc.document_element());
  } catch (const XmlDecodeError& e) {
    return e.what();
  }
  return "a value does not fit its field";
}

}  // namespace xfr::codec
