// The catalogue on a PostgreSQL server, for a team or the shards of a batch on several machines.
#include <libpq-fe.h>

#include <vector>

#include "catalogue/store.h"
#include "watermark/robust_mark.h"

namespace lorvessan {

namespace {

// OpenPostgresStore runs this on connecting, so it has to do no harm to a table that already holds
// records: a table found there keeps its columns as they are. The server numbers seq itself; it
// settles the order of records that share a created time, which CatalogueNow gives in whole
// seconds.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS records ("
    " id TEXT PRIMARY KEY, state TEXT NOT NULL, created TEXT NOT NULL, owner TEXT NOT NULL,"
    " rights TEXT NOT NULL, note TEXT NOT NULL, source TEXT NOT NULL, output TEXT NOT NULL,"
    " output_sha256 TEXT NOT NULL, width BIGINT NOT NULL, height BIGINT NOT NULL,"
    " fingerprint TEXT NOT NULL, thumbnail_width BIGINT NOT NULL,"
    " thumbnail_height BIGINT NOT NULL, thumbnail BYTEA NOT NULL, key_fingerprint TEXT NOT NULL,"
    " version TEXT NOT NULL, signer TEXT NOT NULL, signature TEXT NOT NULL,"
    " seq BIGSERIAL);"
    "CREATE INDEX IF NOT EXISTS records_output ON records(output);"
    "CREATE INDEX IF NOT EXISTS records_created ON records(created);";

// Three places share this order: the SELECT lists, the column numbers in ReadRow and $1 to $19 in
// Insert. A column added or moved here must change in the other two as well. seq stays out because
// the server fills it.
constexpr const char* kColumns =
    "id, state, created, owner, rights, note, source, output, output_sha256, width, height,"
    " fingerprint, thumbnail_width, thumbnail_height, thumbnail, key_fingerprint, version, signer,"
    " signature";

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Parameters as text, the thumbnail as binary: kept side by side until the call.
class Params {
 public:
  void Text(const std::string& text) { Add(text, 0); }
  // Format 1 sends the bytes raw with their length, so zeros inside a thumbnail survive; a text
  // parameter ends at its first zero.
  void Binary(const std::vector<uint8_t>& bytes) {
    Add(std::string(bytes.begin(), bytes.end()), 1);
  }
  // The pointers are gathered here, after the last Add, because a growing values_ may move its
  // strings. With no types given the server infers them, so the text "640" lands in a BIGINT
  // column. The final 0 asks for results as text, which ReadRow counts on.
  Result Run(PGconn* conn, const std::string& sql) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const std::string& v : values_) {
      values.push_back(v.data());
      lengths.push_back(static_cast<int>(v.size()));
    }
    return Result(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), lengths.data(), formats_.data(), 0));
  }

 private:
  void Add(std::string value, int format) {
    values_.push_back(std::move(value));
    formats_.push_back(format);
  }
  std::vector<std::string> values_;
  std::vector<int> formats_;
};

// Expects a row selected with kColumns. The id and the fingerprint are parsed as hexadecimal, the
// sizes as decimal; stoull throws on text that doesn't start with a number.
void ReadRow(PGresult* res, int row, CatalogueRecord& r, bool& pending) {
  auto text = [&](int col) {
    return std::string(PQgetvalue(res, row, col), static_cast<size_t>(PQgetlength(res, row, col)));
  };
  r.id = std::stoull(text(0), nullptr, 16);
  pending = text(1) == "pending";
  r.created = text(2);
  r.owner = text(3);
  r.rights = text(4);
  r.note = text(5);
  r.source = text(6);
  r.output = text(7);
  r.output_sha256 = text(8);
  r.width = static_cast<uint32_t>(std::stoull(text(9)));
  r.height = static_cast<uint32_t>(std::stoull(text(10)));
  r.fingerprint = std::stoull(text(11), nullptr, 16);
  r.thumbnail_width = static_cast<uint32_t>(std::stoull(text(12)));
  r.thumbnail_height = static_cast<uint32_t>(std::stoull(text(13)));
  size_t size = 0;
  // A BYTEA value in a text result arrives escaped: the bytes 0a ff come as \x0aff and are turned
  // back into two bytes. The buffer belongs to libpq, hence PQfreemem once it is copied; a null
  // one gives an empty thumbnail.
  unsigned char* bytes =
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(res, row, 14)), &size);
  r.thumbnail.assign(bytes, bytes + (bytes ? size : 0));
  PQfreemem(bytes);
  r.key_fingerprint = text(15);
  r.version = text(16);
  r.signer = text(17);
  r.signature = text(18);
}

