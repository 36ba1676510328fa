// Opening a catalogue, and the steps that keep a record and its picture together.
#include "catalogue/catalogue.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/file_io.h"
#include "watermark/robust_mark.h"

namespace lorvessan {

std::string CatalogueFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // An empty or relative XDG_DATA_HOME is passed over in favour of HOME.
  if (data && *data == '/') return std::string(data) + "/lorvessan";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share/lorvessan";
}

std::string DefaultCataloguePath() { return CatalogueFolder() + "/catalogue.sqlite3"; }

bool IsPostgresAddress(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

namespace {

// user:password@ before the host, or a password= parameter.
bool AddressHoldsPassword(const std::string& address) {
  // Needs an address IsPostgresAddress has accepted: without "://" find gives npos, and adding 3
  // would wrap round to 2.
  const size_t start = address.find("://") + 3;
  const size_t end = address.find_first_of("/?", start);
  const std::string authority = address.substr(start, end == std::string::npos ? end : end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
    return true;
  // The name must directly follow ? or &, so a longer parameter name that merely ends in password=
  // does not match.
  const size_t query = address.find('?');
  return query != std::string::npos && (address.find("?password=", query) != std::string::npos ||
                                        address.find("&password=", query) != std::string::npos);
}

bool MakeFolder(const std::string& folder, std::string& error) {
  std::error_code ec;
  // A folder that exists already sets no error, so this can be called every time.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "Cannot make the catalogue folder '" + folder + "': " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Catalogue> Catalogue::Open(const std::string& location, std::string& error) {
  auto catalogue = std::unique_ptr<Catalogue>(new Catalogue);
  // Comes before any store is opened, so an address refused here never reaches OpenPostgresStore.
  if (IsPostgresAddress(location) && AddressHoldsPassword(location)) {
    error =
        "The catalogue's address holds a password: put it in ~/.pgpass (or the file "
        "PGPASSFILE names) instead, where other users cannot read it";
    return nullptr;
  }
  if (IsPostgresAddress(location)) {
    catalogue->store_ = OpenPostgresStore(location, error);
    catalogue->key_path_ = CatalogueFolder() + "/catalogue.key";
  } else {
    const std::string path = location.empty() ? DefaultCataloguePath() : location;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // Only the default file gets its folder made here; for a named path the folder is left as it
    // is.
    if (location.empty() && !MakeFolder(folder, error)) return nullptr;
    catalogue->store_ = OpenSqliteStore(path, error);
    // A bare file name has an empty parent path, so its key is ./catalogue.key in the working
    // directory.
    catalogue->key_path_ = (folder.empty() ? std::string(".") : folder) + "/catalogue.key";
  }
  if (!catalogue->store_) return nullptr;
  return catalogue;
}

bool Catalogue::LoadKey(std::string& error) {
  // A key once loaded is kept, so every write can call this without reading the file again.
  if (key_.Loaded()) return true;
  const std::string folder = std::filesystem::path(key_path_).parent_path().string();
  // With a PostgreSQL catalogue, Open has made no folder, so the one for the key may still be
  // missing.
  if (!folder.empty() && !MakeFolder(folder, error)) return false;
  return key_.LoadOrCreate(key_path_, error);
}

// Tries up to 64 random values against the store. A pending record blocks its identifier even when
// its picture never came, since pending is not looked at. Nothing is reserved: another writer can
// take the identifier before the record is written, and WriteSigned then reports it as taken.
bool Catalogue::DrawFreshId(uint64_t& id, std::string& error) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    randombytes_buf(&id, sizeof id);
    CatalogueRecord existing;
    bool pending = false, found = false;
    if (!store_->Find(id, existing, pending, found, error)) return false;
    if (!found) return true;
  }
  error = "Catalogue: no free identifier found";
  return false;
}

bool Catalogue::WritePending(CatalogueRecord& record, std::string& error) {
  return WriteSigned(record, &CatalogueStore::InsertPending, error);
}

bool Catalogue::WriteDone(CatalogueRecord& record, std::string& error) {
  return WriteSigned(record, &CatalogueStore::InsertDone, error);
}

// The record is signed and inserted as it stands, so its fields must be final before the call. The
// insert returning false is a failure of the store; a clash of identifiers comes back through
// taken from a call that succeeded.
bool Catalogue::WriteSigned(CatalogueRecord& record, StoreInsert insert, std::string& error) {
  if (!LoadKey(error)) return false;
  key_.Sign(record);
  bool taken = false;
  if (!((*store_).*insert)(record, taken, error)) return false;
  if (taken) {
    error = "The identifier " + FormatRobustId(record.id) + " is in the catalogue already";
    return false;
  }
  return true;
}

const char* CatalogueProgramVersion() { return LORVESSAN_VERSION; }

bool Catalogue::Confirm(uint64_t id, std::string& error) { return store_->Confirm(id, error); }

bool Catalogue::WriteWithRecord(CatalogueRecord& record, const std::string& output,
                                std::span<const uint8_t> bytes, std::string& error) {
  // PendingOutputInPlace may later run from another working directory, so the path is made
  // absolute. Started in /w, the output a/../b.png is recorded as /w/b.png.
  record.output = std::filesystem::absolute(output).lexically_normal().string();
  // Path and digest have to be set before WritePending, which signs the record.
  record.output_sha256 = Sha256Hex(bytes.data(), bytes.size());
  if (!WritePending(record, error)) return false;
  if (!WriteFileAtomic(output, bytes, error)) return false;  // the pending record stays void
  // Once the picture is in place its pending record counts already; done only saves the check.
  return Confirm(record.id, error);
}

// Reads and hashes the whole file, so a picture edited since then no longer counts. An empty
// digest is refused first, so it can never equal whatever FileSha256 gives for a file it cannot
// read.
bool PendingOutputInPlace(const CatalogueRecord& record) {
  return !record.output.empty() && !record.output_sha256.empty() &&
         FileSha256(record.output) == record.output_sha256;
}

// The return value tells only whether the store answered; found tells whether a record counts.
// When found is false the record may still hold a pending entry's fields, so callers must test
// found before using it.
bool Catalogue::Lookup(uint64_t id, CatalogueRecord& record, bool& found, std::string& error) {
  bool pending = false;
  if (!store_->Find(id, record, pending, found, error)) return false;
  if (found && pending) found = PendingOutputInPlace(record);
  return true;
}

bool Catalogue::LookupByPaths(const std::string& source, const std::string& output,
                              CatalogueRecord& record, bool& found, std::string& error) {
  bool pending = false;
  if (!store_->FindByPaths(source, output, record, pending, found, error)) return false;
  return true;
}

bool Catalogue::ForEach(const CatalogueFilter& filter,
                        const std::function<bool(CatalogueRecord&)>& each, std::string& error) {
  return store_->List(
      filter,
      [&each](CatalogueRecord& record, bool pending) {
        // Passes over a void pending record without ending the walk. Each pending record costs
        // hashing its picture; done ones are not checked.
        if (pending && !PendingOutputInPlace(record)) return true;
        return each(record);
      },
      error);
}

bool Catalogue::Import(const CatalogueRecord& record, bool& added, std::string& error) {
  added = false;
  const std::string text = FormatRobustId(record.id);
  if (!VerifyRecord(record)) {
    error = std::string("The record ") + text + " does not match its signature";
    return false;
  }
  CatalogueRecord existing;
  bool pending = false, found = false;
  if (!store_->Find(record.id, existing, pending, found, error)) return false;
  if (found) {
    // An equal signature means the very same record. If it was still pending here, the import
    // settles it as done; added stays false either way.
    if (existing.signature == record.signature) {
      if (pending) return Confirm(record.id, error);
      return true;
    }
    error = std::string("The catalogue holds another record under ") + text;
    return false;
  }
  bool taken = false;
  // Goes straight to the store, because WriteSigned would replace the foreign signature with one
  // by this catalogue's own key.
  if (!store_->InsertDone(record, taken, error)) return false;
  added = !taken;
  return true;
}

}  // namespace lorvessan
