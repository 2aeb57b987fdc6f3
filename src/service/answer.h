#pragma once
// Reading a good answer into an operation's response record: the one road
// by which every answer is decoded, once, after the exchange.
//
// The fast reader (codec ReadPlain) reads the plain XML the service writes
// straight into the body record; whatever it declines (text that is not
// plain, a value that does not read, a root of another answer) is read by the
// reference reading (a dictionary of the XML, then Convert), which alone
// tells the failure of an answer that cannot be read, and whose result the
// fast reader's always equals.
#include <string_view>
#include <type_traits>

#include "pipeline/api_client.h"
#include "service/records.h"

namespace xfr::service {

// The response record of `action`'s answer: its status and headers and, for
// an operation that answers with data, the body. Throws "malformed answer:
// ..." for a body that cannot be read, or none where a record is expected.
template <class Resp>
Resp ReadAnswer(std::string_view action, pipeline::Answer&& answer);

// Where a list page's records go as they are read.
template <class Item>
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void Add(Item&& item) = 0;
  // Forget what Add was given for this page: it is read again from the start.
  virtual void Restart() = 0;
};

template <class M>
struct MemberType;
template <class C, class T>
struct MemberType<T C::*> {
  using Type = T;
};
// The record type of the list member `kItems` (std::optional<std::vector<Item>> Page::*).
template <auto kItems>
using ListItemOf = typename MemberType<decltype(kItems)>::Type::value_type::value_type;

// A list answer read as ReadAnswer reads it, except that each record of the
// list `kItems` of the page `kPage` (a member of the body record) goes to
// `sink` in document order as it is read, and the page's list is left absent.
// Made for the four list operations.
template <class Resp, auto kPage, auto kItems>
Resp ReadListPage(std::string_view action, pipeline::Answer&& answer,
                  PageSink<ListItemOf<kItems>>& sink);

}  // namespace xfr::service
