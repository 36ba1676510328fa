/*
 * Owns the open documents and the main window, and carries out the commands that need no active
 * picture, such as New, Open, Exit and the recent files. A picture opened or created joins docs_
 * first and then gets a frame in the main window's MDI area, since titles are looked up through
 * docs_. Closing runs the other way: a frame reports back through its closing signal, and a
 * document goes with its last view. InitInstance has to come before the rest, because it creates
 * the window that frames are added to. The recent list is not cached here but read from the
 * settings at each use.
 */
#include "app/ostrel_app.h"

#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QPageSetupDialog>

#include "app/child_frame.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "imageops/robustness_dialog.h"
#include "ui/aboutdlg.h"
#include "ui/command_ids.h"
#include "ui/open_filter.h"
#include "ui/settings.h"

namespace lorvessan {

namespace {

// Reading and writing the list both use this group, so the two stay in step.
constexpr const char* kRecentGroup = "Recent File List";

}  // namespace

COstrelApp::COstrelApp() = default;

COstrelApp::~COstrelApp() {
  WaitForCancelledReports();
  // Views go before their documents, documents before the main window and its exit notice.
  if (main_window_) {
    for (QMdiSubWindow* window : main_window_->mdiArea()->subWindowList()) {
      // Cuts the closing signal, so that tearing a window down cannot run OnFrameClosing and erase
      // from docs_ meanwhile.
      disconnect(window, nullptr, this, nullptr);
      if (auto* frame = qobject_cast<CChildFrame*>(window)) frame->DestroyView();
      delete window;
    }
  }
  docs_.clear();
  // Reset by hand while the members are still alive: the main window's destructor calls back into
  // host() to clear its hooks.
  main_window_.reset();
}

bool COstrelApp::InitInstance(const QStringList& arguments) {
  // The text is kept until the window is up and the files are open, and only then shown.
  std::string refused = ApplyCoreSettings();
  main_window_ = std::make_unique<MainWindow>(*this);
  // A file named on the command line is not opened, and the printing and registration switches
  // do nothing; only the files after --open (what the desktop entry's Open With passes) are.
  main_window_->showMaximized();
  const qsizetype open = arguments.indexOf("--open");
  // Without --open the index is -1 and the loop starts at the end, so nothing opens. With "prog
  // --open a.bmp b.bmp" the index is 1 and items 2 and 3 open.
  for (qsizetype i = open < 0 ? arguments.size() : open + 1; i < arguments.size(); ++i)
    OpenDocumentFile(arguments[i]);
  if (!refused.empty())
    static_cast<Host&>(host_).MessageBox(refused, {}, MessageIcon::kExclamation);
  return true;
}

bool COstrelApp::Handles(int command) const {
  switch (command) {
    case kCmdFileNew:
    case kCmdFileOpen:
    case kCmdFilePrintSetup:
    case kCmdAppExit:
    case kCmdAppAbout:
      return true;
    default:
      // A recent-file command counts only while its entry exists: with three files stored,
      // kCmdFileMru1 + 2 is handled and kCmdFileMru1 + 3 is not.
      return command >= kCmdFileMru1 && command < kCmdFileMru1 + kRecentFileCount &&
             command - kCmdFileMru1 < RecentFiles().size();
  }
}

void COstrelApp::OnCommand(int command) {
  switch (command) {
    case kCmdFileNew:
      OnFileNew();
      break;
    case kCmdFileOpen:
      OnFileOpen();
      break;
    case kCmdFilePrintSetup:
      OnFilePrintSetup();
      break;
    case kCmdAppExit:
      // Goes through the window's closeEvent, so a Cancel on a changed picture keeps the program
      // running.
      if (main_window_) main_window_->close();
      break;
    case kCmdAppAbout:
      OnAppAbout();
      break;
    default:
      // Handles has checked the range, which keeps the index below inside the list.
      if (Handles(command)) {
        QStringList files = RecentFiles();
        OpenDocumentFile(files[command - kCmdFileMru1]);
      }
  }
}

// Matches by address, not by path or title. The result points at the entry in docs_ itself, so it
// must not be kept once that entry is removed.
COstrelApp::OpenDoc* COstrelApp::Find(const COstrelDoc& doc) {
  for (OpenDoc& open : docs_)
    if (open.doc.get() == &doc) return &open;
  return nullptr;
}

CChildFrame* COstrelApp::CreateFrame(COstrelDoc& doc) {
  auto* frame = new CChildFrame(doc);
  frame->setWindowIcon(ProgramIcon());
  connect(frame, &CChildFrame::closing, this, &COstrelApp::OnFrameClosing);
  main_window_->AddChild(frame);
  // Has to follow AddChild: FramesOf finds frames through the MDI area, and a second window also
  // renames the first.
  UpdateFrameTitles(doc);
  return frame;
}

COstrelDoc* COstrelApp::OnFileNew() {
  auto doc = std::make_unique<COstrelDoc>(host_);
  doc->OnNewDocument();
  // Taken before the move below, which leaves doc empty.
  COstrelDoc* raw = doc.get();
  docs_.push_back({std::move(doc), "Untitled"});
  CreateFrame(*raw);
  emit documentsChanged();
  return raw;
}

void COstrelApp::OnFileOpen() {
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  if (std::optional<std::string> path = host_.ChooseOpenFile(options))
    OpenDocumentFile(QString::fromStdString(*path));
}

// Returns the document already open under this path, a newly loaded one, or nullptr after telling
// the person why it failed.
COstrelDoc* COstrelApp::OpenDocumentFile(const QString& path) {
  const QFileInfo info(path);
  const QString full = info.absoluteFilePath();
  for (OpenDoc& open : docs_) {
    // Documents without a path are skipped; the others are compared by absolute path, so a
    // relative name finds its open picture too.
    if (!open.doc->m_filepath.empty() && QString::fromStdString(open.doc->m_filepath) == full) {
      std::vector<CChildFrame*> frames = FramesOf(*open.doc);
      if (!frames.empty()) main_window_->mdiArea()->setActiveSubWindow(frames.front());
      AddToRecentFiles(full);
      return open.doc.get();
    }
  }
  if (!info.isFile() || !info.isReadable()) {
    Host& host = host_;
    host.MessageBox("Cannot open '" + QFile::encodeName(full).toStdString() +
                        "': the file does not exist or cannot be read.",
                    {}, MessageIcon::kExclamation);
    return nullptr;
  }
  auto doc = std::make_unique<COstrelDoc>(host_);
  COstrelDoc* raw = doc.get();
  // Decoded before the document joins the list, so a decoder that runs out of memory leaves none.
  raw->LoadImageFile(QFile::encodeName(full).toStdString());
  if (!raw->HasImage()) {
    // No empty window for a file that is not a picture we can read: the decoder says why.
    const Image* image = raw->GetImage();
    std::string reason = image && !image->GetLastError().empty() ? image->GetLastError()
                                                                 : "the image cannot be decoded";
    // The reason was copied into its own string above, so the failed document can go before the
    // message box opens.
    doc.reset();
    static_cast<Host&>(host_).MessageBox(
        "Cannot open '" + QFile::encodeName(info.fileName()).toStdString() + "': " + reason, {},
        MessageIcon::kExclamation);
    return nullptr;
  }
  docs_.push_back({std::move(doc), info.fileName()});
  CreateFrame(*raw);
  AddToRecentFiles(full);
  emit documentsChanged();
  return raw;
}

void COstrelApp::OnAppAbout() {
  CAboutDlg about;
  host_.RunModal(about);
}

void COstrelApp::OnFilePrintSetup() {
  QPageSetupDialog dialog(&SharedPrinter(), main_window_.get());
  dialog.exec();
}

void COstrelApp::OnWindowNew(COstrelDoc& doc) {
  // No documentsChanged here: the list of documents stays the same, and AddChild refreshes the
  // main window itself.
  if (Find(doc)) CreateFrame(doc);
}

void COstrelApp::CloseDocument(COstrelDoc& doc) {
  // FramesOf returns a separate vector, so frames may leave the MDI area during the loop. Closing
  // the last one can destroy doc, so callers must not use it afterwards without checking
  // Documents().
  for (CChildFrame* frame : FramesOf(doc)) frame->close();
}

void COstrelApp::OnFrameClosing(CChildFrame* frame) {
  COstrelDoc& doc = frame->document();
  // Comes first so that the closing frame no longer counts in the checks below. When one of two
  // windows closes, the other goes from "a.bmp:2" back to "a.bmp".
  frame->DestroyView();
  if (!doc.Views().empty()) {
    UpdateFrameTitles(doc);
    return;
  }
  // The last window of a document takes the document with it.
  for (auto it = docs_.begin(); it != docs_.end(); ++it) {
    if (it->doc.get() == &doc) {
      // From here on doc is a dangling reference; only the signal follows.
      docs_.erase(it);
      break;
    }
  }
  emit documentsChanged();
}

std::vector<CChildFrame*> COstrelApp::FramesOf(const COstrelDoc& doc) const {
  std::vector<CChildFrame*> frames;
  if (!main_window_) return frames;
  for (QMdiSubWindow* window : main_window_->mdiArea()->subWindowList()) {
    auto* frame = qobject_cast<CChildFrame*>(window);
    // Frames whose view is already destroyed are left out, so a closing window gets no number.
    if (frame && frame->view() && &frame->document() == &doc) frames.push_back(frame);
  }
  return frames;
}

void COstrelApp::UpdateFrameTitles(const COstrelDoc& doc) {
  OpenDoc* open = Find(doc);
  if (!open) return;
  std::vector<CChildFrame*> frames = FramesOf(doc);
  // A document with several windows numbers them: "a.bmp:1", "a.bmp:2".
  for (size_t i = 0; i < frames.size(); ++i)
    frames[i]->setWindowTitle(frames.size() == 1 ? open->title
                                                 : QString("%1:%2").arg(open->title).arg(i + 1));
}

// The pointers are borrowed; docs_ keeps ownership.
std::vector<COstrelDoc*> COstrelApp::Documents() const {
  std::vector<COstrelDoc*> docs;
  for (const OpenDoc& open : docs_) docs.push_back(open.doc.get());
  return docs;
}

QStringList COstrelApp::RecentFiles() const {
  QStringList files;
  for (int i = 1; i <= kRecentFileCount; ++i) {
    std::optional<std::string> file = ReadSetting(kRecentGroup, "File" + std::to_string(i));
    // Empty slots are skipped, so positions close up: with File2 empty, File3 becomes the second
    // entry and answers to kCmdFileMru1 + 1.
    if (file && !file->empty()) files << QString::fromStdString(*file);
  }
  return files;
}

void COstrelApp::AddToRecentFiles(const QString& path) {
  QStringList files = RecentFiles();
  // Removing before prepending moves a known file to the top without a duplicate: A, B, C becomes
  // B, A, C when B is opened.
  files.removeAll(path);
  files.prepend(path);
  while (files.size() > kRecentFileCount) files.removeLast();
  // The settings file's own writer keeps every other line (a password written by hand) as it was.
  std::vector<std::pair<std::string, std::optional<std::string>>> values;
  for (int i = 1; i <= kRecentFileCount; ++i) {
    std::optional<std::string> file;
    // Slots past the end of the list are passed without a value, so every slot is covered by the
    // write.
    if (i <= files.size()) file = files[i - 1].toStdString();
    values.emplace_back("File" + std::to_string(i), file);
  }
  // A name the file cannot hold (one with a line end) is simply not remembered.
  std::string error;
  // On failure the signal is not sent, and the menus keep the entries they have.
  if (!WriteSettings(kRecentGroup, values, error)) return;
  emit recentFilesChanged();
}

}  // namespace lorvessan
