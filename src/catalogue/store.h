#pragma once
// Where records live: an SQLite file by default, a PostgreSQL database for a team. Both hold
// the same table; a record is first written as pending, before its output exists, and confirmed
// once the output is in place, so that a process killed in between leaves nothing half done.

#include <functional>
#include <memory>
#include <string>

#include "catalogue/record.h"

namespace lorvessan {

/// Which records a listing gives: all, or those of one owner, or made on or after a date.
struct CatalogueFilter {
  std::string owner;  // "" for every owner
  std::string since;  // "" or a date or time as records keep them
  std::string text;   // "" or a piece of the identifier, owner, rights, note or a path
};

class CatalogueStore {
 public:
  virtual ~CatalogueStore() = default;

  /// Writes the record as pending; taken is set (and nothing written) when its identifier is
  /// in the catalogue already. false with error on a database fault.
  virtual bool InsertPending(const CatalogueRecord& record, bool& taken, std::string& error) = 0;
  /// Writes the record as done; taken as above.
  virtual bool InsertDone(const CatalogueRecord& record, bool& taken, std::string& error) = 0;
  /// Marks a pending record done.
  virtual bool Confirm(uint64_t id, std::string& error) = 0;
  /// Finds the record of an identifier, pending or not.
  virtual bool Find(uint64_t id, CatalogueRecord& record, bool& pending, bool& found,
                    std::string& error) = 0;
  /// Finds the newest record written for source into output, pending or not.
  virtual bool FindByPaths(const std::string& source, const std::string& output,
                           CatalogueRecord& record, bool& pending, bool& found,
                           std::string& error) = 0;
  /// Calls each for every record the filter takes, oldest first; each returns false to stop.
  virtual bool List(const CatalogueFilter& filter,
                    const std::function<bool(CatalogueRecord&, bool pending)>& each,
                    std::string& error) = 0;
  /// Groups the writes that follow into one transaction, until Commit.
  virtual bool Begin(std::string& error) = 0;
  virtual bool Commit(std::string& error) = 0;
};

/// Opens (and makes when missing) the SQLite catalogue at path, in WAL mode.
std::unique_ptr<CatalogueStore> OpenSqliteStore(const std::string& path, std::string& error);
/// Connects to a PostgreSQL catalogue (a postgresql:// or postgres:// address) and makes its
/// table when missing.
std::unique_ptr<CatalogueStore> OpenPostgresStore(const std::string& address, std::string& error);

}  // namespace lorvessan