// Holds one connection for its whole life. Open must succeed before the other methods are called,
// and since libpq allows one command at a time on a connection, threads must not share a store.
class PostgresStore : public CatalogueStore {
 public:
  // Also needed after a failed connect, since PQconnectdb returns an object that must be freed
  // even then.
  ~PostgresStore() override { PQfinish(conn_); }

  // The advisory lock belongs to the session. If the schema fails, the unlock is skipped, but
  // OpenPostgresStore then drops the store, and closing the connection releases the lock.
  bool Open(const std::string& address, std::string& error) {
    conn_ = PQconnectdb(address.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      // The server's message, never the address: it may hold a password.
      error = std::string("Cannot connect to the PostgreSQL catalogue: ") + PQerrorMessage(conn_);
      while (!error.empty() && error.back() == '\n') error.pop_back();
      return false;
    }
    // The server's notices ("relation already exists, skipping") are not the user's business.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Shards that start together all try to make the table; one wins, the others wait for it.
    return Exec("SELECT pg_advisory_lock(7306526913)", error) && Exec(kSchema, error) &&
           Exec("SELECT pg_advisory_unlock(7306526913)", error);
  }

  bool InsertPending(const CatalogueRecord& r, bool& taken, std::string& error) override {
    return Insert(r, "pending", taken, error);
  }
  bool InsertDone(const CatalogueRecord& r, bool& taken, std::string& error) override {
    return Insert(r, "done", taken, error);
  }

  // Changes the state alone, which SignedBytes leaves out, so the record's signature still holds.
  // An id without a row updates nothing and still returns true.
  bool Confirm(uint64_t id, std::string& error) override {
    Params p;
    p.Text(FormatRobustId(id));
    return Check(p.Run(conn_, "UPDATE records SET state = 'done' WHERE id = $1"), error);
  }

  // The return value tells whether the query ran, found whether there was a row. With no row, r
  // and pending keep what they held.
  bool Find(uint64_t id, CatalogueRecord& r, bool& pending, bool& found,
            std::string& error) override {
    Params p;
    p.Text(FormatRobustId(id));
    return One(p.Run(conn_, std::string("SELECT ") + kColumns + " FROM records WHERE id = $1"), r,
               pending, found, error);
  }

  // Only the id is unique, so one pair of paths can have several records; the newest is returned,
  // and seq decides between equal times. Output is bound first, the reverse of the argument order.
  bool FindByPaths(const std::string& source, const std::string& output, CatalogueRecord& r,
                   bool& pending, bool& found, std::string& error) override {
    Params p;
    p.Text(output);
    p.Text(source);
    return One(p.Run(conn_, std::string("SELECT ") + kColumns +
                                " FROM records WHERE output = $1 AND source = $2"
                                " ORDER BY created DESC, seq DESC LIMIT 1"),
               r, pending, found, error);
  }

