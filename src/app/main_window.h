#pragma once
// The main frame on Qt: an MDI area of image windows, the menus, accelerators, toolbar and
// status bar built from command_tables.h, and the routing of every command number:
// the active window's view, its document, then the application, then the main frame
// (its own window commands and the core CMainFrame's table). A command that nothing reachable
// handles is disabled wherever it appears.

#include <QMainWindow>
#include <QPointer>
#include <map>
#include <vector>

#include "app/command_tables.h"
#include "ui/mainframe.h"

class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace lorvessan {

class CChildFrame;
class COstrelApp;
class Dialog;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(COstrelApp& app);
  /// Opens the file in a window of its own, as File > Open would.
  void OpenFile(const std::string& path);
  /// Shows the exit notice for a short moment before the bars go.
  ~MainWindow() override;

  CMainFrame& frame() { return frame_; }
  QMdiArea* mdiArea() const { return mdi_; }
  CChildFrame* ActiveChild() const;
  void AddChild(CChildFrame* child);

  /// True when the routing reaches a handler for the command in the present state.
  bool CanHandle(int command) const;
  /// Sends a command through the routing; nothing happens when no handler is reachable.
  void OnCommand(int command);
  /// Enables, disables and checks every action after a change of state.
  void UpdateCommandUI();

  /// The toolbar (docked under the menu bar) and the message pane of the status bar.
  QToolBar* toolBar() const { return toolbar_; }
  QLabel* messagePane() const { return message_pane_; }
  /// The status bar's pane with the active image's zoom ("100%"), empty without an image.
  QLabel* zoomPane() const { return zoom_pane_; }
  void UpdateZoomPane();
  /// "Lorvessan - " and the active image window's title, or "Lorvessan" alone.
  void UpdateTitle();
  /// The toolbar button's action of a command (nullptr when the toolbar has none).
  QAction* toolBarAction(int command) const;
  /// True while menu 129 (an image window is active) is shown.
  bool ShowsDocumentMenu() const { return shows_document_menu_; }

  /// Activates the main window and gives the keyboard to the active image window.
  void FocusActiveImage();
  /// Shows a panel of the active image unless the person closed it; bring_back reopens it.
  void ShowPanel(Dialog* panel, bool bring_back);

  /// How long the exit notice stays (milliseconds); tests set 0.
  static void SetExitNoticeMilliseconds(int ms);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  /// Closes every image window, each asking to save a changed picture; false on a Cancel.
  bool CloseAllChildren();
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  /// The routing of OnCommand, without its guard.
  void RunCommand(int command);
  QAction* NewCommandAction(const QString& text, int command, QObject* parent);
  QMenu* BuildMenu(const MenuItem& popup, QWidget* parent);
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  void SwitchMenus();
  void OnSubWindowActivated(QMdiSubWindow* window);
  void RebuildRecentFiles();
  void FillWindowList(QMenu* menu);
  void ArrangeIcons();
  void SyncPanels();
  void ShowExitNotice();
  void ShowPrompt(const QString& tip);
  bool FrameHandles(int command) const;
  void OnFrameCommand(int command);

  COstrelApp& app_;
  CMainFrame frame_;
  QMdiArea* mdi_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QLabel* zoom_pane_ = nullptr;
  QLabel* message_pane_ = nullptr;
  std::vector<QMenu*> menu128_;
  std::vector<QMenu*> menu129_;
  bool shows_document_menu_ = false;
  // Every action that sends a command, by number: menu items, accelerators, toolbar buttons.
  std::multimap<int, QAction*> actions_;
  std::map<int, QAction*> toolbar_actions_;
  // The "Recent File" placeholder of each File menu and the entries put before it.
  std::vector<std::pair<QMenu*, QAction*>> recent_placeholders_;
  std::vector<QAction*> recent_entries_;
  // The "&Window" menu's static items end here; the window list follows.
  std::vector<QAction*> window_list_;
};

/// Sends a command number into the main window's routing, exactly as a menu item does
/// (quick-command buttons, the "Open" button of "Open URL"). Nothing happens while no main
/// window exists.
void SendCommand(int command);
/// Opens a file as an image document, as File > Open would.
void OpenFileInProgram(const std::string& path);
/// A panel button's command: routed as SendCommand, then the keyboard goes back to the
/// active image window (a click has put it in the panel).
void SendPanelCommand(int command, QWidget* panel);
/// Moves a top-level window so that its frame lies inside the screen's work area.
void KeepOnScreen(QWidget* window);

}  // namespace lorvessan
