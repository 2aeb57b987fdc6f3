/*
 * Keeps JSON values in nested ordered maps, kind first and then key, with an optional SQLite table
 * that mirrors them. Reads are answered from memory alone; the file is read once, in the
 * constructor. Changes pass through Persist for the file row and Reindex for the secondary
 * indexes, besides the map itself. Public methods take the recursive mutex themselves, so a caller
 * already holding Lock() can call them on the same thread. Persist and Reindex take no lock and
 * rely on their caller's.
 */
#include "store.h"

#include <sqlite3.h>

#include "codec/json.h"
#include "core/error.h"
#include "values.h"

namespace xfr::emulator {
namespace {

using codec::Value;

// Owns one prepared statement and finalizes it on scope exit, also when Step throws. Bind
// positions count from 1, Column positions from 0.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw xfr::Error(std::string("state file: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  void Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text. Persist binds the temporary string from
    // WriteJson, which is gone before Step runs.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  // Steps once; true while a row is available.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw xfr::Error(std::string("state file: ") + sqlite3_errmsg(db_));
  }
  std::string Column(int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    // The byte count keeps text with embedded zero bytes whole; a NULL column reads as an empty
    // string.
    return p ? std::string(p, sqlite3_column_bytes(stmt_, i)) : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The message is copied before sqlite3_free releases SQLite's buffer, since the exception
    // needs it afterwards.
    std::string text = err ? err : "unknown failure";
    sqlite3_free(err);
    throw xfr::Error("state file: " + text);
  }
}

}  // namespace

