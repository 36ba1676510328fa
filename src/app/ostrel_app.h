#pragma once
// COstrelApp: the desktop application object. It starts the program (settings, the main window
// shown maximised with no document), owns the open documents and their image windows, and
// carries the application's commands: New, Open, the recent-file list, Print Setup, Exit and
// About.

#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

#include "app/qt_host.h"
#include "document/ostreldoc.h"

namespace lorvessan {

class CChildFrame;
class MainWindow;

class COstrelApp : public QObject {
  Q_OBJECT

 public:
  COstrelApp();
  ~COstrelApp() override;

  /// Creates and shows the main window. The command line is read and then set aside: the
  /// program always starts without a document. False when the window cannot be created.
  bool InitInstance(const QStringList& arguments);

  QtHost& host() { return host_; }
  MainWindow* mainWindow() const { return main_window_.get(); }

  /// Commands the application itself handles (always reachable).
  bool Handles(int command) const;
  void OnCommand(int command);

  /// New: an empty document in a new window.
  COstrelDoc* OnFileNew();
  /// Open: asks for a file with the open-image filter and opens it.
  void OnFileOpen();
  /// Opens a file as a new image window (Open, a recent-file entry, a dropped file). A file
  /// that is open already gets its window activated. Nullptr when the file cannot be read.
  COstrelDoc* OpenDocumentFile(const QString& path);
  void OnAppAbout();
  void OnFilePrintSetup();

  /// A second window on the document of the active window.
  void OnWindowNew(COstrelDoc& doc);
  /// Closes every window of the document, which then goes.
  void CloseDocument(COstrelDoc& doc);

  /// The recent-file list, latest first, as stored in the settings.
  QStringList RecentFiles() const;
  std::vector<COstrelDoc*> Documents() const;
  std::vector<CChildFrame*> FramesOf(const COstrelDoc& doc) const;

 signals:
  void recentFilesChanged();
  void documentsChanged();

 private:
  struct OpenDoc {
    std::unique_ptr<COstrelDoc> doc;
    QString title;
  };
  CChildFrame* CreateFrame(COstrelDoc& doc);
  void OnFrameClosing(CChildFrame* frame);
  void AddToRecentFiles(const QString& path);
  void UpdateFrameTitles(const COstrelDoc& doc);
  OpenDoc* Find(const COstrelDoc& doc);

  QtHost host_;
  std::unique_ptr<MainWindow> main_window_;
  std::vector<OpenDoc> docs_;
};

}  // namespace lorvessan
