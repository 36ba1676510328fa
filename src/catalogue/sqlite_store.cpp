// The catalogue in an SQLite file: WAL mode, so that several local processes write at once.
#include <sqlite3.h>

#include "catalogue/store.h"
#include "watermark/robust_mark.h"

namespace lorvessan {

namespace {

// Run at each open. A table already there keeps its columns, so a column added here does not reach
// existing files. id and fingerprint are TEXT: SQLite's integers are signed 64-bit, and values
// from 2^63 up would not fit.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS records ("
    " id TEXT PRIMARY KEY, state TEXT NOT NULL, created TEXT NOT NULL, owner TEXT NOT NULL,"
    " rights TEXT NOT NULL, note TEXT NOT NULL, source TEXT NOT NULL, output TEXT NOT NULL,"
    " output_sha256 TEXT NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,"
    " fingerprint TEXT NOT NULL, thumbnail_width INTEGER NOT NULL,"
    " thumbnail_height INTEGER NOT NULL, thumbnail BLOB NOT NULL, key_fingerprint TEXT NOT NULL,"
    " version TEXT NOT NULL, signer TEXT NOT NULL, signature TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS records_output ON records(output);"
    "CREATE INDEX IF NOT EXISTS records_created ON records(created);";

// ReadRow counts these columns from 0 and Insert binds them from 1, so fingerprint is column 11
// when read and parameter 12 when written. A change of order must be made in all three places.
constexpr const char* kColumns =
    "id, state, created, owner, rights, note, source, output, output_sha256, width, height,"
    " fingerprint, thumbnail_width, thumbnail_height, thumbnail, key_fingerprint, version, signer,"
    " signature";

// Owns one prepared statement and finalizes it on every way out of a method. A failed prepare
// leaves stmt_ null, so callers test it before binding.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }
  // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text at once, which
  // temporaries such as FormatRobustId(id) need: they are gone before the step.
  void Text(int i, const std::string& text) {
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The length is asked for after the text, since sqlite3_column_text may convert the value and so
// change its size. A NULL column reads as an empty string.
std::string Column(sqlite3_stmt* s, int i) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, i))) : "";
}

// The statement must stand on a row, as after SQLITE_ROW. Identifier and fingerprint are read as
// base 16, so the text ff gives 255.
void ReadRow(sqlite3_stmt* s, CatalogueRecord& r, bool& pending) {
  r.id = std::stoull(Column(s, 0), nullptr, 16);
  pending = Column(s, 1) == "pending";
  r.created = Column(s, 2);
  r.owner = Column(s, 3);
  r.rights = Column(s, 4);
  r.note = Column(s, 5);
  r.source = Column(s, 6);
  r.output = Column(s, 7);
  r.output_sha256 = Column(s, 8);
  r.width = static_cast<uint32_t>(sqlite3_column_int64(s, 9));
  r.height = static_cast<uint32_t>(sqlite3_column_int64(s, 10));
  r.fingerprint = std::stoull(Column(s, 11), nullptr, 16);
  r.thumbnail_width = static_cast<uint32_t>(sqlite3_column_int64(s, 12));
  r.thumbnail_height = static_cast<uint32_t>(sqlite3_column_int64(s, 13));
  const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(s, 14));
  r.thumbnail.assign(blob, blob + sqlite3_column_bytes(s, 14));
  r.key_fingerprint = Column(s, 15);
  r.version = Column(s, 16);
  r.signer = Column(s, 17);
  r.signature = Column(s, 18);
}

class SqliteStore : public CatalogueStore {
 public:
  // Runs after a failed Open as well: SQLite usually hands back a handle even then, and it must be
  // closed. Closing a null one does nothing.
  ~SqliteStore() override { sqlite3_close_v2(db_); }

