// The desktop's catalogue: the robust commands with their records, and the "Catalogue" window.
#include "catalogue/catalogue_commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "catalogue/catalogue.h"
#include "catalogue/verdict.h"
#include "ui/settings.h"
#include "watermark/robust_commands.h"
#include "watermark/robust_dialogs.h"

namespace lorvessan {

namespace {

std::string Setting(const char* key) { return ReadSetting("Catalogue", key).value_or(""); }

// Returns null only after the user has been told why, so callers just stop.
std::unique_ptr<Catalogue> OpenOrTell(Host& host, const std::string& location) {
  std::string error;
  std::unique_ptr<Catalogue> catalogue = Catalogue::Open(location, error);
  if (!catalogue) host.MessageBox(error, {}, MessageIcon::kExclamation);
  return catalogue;
}

}  // namespace

// An unset location gives an empty string, which Catalogue::Open takes as the default file.
std::string DesktopCatalogueLocation() { return Setting("Location"); }

// Marks a copy, records it, and only then puts it in the window. Each step that can fail and
// return comes before PutRobustCopy, so cancelling or an error leaves the document's picture
// unchanged.
void CataloguedRobustEmbed(ImageCommandTarget& doc) {
  if (!RobustPictureLargeEnough(doc)) return;
  Host& host = doc.host();
  robustembed dialog;
  dialog.m_offer_record = true;
  dialog.m_id = "auto";
  dialog.m_owner = Setting("Owner");
  dialog.m_rights = Setting("Rights");
  dialog.m_note = Setting("Note");
  if (!AskRobustEmbed(host, dialog)) return;
  std::unique_ptr<Catalogue> catalogue;
  uint64_t id = 0;
  std::string error;
  // Catalogue, key and identifier are settled before the marking, so an unusable catalogue is
  // reported before that work is done.
  if (dialog.m_record) {
    catalogue = OpenOrTell(host, DesktopCatalogueLocation());
    if (!catalogue) return;
    if (!catalogue->LoadKey(error) ||
        (dialog.m_id == "auto" && !catalogue->DrawFreshId(id, error))) {
      host.MessageBox(error, {}, MessageIcon::kExclamation);
      return;
    }
  }
  // The result is dereferenced unchecked, so the dialog must let through only "auto" or text
  // ParseRobustId accepts.
  if (dialog.m_id != "auto") id = *ParseRobustId(dialog.m_id);
  Image marked;
  double psnr = 0;
  if (!MarkRobustCopy(doc, dialog, id, marked, psnr)) return;
  if (catalogue) {
    // The picture is in the window, not yet in a file: its record names the file it came from
    // and no output, until a command line run records the files it writes.
    CatalogueRecord record;
    record.id = id;
    record.created = CatalogueNow();
    record.owner = dialog.m_owner;
    record.rights = dialog.m_rights;
    record.note = dialog.m_note;
    record.source = doc.SourcePath();
    record.key_fingerprint = KeyFingerprint(dialog.m_key);
    record.version = CatalogueProgramVersion();
    // Taken from the marked copy, not the source, and before WriteDone signs the record.
    FingerprintPicture(marked, record);
    // A typed identifier is first checked against the catalogue here; if it is taken, the marked
    // copy is dropped.
    if (!catalogue->WriteDone(record, error)) {
      host.MessageBox(error, {}, MessageIcon::kExclamation);  // the picture is as it was
      return;
    }
  }
  PutRobustCopy(doc, std::move(marked), psnr);
}

void CataloguedRobustRead(ImageCommandTarget& doc) {
  robustkey dialog;
  if (!AskRobustReadKey(doc, dialog)) return;
  Host& host = doc.host();
  const RobustReadResult reading = ReadRobustMark(*doc.GetImage(), dialog.m_key);
  if (!reading.ok) {
    host.MessageBox(reading.message);
    return;
  }
  robustresult box;
  box.Show(reading);
  if (reading.found) {
    std::string error;
    // Opened without OpenOrTell: a catalogue that fails must not hide the reading, so its error
    // goes into the result box instead of a message of its own.
    std::unique_ptr<Catalogue> catalogue = Catalogue::Open(DesktopCatalogueLocation(), error);
    CatalogueVerdict verdict;
    if (!catalogue || !JudgeCatalogued(*catalogue, *doc.GetImage(), reading, verdict, error)) {
      box.m_catalogued = true;
      box.m_catalogue = error;
    } else {
      box.m_catalogued = true;
      if (!verdict.recorded) {
        box.m_catalogue = "Not in the catalogue";
      } else {
        box.m_owner = verdict.record.owner;
        box.m_rights = verdict.record.rights;
        box.m_created = verdict.record.created;
        box.m_source = verdict.record.source;
        char text[96];
        std::snprintf(text, sizeof text, "The catalogued picture (distance %.3f)",
                      verdict.match.distance);
        // A verdict with a message of its own shows that; the distance appears only when the
        // message is empty.
        box.m_catalogue = *VerdictMessage(verdict) ? VerdictMessage(verdict) : text;
      }
    }
  }
  host.RunModal(box);
}

void cataloguewnd::OnSearch(Host& host) {
  // The selection is an index into the rows, so both are reset together.
  m_rows.clear();
  m_selected = -1;
  std::unique_ptr<Catalogue> catalogue =
      OpenOrTell(host, m_location.empty() ? DesktopCatalogueLocation() : m_location);
  if (!catalogue) return;
  CatalogueFilter filter;
  filter.text = m_search;
  size_t left_out = 0;
  std::string error;
  const bool ok = catalogue->ForEach(
      filter,
      [&](CatalogueRecord& r) {
        // Records past kMostRows are only counted. Answering true even then keeps the walk going
        // to the end, so the total is complete: with 40 left out, the message says kMostRows + 40
        // records and how many are shown.
        if (m_rows.size() < kMostRows)
          m_rows.push_back(std::move(r));
        else
          ++left_out;
        return true;
      },
      error);
  if (!ok) host.MessageBox(error, {}, MessageIcon::kExclamation);
  m_message = std::to_string(m_rows.size() + left_out) + " records";
  if (left_out) m_message += ", the first " + std::to_string(m_rows.size()) + " shown";
  Changed();
}

void cataloguewnd::OnOpen(Host& host) {
  // -1 means no row is selected; testing for negatives first keeps the cast to size_t from turning
  // it into a huge index.
  if (m_selected < 0 || size_t(m_selected) >= m_rows.size()) return;
  const std::string& source = m_rows[size_t(m_selected)].source;
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes, while a folder or device is
  // refused. An empty source is how a record without a source file arrives here.
  if (source.empty() || ::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    host.MessageBox("The source picture '" + source + "' is not there.", {},
                    MessageIcon::kExclamation);
    return;
  }
  if (m_open) m_open(source);
}

void CatalogueWindow(CMainFrame& frame) {
  auto window = std::make_unique<cataloguewnd>();
  window->m_open = frame.open_document;
  // Searching before the window is shown lets it open with its list filled; after the move below,
  // the frame owns it.
  window->OnSearch(frame.host());
  frame.ShowOwnedModeless(std::move(window));
}

}  // namespace lorvessan
