#pragma once
// The emulator's state: resources kept as JSON values, grouped by kind and
// ordered by key (listing pages follow that order). Kept in memory, and with a
// state file also written through to SQLite so that it survives a restart.
//
// The store guards itself with one mutex; callers that must read and then
// write without interference (a create that checks for a duplicate) take
// Lock() around both.
//
// Listing pages seek to their marker and touch only the entries they return,
// so a page costs the same with ten entries or a million. Lookups by a member
// other than the key (a job by its version) go through an index kept beside
// the entries.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/value.h"

struct sqlite3;

namespace xfr::emulator {

class Store {
 public:
  // An empty path keeps the state in memory only. Otherwise the SQLite file is
  // opened (created when missing) and its rows loaded. Throws xfr::Error when
  // the file cannot be used.
  explicit Store(const std::string& state_file = "");
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(mu_); }

  std::optional<codec::Value> Get(std::string_view kind, std::string_view key) const;
  // Inserts or replaces.
  void Put(std::string_view kind, std::string_view key, const codec::Value& value);
  // Inserts only when the key is new; false when it exists.
  bool Insert(std::string_view kind, std::string_view key, const codec::Value& value);
  // Inserts the entries whose keys are new, in one transaction of the state
  // file (row by row, a hundred thousand entries would take minutes). Returns
  // how many were new.
  size_t InsertMany(std::string_view kind,
                    std::vector<std::pair<std::string, codec::Value>> entries);
  bool Erase(std::string_view kind, std::string_view key);
  // Removes every entry of the kind whose key begins with prefix.
  void ErasePrefix(std::string_view kind, std::string_view prefix);

  // Up to `limit` entries whose keys begin with `prefix`, in ascending key order
  // after `after` (exclusive; empty: from the start), or in descending order
  // before `after` when `descending`. `more` tells whether entries remain.
  struct Page {
    std::vector<std::pair<std::string, codec::Value>> items;
    bool more = false;
  };
  Page List(std::string_view kind, std::string_view prefix, std::string_view after, size_t limit,
            bool descending = false) const;
  // Calls visit with the entries of the kind in ascending key order, beginning
  // after `after` (exclusive; empty: from the start), until it returns false.
  // The store is locked meanwhile: visit must not call back into it from
  // another thread.
  void Scan(std::string_view kind, std::string_view after,
            const std::function<bool(const std::string& key, const codec::Value& value)>& visit) const;
  // Every entry of the kind, in key order.
  std::vector<std::pair<std::string, codec::Value>> All(std::string_view kind) const;
  size_t Size(std::string_view kind) const;

  // Keeps an index of the kind's entries by the text of their top-level
  // member `field`, from now on (entries already there included).
  void AddIndex(std::string_view kind, std::string_view field);
  // The smallest key of an entry of the kind whose `field` holds `text`;
  // the field must have been indexed.
  std::optional<std::string> KeyBy(std::string_view kind, std::string_view field,
                                   std::string_view text) const;

  // Drops every resource (and the rows of the state file).
  void Clear();

 private:
  struct Index {
    std::string kind, field;
    std::set<std::pair<std::string, std::string>> entries;  // (text, key)
  };
  void Persist(std::string_view kind, std::string_view key, const codec::Value* value);
  // Moves the key's index entries from what `before` held to what `after`
  // holds (either may be null).
  void Reindex(std::string_view kind, std::string_view key, const codec::Value* before,
               const codec::Value* after);

  mutable std::recursive_mutex mu_;
  std::vector<Index> indexes_;
  std::map<std::string, std::map<std::string, codec::Value, std::less<>>, std::less<>> data_;
  sqlite3* db_ = nullptr;
};

}  // namespace xfr::emulator