  bool Open(const std::string& path, std::string& error) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      error = Fault("Cannot open the catalogue '" + path + "'");
      return false;
    }
    // Writers of other processes wait for each other instead of failing at once.
    sqlite3_busy_timeout(db_, 30000);
    // In WAL mode, NORMAL does without a flush at each commit: a power cut may undo the last
    // commits but does not corrupt the database.
    return Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", error) &&
           Exec(kSchema, error);
  }

  bool InsertPending(const CatalogueRecord& r, bool& taken, std::string& error) override {
    return Insert(r, "pending", taken, error);
  }
  bool InsertDone(const CatalogueRecord& r, bool& taken, std::string& error) override {
    return Insert(r, "done", taken, error);
  }

  // An identifier without a row still ends in SQLITE_DONE, so true means that the update ran, not
  // that a record changed.
  bool Confirm(uint64_t id, std::string& error) override {
    Statement s(db_, "UPDATE records SET state = 'done' WHERE id = ?");
    if (!s) return Failed(error);
    s.Text(1, FormatRobustId(id));
    return sqlite3_step(s.get()) == SQLITE_DONE || Failed(error);
  }

  bool Find(uint64_t id, CatalogueRecord& r, bool& pending, bool& found,
            std::string& error) override {
    Statement s(db_, std::string("SELECT ") + kColumns + " FROM records WHERE id = ?");
    if (!s) return Failed(error);
    s.Text(1, FormatRobustId(id));
    return One(s, r, pending, found, error);
  }

  bool FindByPaths(const std::string& source, const std::string& output, CatalogueRecord& r,
                   bool& pending, bool& found, std::string& error) override {
    // created counts whole seconds, so two records may tie; the higher rowid then wins.
    Statement s(db_, std::string("SELECT ") + kColumns +
                         " FROM records WHERE output = ? AND source = ? ORDER BY created DESC,"
                         " rowid DESC LIMIT 1");
    if (!s) return Failed(error);
    s.Text(1, output);
    s.Text(2, source);
    return One(s, r, pending, found, error);
  }

  bool List(const CatalogueFilter& filter, const std::function<bool(CatalogueRecord&, bool)>& each,
            std::string& error) override {
    std::string sql = std::string("SELECT ") + kColumns + " FROM records WHERE 1";
    // Numbered parameters keep their places when a filter is absent: text alone is still bound as
    // ?3.
    if (!filter.owner.empty()) sql += " AND owner = ?1";
    // Compared as text, which for these UTC times is also their order in time. A bare 2027-01-04
    // sorts before 2027-01-04T06:00:00Z, so that day's records are included.
    if (!filter.since.empty()) sql += " AND created >= ?2";
    // Identifier and paths match by exact case. SQLite's built-in lower() folds ASCII letters
    // only, so other letters must match exactly in owner, rights and note too.
    if (!filter.text.empty())
      sql +=
          " AND (instr(id, ?3) OR instr(lower(owner), lower(?3)) OR"
          " instr(lower(rights), lower(?3)) OR instr(lower(note), lower(?3)) OR"
          " instr(source, ?3) OR instr(output, ?3))";
    sql += " ORDER BY created, rowid";
    Statement s(db_, sql);
    if (!s) return Failed(error);
    if (!filter.owner.empty()) s.Text(1, filter.owner);
    if (!filter.since.empty()) s.Text(2, filter.since);
    if (!filter.text.empty()) s.Text(3, filter.text);
    for (;;) {
      const int rc = sqlite3_step(s.get());
      if (rc == SQLITE_DONE) return true;
      if (rc != SQLITE_ROW) return Failed(error);
      CatalogueRecord r;
      bool pending = false;
      ReadRow(s.get(), r, pending);
      if (!each(r, pending)) return true;
    }
  }

  // IMMEDIATE asks for the write lock here, so the wait for another writer comes at the start and
  // not at the first insert.
  bool Begin(std::string& error) override { return Exec("BEGIN IMMEDIATE", error); }
  bool Commit(std::string& error) override { return Exec("COMMIT", error); }

 private:
  bool Insert(const CatalogueRecord& r, const char* state, bool& taken, std::string& error) {
    taken = false;
    Statement s(db_, std::string("INSERT INTO records (") + kColumns +
                         ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14,"
                         " ?15, ?16, ?17, ?18, ?19) ON CONFLICT(id) DO NOTHING");
    if (!s) return Failed(error);
    s.Text(1, FormatRobustId(r.id));
    s.Text(2, state);
    s.Text(3, r.created);
    s.Text(4, r.owner);
    s.Text(5, r.rights);
    s.Text(6, r.note);
    s.Text(7, r.source);
    s.Text(8, r.output);
    s.Text(9, r.output_sha256);
    sqlite3_bind_int64(s.get(), 10, r.width);
    sqlite3_bind_int64(s.get(), 11, r.height);
    s.Text(12, FormatRobustId(r.fingerprint));
    sqlite3_bind_int64(s.get(), 13, r.thumbnail_width);
    sqlite3_bind_int64(s.get(), 14, r.thumbnail_height);
    sqlite3_bind_blob(s.get(), 15, r.thumbnail.data(), static_cast<int>(r.thumbnail.size()),
                      SQLITE_TRANSIENT);
    s.Text(16, r.key_fingerprint);
    s.Text(17, r.version);
    s.Text(18, r.signer);
    s.Text(19, r.signature);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return Failed(error);
    // A conflict on id ends in SQLITE_DONE too; zero changed rows is what tells it from an insert.
    taken = sqlite3_changes(db_) == 0;
    return true;
  }

  // No row is a success with found false, and r and pending are then left as they were.
  bool One(Statement& s, CatalogueRecord& r, bool& pending, bool& found, std::string& error) {
    const int rc = sqlite3_step(s.get());
    found = rc == SQLITE_ROW;
    if (found) ReadRow(s.get(), r, pending);
    return rc == SQLITE_ROW || rc == SQLITE_DONE || Failed(error);
  }

  bool Exec(const char* sql, std::string& error) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || Failed(error);
  }
  // Call it right after the failing step: the next call on db_ may replace the message.
  bool Failed(std::string& error) {
    error = Fault("Catalogue");
    return false;
  }
  // db_ is null when SQLite could not allocate even the handle, and then there is no connection to
  // ask for a message.
  std::string Fault(const std::string& what) const {
    return what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
  }

  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<CatalogueStore> OpenSqliteStore(const std::string& path, std::string& error) {
  auto store = std::make_unique<SqliteStore>();
  if (!store->Open(path, error)) return nullptr;
  return store;
}

}  // namespace lorvessan
