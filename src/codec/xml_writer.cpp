/*
 * Builds XML text by mutual recursion: AppendDict orders the members and hands each to
 * AppendElement, which writes the tags and goes back to AppendDict for a nested dictionary. Both
 * append to the one string that MapToXml owns.
 */
#include "codec/xml_writer.h"

#include <algorithm>
#include <vector>

namespace xfr::codec {
namespace {

// Escapes in a single pass over the input, so the ampersand of an entity just written is not
// escaped again.
void AppendText(std::string& out, std::string_view s) {
  for (char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(ch);
    }
  }
}

void AppendDict(std::string& out, const Value& dict);

void AppendElement(std::string& out, const std::string& key, const Value& v) {
  // Null and array return before a tag is opened; an array inside an array flattens into siblings
  // of the same key.
  switch (v.kind()) {
    case Value::Kind::Null: return;
    case Value::Kind::Array:
      for (const auto& e : v.AsArray()) AppendElement(out, key, e);
      return;
    default: break;
  }
  out.push_back('<');
  out += key;
  out.push_back('>');
  switch (v.kind()) {
    case Value::Kind::Object: AppendDict(out, v); break;
    case Value::Kind::String: AppendText(out, v.AsString()); break;
    case Value::Kind::Number: out += v.NumberLiteral(); break;
    case Value::Kind::Bool: out += v.AsBool() ? "true" : "false"; break;
    default: break;
  }
  out += "</";
  out += key;
  out.push_back('>');
}

void AppendDict(std::string& out, const Value& dict) {
  const auto& members = dict.AsObject();
  std::vector<const Member*> sorted;
  sorted.reserve(members.size());
  for (const auto& m : members) sorted.push_back(&m);
  // Sorting pointers leaves the caller's dictionary in its own order, and the stable sort keeps
  // equal keys in that order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
  for (const Member* m : sorted) AppendElement(out, m->key, m->value);
}

}  // namespace

std::string MapToXml(const Value& dict) {
  std::string out;
  if (dict.IsObject()) AppendDict(out, dict);
  return out;
}

}  // namespace xfr::codec
