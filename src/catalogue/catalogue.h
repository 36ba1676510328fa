#pragma once
// The catalogue of marks: one signed record per marked picture, in an SQLite file of the user's
// (the default) or a team's PostgreSQL database. A record is written in the same step as its
// picture: pending before the picture is in place, done after; a pending record counts only when
// its picture is there with the bytes it names, so a kill at any moment leaves no picture without
// its record and no record without its picture.

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "catalogue/record.h"
#include "catalogue/signing.h"
#include "catalogue/store.h"

namespace lorvessan {

/// $XDG_DATA_HOME (or ~/.local/share) + "/lorvessan".
std::string CatalogueFolder();
/// The default catalogue: CatalogueFolder() + "/catalogue.sqlite3".
std::string DefaultCataloguePath();
/// Whether a --catalogue names a PostgreSQL database rather than an SQLite file.
bool IsPostgresAddress(const std::string& location);

class Catalogue {
 public:
  /// Opens the catalogue a --catalogue names ("" for the default file, made with its folder when
  /// missing); nullptr with error set when it cannot be opened.
  static std::unique_ptr<Catalogue> Open(const std::string& location, std::string& error);

  /// The file that holds the signing key: beside an SQLite catalogue, in CatalogueFolder() for
  /// a database on a server.
  const std::string& KeyPath() const { return key_path_; }
  /// Loads the owner's signing key, making it on first use; needed before any write.
  bool LoadKey(std::string& error);
  const SigningKey& Key() const { return key_; }

  /// A random identifier no record of the catalogue holds yet.
  bool DrawFreshId(uint64_t& id, std::string& error);
  /// Signs the record and writes it as pending; false with error when its identifier is taken.
  bool WritePending(CatalogueRecord& record, std::string& error);
  /// Signs the record and writes it as done: a record whose picture is not in a file.
  bool WriteDone(CatalogueRecord& record, std::string& error);
  bool Confirm(uint64_t id, std::string& error);
  /// Writes a picture's bytes to output together with its record: pending, the atomic write,
  /// done. The record's output and output_sha256 are set here. Nothing is left when it fails.
  bool WriteWithRecord(CatalogueRecord& record, const std::string& output,
                       std::span<const uint8_t> bytes, std::string& error);

  /// The record of an identifier; found false when there is none (or only a pending one whose
  /// picture never came).
  bool Lookup(uint64_t id, CatalogueRecord& record, bool& found, std::string& error);
  /// The record an earlier run wrote for source into output, whose picture is still there.
  bool LookupByPaths(const std::string& source, const std::string& output, CatalogueRecord& record,
                     bool& found, std::string& error);
  /// Every record the filter takes, oldest first.
  bool ForEach(const CatalogueFilter& filter, const std::function<bool(CatalogueRecord&)>& each,
               std::string& error);
  /// Adds a record made elsewhere, as it is (its signature is checked first). added false when
  /// the catalogue holds that very record already; an error when it holds another one under
  /// the same identifier or the signature fails.
  bool Import(const CatalogueRecord& record, bool& added, std::string& error);

  CatalogueStore& Store() { return *store_; }

 private:
  using StoreInsert = bool (CatalogueStore::*)(const CatalogueRecord&, bool&, std::string&);
  /// Signs the record and writes it by insert; a taken identifier is an error.
  bool WriteSigned(CatalogueRecord& record, StoreInsert insert, std::string& error);
  std::unique_ptr<CatalogueStore> store_;
  std::string key_path_;
  SigningKey key_;
};

/// The program's version, as records keep it.
const char* CatalogueProgramVersion();

/// Whether a pending record's picture is in place with the bytes it names.
bool PendingOutputInPlace(const CatalogueRecord& record);

}  // namespace lorvessan
