// The catalogue's options, its records as JSON and CSV, and a reading checked against it.
#include "cli/catalogue_cli.h"

#include <sodium.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "ui/settings.h"

namespace lorvessan::cli {

namespace {

// Encodes with the padded standard alphabet that FromBase64 reads back. The length libsodium
// reports counts a closing NUL: 3 bytes give 4 characters, so 5 are allocated and the last is
// dropped. An empty input gives an empty string.
std::string Base64(const std::vector<uint8_t>& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// Strict decoding: with no characters to ignore and no end pointer, libsodium fails unless the
// whole text is valid, so a line break or trailing text is refused. After a failure out still has
// its working size and must not be used.
bool FromBase64(const std::string& text, std::vector<uint8_t>& out) {
  // An upper bound, since 4 characters hold at most 3 bytes: for 4 characters the buffer is 6, and
  // the resize after decoding trims it to the real size.
  out.resize(text.size() * 3 / 4 + 3);
  size_t size = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out.resize(size);
  return true;
}

std::string Setting(const char* key) { return ReadSetting("Catalogue", key).value_or(""); }

// The fields of a record in the order of the CSV columns.
constexpr const char* kFields[] = {"id",
                                   "created",
                                   "owner",
                                   "rights",
                                   "note",
                                   "source",
                                   "output",
                                   "output_sha256",
                                   "width",
                                   "height",
                                   "fingerprint",
                                   "thumbnail_width",
                                   "thumbnail_height",
                                   "thumbnail",
                                   "key_fingerprint",
                                   "version",
                                   "signer",
                                   "signature"};

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b". RecordFromCsv undoes this. A line break is kept inside the quotes,
// so one record can span several lines of text.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

}  // namespace

// The settings are read before the options are added, so an option on the command line replaces
// its default. Given() counts parsed options and stays false when the values come from the
// settings alone. CLI11 keeps references to the strings, so opt must outlive the parse.
void AddRecordOptions(CLI::App& app, RecordOptions& opt) {
  opt.owner = Setting("Owner");
  opt.rights = Setting("Rights");
  opt.note = Setting("Note");
  opt.owner_option = app.add_option("--owner", opt.owner,
                                    "Owner of the picture, for its record (default: [Catalogue] "
                                    "Owner= of the settings)");
  opt.rights_option = app.add_option("--rights", opt.rights,
                                     "Rights under which it is published (default: [Catalogue] "
                                     "Rights=)");
  opt.note_option =
      app.add_option("--note", opt.note, "A note for its record (default: [Catalogue] Note=)");
}

// Sets only what is known before the picture is handled; the identifier, output, dimensions,
// fingerprint, thumbnail and signature are not set here.
CatalogueRecord NewRecord(const RecordOptions& opt, const std::string& source,
                          const std::string& key) {
  CatalogueRecord record;
  record.created = CatalogueNow();
  record.owner = opt.owner;
  record.rights = opt.rights;
  record.note = opt.note;
  // Standard input has no path, so source is left unset for it.
  if (source != "-") {
    std::error_code ec;
    // The error_code form does not throw when the current folder cannot be read; the name is then
    // kept as given. Normalising works on the text alone: /a/b/../c.png becomes /a/c.png without
    // following links.
    const auto absolute = std::filesystem::absolute(source, ec);
    record.source = ec ? source : absolute.lexically_normal().string();
  }
  record.key_fingerprint = KeyFingerprint(key);
  record.version = Version();
  return record;
}

std::unique_ptr<Catalogue> OpenCatalogue(const std::string& location, Context& ctx) {
  std::string error;
  std::unique_ptr<Catalogue> catalogue = Catalogue::Open(location, error);
  if (!catalogue) ctx.err << error << "\n";
  return catalogue;
}

// The keys must match kFields: RecordCsv fetches each by name with at(), which throws on a missing
// one, and RecordFromJson demands them all. Both identifiers are written as text, so a JSON reader
// that keeps numbers as doubles cannot round them.
nlohmann::json RecordJson(const CatalogueRecord& r) {
  return {{"id", FormatRobustId(r.id)},
          {"created", r.created},
          {"owner", r.owner},
          {"rights", r.rights},
          {"note", r.note},
          {"source", r.source},
          {"output", r.output},
          {"output_sha256", r.output_sha256},
          {"width", r.width},
          {"height", r.height},
          {"fingerprint", FormatRobustId(r.fingerprint)},
          {"thumbnail_width", r.thumbnail_width},
          {"thumbnail_height", r.thumbnail_height},
          {"thumbnail", Base64(r.thumbnail)},
          {"key_fingerprint", r.key_fingerprint},
          {"version", r.version},
          {"signer", r.signer},
          {"signature", r.signature}};
}

// Turns the object into a CSV line and leaves the value checks to RecordFromCsv, so both forms
// obey the same rules. Keys outside kFields are ignored.
bool RecordFromJson(const nlohmann::json& j, CatalogueRecord& r, std::string& error) {
  if (!j.is_object()) {
    error = "a record must be a JSON object";
    return false;
  }
  std::ostringstream csv;
  // One path for both forms: the fields in column order, through the CSV reader's checks.
  for (size_t i = 0; i < std::size(kFields); ++i) {
    auto it = j.find(kFields[i]);
    if (it == j.end()) {
      error = std::string("the record lacks '") + kFields[i] + "'";
      return false;
    }
    if (i) csv << ',';
    // Only strings and unsigned integers pass; a negative number, a fraction, true or null is
    // refused.
    if (it->is_string())
      csv << CsvField(it->get<std::string>());
    else if (it->is_number_unsigned())
      csv << it->get<uint64_t>();
    else {
      error = std::string("'") + kFields[i] + "' has the wrong kind of value";
      return false;
    }
  }
  return RecordFromCsv(csv.str(), r, error);
}

std::string CsvHeader() {
  std::string out;
  for (const char* field : kFields) out += std::string(out.empty() ? "" : ",") + field;
  return out;
}

// Walks kFields because the JSON object keeps its keys in alphabetical order, not column order.
std::string RecordCsv(const CatalogueRecord& r) {
  const nlohmann::json j = RecordJson(r);
  std::string out;
  for (size_t i = 0; i < std::size(kFields); ++i) {
    if (i) out += ',';
    const nlohmann::json& v = j.at(kFields[i]);
    // dump() on a string would add JSON quotes and escapes, so only numbers go through it.
    out += v.is_string() ? CsvField(v.get<std::string>()) : v.dump();
  }
  return out;
}

// Splits the line character by character, then checks the fields; r is not touched until every
// check has passed.
bool RecordFromCsv(const std::string& line, CatalogueRecord& r, std::string& error) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one, and the second is skipped; a single one
      // closes the quoted part.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      // A comma at the very end still opens a last, empty field, so an empty signature is counted.
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  // Still being inside quotes at the end means the closing quote is missing, as in a record cut
  // short.
  if (quoted || fields.size() != std::size(kFields)) {
    error = "a record must have " + std::to_string(std::size(kFields)) + " fields";
    return false;
  }
  // Accepts plain digits only. Ten are enough for 4294967295 and keep std::stoull from
  // overflowing; 9999999999 converts but then fails the limit.
  auto number = [&](const std::string& text, uint64_t most, uint64_t& value) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos)
      return false;
    value = std::stoull(text);
    return value <= most;
  };
  const std::optional<uint64_t> id = ParseRobustId(fields[0]);
  const std::optional<uint64_t> fingerprint = ParseRobustId(fields[10]);
  uint64_t width = 0, height = 0, tw = 0, th = 0;
  std::vector<uint8_t> thumbnail;
  // The order matters: number() must have set tw and th before their product is compared. The
  // thumbnail holds one byte a pixel, so 4 by 3 needs exactly 12 bytes, and 0 by 0 goes with an
  // empty one.
  if (fields[0].size() != 16 || !id || fields[10].size() != 16 || !fingerprint ||
      !number(fields[8], UINT32_MAX, width) || !number(fields[9], UINT32_MAX, height) ||
      !number(fields[11], kThumbnailSide, tw) || !number(fields[12], kThumbnailSide, th) ||
      !FromBase64(fields[13], thumbnail) || thumbnail.size() != tw * th ||
      !IsCatalogueDate(fields[1])) {
    error = "the record '" + fields[0] + "' has a field out of shape";
    return false;
  }
  // These indexes, like those in the checks above, follow the order of kFields; a column moved
  // there must be moved here too.
  r.id = *id;
  r.created = fields[1];
  r.owner = fields[2];
  r.rights = fields[3];
  r.note = fields[4];
  r.source = fields[5];
  r.output = fields[6];
  r.output_sha256 = fields[7];
  // The casts lose nothing, as number() has already capped the values.
  r.width = uint32_t(width);
  r.height = uint32_t(height);
  r.fingerprint = *fingerprint;
  r.thumbnail_width = uint32_t(tw);
  r.thumbnail_height = uint32_t(th);
  r.thumbnail = std::move(thumbnail);
  r.key_fingerprint = fields[14];
  r.version = fields[15];
  r.signer = fields[16];
  r.signature = fields[17];
  return true;
}

// The result says only whether the comparison could be made; its outcome is in verdict, so callers
// must look at both.
bool JudgeReading(Catalogue& catalogue, const Image& copy, const RobustReadResult& reading,
                  CatalogueVerdict& verdict, Context& ctx) {
  std::string error;
  if (JudgeCatalogued(catalogue, copy, reading, verdict, error)) return true;
  ctx.err << error << "\n";
  return false;
}

// Without a record, "record" and "distance" are null and "match" and "verified" false, so these
// four keys are present either way. The distance is rounded to four decimals: 0.123456 becomes
// 0.1235.
nlohmann::json VerdictJson(const CatalogueVerdict& v) {
  nlohmann::json j = {
      {"record", v.recorded ? RecordJson(v.record) : nlohmann::json()},
      {"match", v.recorded && v.match.match},
      {"distance",
       v.recorded ? nlohmann::json(std::round(v.match.distance * 1e4) / 1e4) : nlohmann::json()},
      {"verified", v.recorded && v.verified}};
  // Tests the first character, so "message" is left out when the text is empty.
  if (*VerdictMessage(v)) j["message"] = VerdictMessage(v);
  return j;
}

}  // namespace lorvessan::cli