Store::Store(const std::string& state_file) {
  if (state_file.empty()) return;
  if (sqlite3_open_v2(state_file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    std::string text = db_ ? sqlite3_errmsg(db_) : "cannot open";
    // SQLite can hand back a handle even when opening fails, and it must still be closed. The
    // error text belongs to that handle, so it is copied first.
    sqlite3_close(db_);
    db_ = nullptr;
    throw xfr::Error("state file " + state_file + ": " + text);
  }
  try {
    // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    Exec(db_,
         "CREATE TABLE IF NOT EXISTS resources ("
         " kind TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
         " PRIMARY KEY (kind, key))");
    Statement load(db_, "SELECT kind, key, value FROM resources");
    while (load.Step()) {
      // Rows go straight into the map: they are already in the file, and no index exists yet.
      // AddIndex picks them up later.
      data_[load.Column(0)][load.Column(1)] = codec::ParseJson(load.Column(2));
    }
  } catch (...) {
    // A throwing constructor never reaches ~Store, so the handle is closed here. Unwinding has
    // already finalized `load`, which sqlite3_close requires.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Store::~Store() {
  if (db_) sqlite3_close(db_);
}

// Mirrors one change to the file: a value replaces the row, null deletes it. Without a state file
// it does nothing, so callers need not check.
void Store::Persist(std::string_view kind, std::string_view key, const Value* value) {
  if (!db_) return;
  if (value) {
    Statement st(db_, "INSERT OR REPLACE INTO resources (kind, key, value) VALUES (?1, ?2, ?3)");
    st.Bind(1, kind);
    st.Bind(2, key);
    st.Bind(3, codec::WriteJson(*value, codec::JsonStyle{"", false}));
    st.Step();
  } else {
    Statement st(db_, "DELETE FROM resources WHERE kind = ?1 AND key = ?2");
    st.Bind(1, kind);
    st.Bind(2, key);
    st.Step();
  }
}

std::optional<Value> Store::Get(std::string_view kind, std::string_view key) const {
  std::lock_guard lock(mu_);
  auto k = data_.find(kind);
  if (k == data_.end()) return std::nullopt;
  auto it = k->second.find(key);
  if (it == k->second.end()) return std::nullopt;
  return it->second;
}

void Store::Reindex(std::string_view kind, std::string_view key, const Value* before,
                    const Value* after) {
  for (Index& index : indexes_) {
    if (index.kind != kind) continue;
    auto text_of = [&](const Value* v) { return v ? TextAt(*v, {index.field}) : std::nullopt; };
    auto old_text = text_of(before);
    auto new_text = text_of(after);
    // Covers an unchanged text and a field absent on both sides. If a text goes from "v1" to "v2",
    // the pair ("v1", key) is removed and ("v2", key) added.
    if (old_text == new_text) continue;
    if (old_text) index.entries.erase({*old_text, std::string(key)});
    if (new_text) index.entries.emplace(*new_text, std::string(key));
  }
}

void Store::Put(std::string_view kind, std::string_view key, const Value& value) {
  std::lock_guard lock(mu_);
  // The file comes first: if this throws, neither the index nor the entry has changed.
  Persist(kind, key, &value);
  auto& table = data_[std::string(kind)];
  auto it = table.find(key);
  if (it == table.end()) {
    Reindex(kind, key, nullptr, &value);
    table.emplace(std::string(key), value);
  } else {
    // Must run before the assignment below, because the old text is read from the value about to
    // be overwritten.
    Reindex(kind, key, &it->second, &value);
    it->second = value;
  }
}

bool Store::Insert(std::string_view kind, std::string_view key, const Value& value) {
  std::lock_guard lock(mu_);
  auto& table = data_[std::string(kind)];
  if (table.find(key) != table.end()) return false;
  Persist(kind, key, &value);
  Reindex(kind, key, nullptr, &value);
  table.emplace(std::string(key), value);
  return true;
}

size_t Store::InsertMany(std::string_view kind, std::vector<std::pair<std::string, Value>> entries) {
  std::lock_guard lock(mu_);
  auto& table = data_[std::string(kind)];
  size_t added = 0;
  if (db_) Exec(db_, "BEGIN");
  try {
    for (auto& [key, value] : entries) {
      // Also catches repeats within the batch, since earlier entries are already in the table: the
      // first one wins and the rest are not counted.
      if (table.find(key) != table.end()) continue;
      Persist(kind, key, &value);
      Reindex(kind, key, nullptr, &value);
      // The moves come last because Persist and Reindex still need the key and value.
      table.emplace(std::move(key), std::move(value));
      ++added;
    }
    if (db_) Exec(db_, "COMMIT");
  } catch (...) {
    // The memory holds what the file may have lost; a restart reloads the file.
    if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // The result of the ROLLBACK is ignored so that the caller sees the original failure.
    throw;
  }
  return added;
}

bool Store::Erase(std::string_view kind, std::string_view key) {
  std::lock_guard lock(mu_);
  auto k = data_.find(kind);
  if (k == data_.end()) return false;
  auto it = k->second.find(key);
  if (it == k->second.end()) return false;
  Persist(kind, key, nullptr);
  // Reads the old value through the iterator, so it has to precede the erase.
  Reindex(kind, key, &it->second, nullptr);
  k->second.erase(it);
  return true;
}

void Store::ErasePrefix(std::string_view kind, std::string_view prefix) {
  std::lock_guard lock(mu_);
  auto k = data_.find(kind);
  if (k == data_.end()) return;
  auto& table = k->second;
  // Keys sharing a prefix are adjacent in the ordered map, so the loop starts at the first and
  // stops at the first mismatch.
  for (auto it = table.lower_bound(prefix);
       it != table.end() && std::string_view(it->first).starts_with(prefix);) {
    Persist(kind, it->first, nullptr);
    Reindex(kind, it->first, &it->second, nullptr);
    it = table.erase(it);
  }
}

Store::Page Store::List(std::string_view kind, std::string_view prefix, std::string_view after,
                        size_t limit, bool descending) const {
  std::lock_guard lock(mu_);
  Page page;
  auto k = data_.find(kind);
  if (k == data_.end()) return page;
  const auto& table = k->second;
  auto matches = [&](const std::string& key) { return std::string_view(key).starts_with(prefix); };
  if (!descending) {
    auto it = after.empty() ? table.lower_bound(prefix) : table.upper_bound(after);
    for (; it != table.end() && matches(it->first); ++it) {
      // Tested only once another match is found, so `more` is exact: with limit 2, keys a and b
      // leave it false, while a, b and c set it at c.
      if (page.items.size() == limit) {
        page.more = true;
        break;
      }
      page.items.emplace_back(it->first, it->second);
    }
  } else {
    // Walk down from just below `after` (or from the end of the prefix range).
    auto it = after.empty() ? table.end() : table.lower_bound(after);
    while (it != table.begin()) {
      --it;
      if (!matches(it->first)) {
        // Going down, keys above the prefix range are skipped and the first one below ends the
        // walk. With prefix "b" and keys a, b1, b2, c, it skips c, takes b2 and b1, and stops at
        // a.
        if (it->first < prefix) break;
        continue;
      }
      if (page.items.size() == limit) {
        page.more = true;
        break;
      }
      page.items.emplace_back(it->first, it->second);
    }
  }
  return page;
}

// visit receives references into the live map, so it must not erase the entry it was given: the
// loop still steps on from it.
void Store::Scan(std::string_view kind, std::string_view after,
                 const std::function<bool(const std::string&, const Value&)>& visit) const {
  std::lock_guard lock(mu_);
  auto k = data_.find(kind);
  if (k == data_.end()) return;
  const auto& table = k->second;
  for (auto it = after.empty() ? table.begin() : table.upper_bound(after); it != table.end(); ++it) {
    if (!visit(it->first, it->second)) return;
  }
}

size_t Store::Size(std::string_view kind) const {
  std::lock_guard lock(mu_);
  auto k = data_.find(kind);
  return k == data_.end() ? 0 : k->second.size();
}

// Indexes live in memory only and must be added again for each new Store. Adding the same one
// twice has no effect.
void Store::AddIndex(std::string_view kind, std::string_view field) {
  std::lock_guard lock(mu_);
  for (const Index& index : indexes_)
    if (index.kind == kind && index.field == field) return;
  Index& index = indexes_.emplace_back(Index{std::string(kind), std::string(field), {}});
  if (auto k = data_.find(kind); k != data_.end()) {
    for (const auto& [key, v] : k->second)
      if (auto text = TextAt(v, {field})) index.entries.emplace(*text, key);
  }
}

std::optional<std::string> Store::KeyBy(std::string_view kind, std::string_view field,
                                        std::string_view text) const {
  std::lock_guard lock(mu_);
  for (const Index& index : indexes_) {
    if (index.kind != kind || index.field != field) continue;
    // The empty string sorts before any other key, so this lands on the smallest key for the text:
    // with ("v1", "a") and ("v1", "b") stored, "v1" gives "a".
    auto it = index.entries.lower_bound({std::string(text), std::string()});
    if (it == index.entries.end() || it->first != text) return std::nullopt;
    return it->second;
  }
  throw xfr::Error("the store keeps no index of " + std::string(kind) + " by " + std::string(field));
}

std::vector<std::pair<std::string, Value>> Store::All(std::string_view kind) const {
  std::lock_guard lock(mu_);
  std::vector<std::pair<std::string, Value>> out;
  auto k = data_.find(kind);
  if (k == data_.end()) return out;
  for (const auto& [key, v] : k->second) out.emplace_back(key, v);
  return out;
}

void Store::Clear() {
  std::lock_guard lock(mu_);
  data_.clear();
  // Only the entries go; the index definitions stay, so KeyBy keeps working for later inserts.
  for (Index& index : indexes_) index.entries.clear();
  if (db_) Exec(db_, "DELETE FROM resources");
}

}  // namespace xfr::emulator
