#pragma once
// The catalogue of marks on the desktop: the robust mark's embed and read commands with the
// record (the embed dialog's owner, rights, note and "Record in the catalogue"; the record and
// whether the picture matches it beside the reading), and the "Catalogue" window that lists the
// records with a search field and opens a record's source picture.

#include <functional>
#include <string>
#include <vector>

#include "catalogue/record.h"
#include "ui/command_target.h"
#include "ui/dialog.h"
#include "ui/host.h"
#include "ui/mainframe.h"

namespace lorvessan {

/// The catalogue the desktop uses: [Catalogue] Location= of the settings (a file or a
/// postgresql:// address), else the default file.
std::string DesktopCatalogueLocation();

/// Robust [Blind] embed with its record: the identifier may be "auto" (a fresh one) while
/// "Record in the catalogue" is on; the record is written before the picture changes, so a
/// refused record leaves the picture as it was.
void CataloguedRobustEmbed(ImageCommandTarget& doc);
/// Robust [Blind] read; a mark found is looked up in the catalogue and the picture compared.
void CataloguedRobustRead(ImageCommandTarget& doc);

class cataloguewnd : public Dialog {
 public:
  static constexpr int kId = 940;
  static constexpr int kIdcSearch = 1320;
  static constexpr int kIdcList = 1321;
  static constexpr int kIdcOpen = 1322;
  static constexpr int kIdcMessage = 1323;
  /// The most rows one search shows; the message says when more were left out.
  static constexpr size_t kMostRows = 1000;

  cataloguewnd() : Dialog(kId, "Catalogue") {}

  /// Lists the records whose identifier, owner, rights, note or paths hold m_search.
  void OnSearch(Host& host);
  /// Opens the source picture of the selected row (m_selected) as an image window.
  void OnOpen(Host& host);

  std::string m_location;  // "" for DesktopCatalogueLocation()
  std::string m_search;
  std::vector<CatalogueRecord> m_rows;
  int m_selected = -1;
  std::string m_message;
  /// Opens a file as File > Open does; set by the window's owner.
  std::function<void(const std::string& path)> m_open;
};

/// The main frame's "Catalogue" (32940): the window, listing every record.
void CatalogueWindow(CMainFrame& frame);

}  // namespace lorvessan
