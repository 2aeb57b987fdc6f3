#include "store.h"

#include <sqlite3.h>

#include "codec/json.h"
#include "core/error.h"

namespace xfr::emulator {
namespace {

using codec::Value;

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw xfr::Error(std::string("state file: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  void Bind(int index, std::string_view text) {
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
    return p ? std::string(p, sqlite3_column_bytes(stmt_, i)) : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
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
    sqlite3_close(db_);
    db_ = nullptr;
    throw xfr::Error("state file " + state_file + ": " + text);
  }
  try {
    sqlite3_busy_timeout(db_, 5000);
    Exec(db_,
         "CREATE TABLE IF NOT EXISTS resources ("
         " kind TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
         " PRIMARY KEY (kind, key))");
    Statement load(db_, "SELECT kind, key, value FROM resources");
    while (load.Step()) {
      data_[load.Column(0)][load.Column(1)] = codec::ParseJson(load.Column(2));
    }
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Store::~Store() {
  if (db_) sqlite3_close(db_);
}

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

void Store::Put(std::string_view kind, std::string_view key, const Value& value) {
  std::lock_guard lock(mu_);
  Persist(kind, key, &value);
  auto& table = data_[std::string(kind)];
  table.insert_or_assign(std::string(key), value);
}

bool Store::Insert(std::string_view kind, std::string_view key, const Value& value) {
  std::lock_guard lock(mu_);
  auto& table = data_[std::string(kind)];
  if (table.find(key) != table.end()) return false;
  Persist(kind, key, &value);
  table.emplace(std::string(key), value);
  return true;
}

bool Store::Erase(std::string_view kind, std::string_view key) {
  std::lock_guard lock(mu_);
  auto k = data_.find(kind);
  if (k == data_.end()) return false;
  auto it = k->second.find(key);
  if (it == k->second.end()) return false;
  Persist(kind, key, nullptr);
  k->second.erase(it);
  return true;
}

void Store::ErasePrefix(std::string_view kind, std::string_view prefix) {
  std::lock_guard lock(mu_);
  auto k = data_.find(kind);
  if (k == data_.end()) return;
  auto& table = k->second;
  for (auto it = table.lower_bound(prefix);
       it != table.end() && std::string_view(it->first).starts_with(prefix);) {
    Persist(kind, it->first, nullptr);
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
  if (db_) Exec(db_, "DELETE FROM resources");
}

}  // namespace xfr::emulator