  // An empty filter field switches its condition off. Times compare as text: since 2027-01-04 also
  // takes in 2027-01-04T06:00:00Z, as the longer text sorts after its own beginning. strpos takes
  // % and _ literally, where LIKE would treat them as wildcards; case is ignored in owner, rights
  // and note but counts in ids and paths.
  bool List(const CatalogueFilter& filter, const std::function<bool(CatalogueRecord&, bool)>& each,
            std::string& error) override {
    Params p;
    p.Text(filter.owner);
    p.Text(filter.since);
    p.Text(filter.text);
    Result res = p.Run(conn_, std::string("SELECT ") + kColumns +
                                  " FROM records WHERE ($1 = '' OR owner = $1)"
                                  " AND ($2 = '' OR created >= $2) AND ($3 = '' OR"
                                  " strpos(id, $3) > 0 OR strpos(lower(owner), lower($3)) > 0 OR"
                                  " strpos(lower(rights), lower($3)) > 0 OR"
                                  " strpos(lower(note), lower($3)) > 0 OR"
                                  " strpos(source, $3) > 0 OR strpos(output, $3) > 0)"
                                  " ORDER BY created, seq");
    if (!Check(res, error)) return false;
    for (int row = 0; row < PQntuples(res.get()); ++row) {
      CatalogueRecord r;
      bool pending = false;
      ReadRow(res.get(), row, r, pending);
      // The callback ends the listing by returning false, which is not an error. The whole result
      // is already in memory by then.
      if (!each(r, pending)) break;
    }
    return true;
  }

  // Inserts and confirms made between Begin and Commit become visible to other connections
  // together, at the commit.
  bool Begin(std::string& error) override { return Exec("BEGIN", error); }
  bool Commit(std::string& error) override { return Exec("COMMIT", error); }

 private:
  // A duplicate id is reported through taken with a true return, so the caller can tell it from a
  // failed query. DO NOTHING also keeps a duplicate from aborting a transaction opened by Begin.
  bool Insert(const CatalogueRecord& r, const char* state, bool& taken, std::string& error) {
    Params p;
    p.Text(FormatRobustId(r.id));
    p.Text(state);
    p.Text(r.created);
    p.Text(r.owner);
    p.Text(r.rights);
    p.Text(r.note);
    p.Text(r.source);
    p.Text(r.output);
    p.Text(r.output_sha256);
    p.Text(std::to_string(r.width));
    p.Text(std::to_string(r.height));
    p.Text(FormatRobustId(r.fingerprint));
    p.Text(std::to_string(r.thumbnail_width));
    p.Text(std::to_string(r.thumbnail_height));
    p.Binary(r.thumbnail);
    p.Text(r.key_fingerprint);
    p.Text(r.version);
    p.Text(r.signer);
    p.Text(r.signature);
    Result res =
        p.Run(conn_, std::string("INSERT INTO records (") + kColumns +
                         ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12,"
                         " $13, $14, $15, $16, $17, $18, $19) ON CONFLICT (id) DO NOTHING");
    if (!Check(res, error)) return false;
    // The server reports the rows inserted as text: "1" for a new id, "0" when the id was there
    // already and the old row stayed untouched.
    taken = std::string(PQcmdTuples(res.get())) == "0";
    return true;
  }

  bool One(Result res, CatalogueRecord& r, bool& pending, bool& found, std::string& error) {
    if (!Check(res, error)) return false;
    found = PQntuples(res.get()) > 0;
    if (found) ReadRow(res.get(), 0, r, pending);
    return true;
  }

  // PQexec accepts several statements in one string, which kSchema needs and PQexecParams refuses.
  bool Exec(const char* sql, std::string& error) {
    return Check(Result(PQexec(conn_, sql)), error);
  }
  // Call it before the next command on the connection, as PQerrorMessage holds only the latest
  // error. A SELECT that finds no rows still counts as success; a null result counts as failure.
  bool Check(const Result& res, std::string& error) {
    const ExecStatusType status = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
    error = std::string("Catalogue: ") + PQerrorMessage(conn_);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }

  PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<CatalogueStore> OpenPostgresStore(const std::string& address, std::string& error) {
  auto store = std::make_unique<PostgresStore>();
  if (!store->Open(address, error)) return nullptr;
  return store;
}

}  // namespace lorvessan
