#pragma once
// What the subcommands that use the catalogue of marks share: its options, records as JSON and
// CSV, and the comparison of a reading with the catalogued picture.

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/fingerprint.h"
#include "catalogue/verdict.h"
#include "cli/cli.h"
#include "watermark/robust_mark.h"

namespace lorvessan::cli {

constexpr const char* kCatalogueHelp =
    "The catalogue of marks: an SQLite file, or a postgresql:// address (default: "
    "$XDG_DATA_HOME/lorvessan/catalogue.sqlite3)";
/// --owner, --rights and --note, whose defaults come from [Catalogue] Owner=, Rights= and
/// Note= of the settings.
struct RecordOptions {
  std::string owner, rights, note;
  CLI::Option *owner_option = nullptr, *rights_option = nullptr, *note_option = nullptr;
  bool Given() const {
    return owner_option->count() || rights_option->count() || note_option->count();
  }
};
void AddRecordOptions(CLI::App& app, RecordOptions& opt);
/// A new record's owner, rights, note, time, version and key fingerprint; source made absolute.
CatalogueRecord NewRecord(const RecordOptions& opt, const std::string& source,
                          const std::string& key);

/// Opens the catalogue; prints why and returns nullptr when it cannot.
std::unique_ptr<Catalogue> OpenCatalogue(const std::string& location, Context& ctx);

nlohmann::json RecordJson(const CatalogueRecord& record);
/// false with error set when a field is missing or of the wrong kind.
bool RecordFromJson(const nlohmann::json& j, CatalogueRecord& record, std::string& error);

/// The header line of a CSV export, and one record as a CSV line (fields quoted where needed).
std::string CsvHeader();
std::string RecordCsv(const CatalogueRecord& record);
/// One CSV line back into a record.
bool RecordFromCsv(const std::string& line, CatalogueRecord& record, std::string& error);

/// Looks the found identifier up and compares the picture; false (printed) on a database fault.
bool JudgeReading(Catalogue& catalogue, const Image& copy, const RobustReadResult& reading,
                  CatalogueVerdict& verdict, Context& ctx);
nlohmann::json VerdictJson(const CatalogueVerdict& verdict);

}  // namespace lorvessan::cli
