#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "app/child_frame.h"
#include "app/dialog_registry.h"
#include "app/icons.h"
#include "app/ostrel_app.h"
#include "app/qt_host.h"
#include "document/pixelcolor.h"
#include "document/command_table.h"
#include "ui/command_ids.h"

namespace lorvessan {

namespace {

int g_exit_notice_ms = 300;
// Set on a panel the person closed: it stays closed until View brings it back.
constexpr const char* kPanelDismissed = "dismissedByPerson";
// The window whose routing SendCommand feeds; there is one main window at a time.
MainWindow* g_command_router = nullptr;

// Toolbar buttons of commands whose string-table row has no tool-tip part show no tool tip.
class NoToolTipFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      auto* button = qobject_cast<QToolButton*>(watched);
      if (button && button->defaultAction() &&
          button->defaultAction()->property("noToolTip").toBool())
        return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void MainWindow::SetExitNoticeMilliseconds(int ms) { g_exit_notice_ms = ms; }

MainWindow::MainWindow(COstrelApp& app) : app_(app), frame_(app.host()) {
  setWindowTitle("Lorvessan");
  setWindowIcon(ProgramIcon());
  setAcceptDrops(true);

  mdi_ = new QMdiArea;
  // The frame's horizontal scroll style goes to the client area: a horizontal bar when image
  // windows reach beyond it, and no vertical one.
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setCentralWidget(mdi_);
  connect(mdi_, &QMdiArea::subWindowActivated, this, &MainWindow::OnSubWindowActivated);

  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
  for (const Accelerator& acc : AcceleratorTable()) {
    QAction* action = NewCommandAction(QString(), acc.command, this);
    action->setShortcut(acc.key);
    // Any window of the program: the panels and tool windows too, not only the main window.
    // A modal dialog still keeps its keys to itself.
    action->setShortcutContext(Qt::ApplicationShortcut);
    addAction(action);
  }

  app_.host().SetOwner(this);
  // A tool window the frame owns goes when the person closes it; later, outside its own events.
  app_.host().SetModelessClosedHook([this](Dialog& dialog) {
    Dialog* closed = &dialog;
    QTimer::singleShot(0, this, [this, closed] { frame_.ReleaseModeless(*closed); });
  });
  app_.host().SetStatusHook([this](const QString& text) { message_pane_->setText(text); });
  g_command_router = this;
  frame_.open_document = [this](const std::string& path) {
    app_.OpenDocumentFile(QString::fromStdString(path));
  };
  connect(&app_, &COstrelApp::recentFilesChanged, this, &MainWindow::RebuildRecentFiles);
  connect(&app_, &COstrelApp::documentsChanged, this, [this] { OnSubWindowActivated(nullptr); });

  RebuildRecentFiles();
  SwitchMenus();
  UpdateCommandUI();
}

MainWindow::~MainWindow() {
  disconnect(mdi_, nullptr, this, nullptr);
  if (g_command_router == this) g_command_router = nullptr;
  app_.host().SetModelessClosedHook({});
  app_.host().SetStatusHook({});
  ShowExitNotice();
}

void MainWindow::ShowExitNotice() {
  // Dialog 167: a small box without caption, shown for a short fixed moment. It is painted once
  // and nothing else is processed, so a quitting program is held only briefly.
  QDialog notice(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
  notice.setObjectName("exitNotice");
  auto* layout = new QHBoxLayout(&notice);
  auto* icon = new QLabel;
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  layout->addWidget(icon);
  auto* group = new QGroupBox;
  auto* lines = new QVBoxLayout(group);
  lines->addWidget(new QLabel(Tr("If you don't see it,")));
  lines->addWidget(new QLabel(Tr("it doesn't mean it isn't there !")));
  layout->addWidget(group);
  notice.resize(DialogUnitsToSize(174, 57));
  notice.show();
  notice.repaint();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < g_exit_notice_ms) QThread::msleep(10);
}

CChildFrame* MainWindow::ActiveChild() const {
  // The current window stays current while a tool window or dialog has the focus.
  return qobject_cast<CChildFrame*>(mdi_->currentSubWindow());
}

void MainWindow::AddChild(CChildFrame* child) {
  mdi_->addSubWindow(child);
  // The image window's own menu binds Ctrl+W and Ctrl+F4 too, which made both keys ambiguous
  // (and so dead) while the image had the focus: the program's Close serves them alone.
  if (QMenu* menu = child->systemMenu())
    for (QAction* action : menu->actions()) action->setShortcut(QKeySequence());
  connect(child->view(), &ImageView::commandChosen, this, &MainWindow::OnCommand);
  connect(child->view(), &ImageView::zoomChanged, this, &MainWindow::UpdateZoomPane);
  // A window is named after it is added (a second window of a picture renumbers the first).
  connect(child, &QWidget::windowTitleChanged, this, [this, child] {
    if (child == ActiveChild()) UpdateTitle();
  });
  child->view()->SetCommandFilter([this](int command) { return CanHandle(command); });
  child->show();
  child->FitToImage();
  mdi_->setActiveSubWindow(child);
  OnSubWindowActivated(child);
}

QAction* MainWindow::NewCommandAction(const QString& text, int command, QObject* parent) {
  auto* action = new QAction(text, parent);
  action->setData(command);
  action->setStatusTip(Tr(CommandPrompt(command).c_str()));
  connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
  actions_.emplace(command, action);
  return action;
}

QMenu* MainWindow::BuildMenu(const MenuItem& popup, QWidget* parent) {
  auto* menu = new QMenu(Tr(popup.text.c_str()), parent);
  for (const MenuItem& item : popup.items) {
    switch (item.kind) {
      case MenuItem::kSeparator:
        menu->addSeparator();
        break;
      case MenuItem::kPopup:
        menu->addMenu(BuildMenu(item, menu));
        break;
      case MenuItem::kCommand: {
        if (item.command == kCmdFileMru1) {
          // The placeholder of the recent-file list: greyed while the list is empty.
          QAction* placeholder = menu->addAction(Tr(item.text.c_str()));
          placeholder->setEnabled(false);
          recent_placeholders_.emplace_back(menu, placeholder);
          break;
        }
        QAction* action = NewCommandAction(Tr(item.text.c_str()), item.command, menu);
        if (item.fixed_check) {
          action->setCheckable(true);
          action->setChecked(true);
          connect(action, &QAction::toggled, action, [action] { action->setChecked(true); });
        }
        if (item.command == kCmdViewToolbar || item.command == kCmdViewStatusBar)
          action->setCheckable(true);
        menu->addAction(action);
        break;
      }
    }
  }
  if (popup.text == "&Window")
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { FillWindowList(menu); });
  connect(menu, &QMenu::aboutToShow, this, &MainWindow::UpdateCommandUI);
  return menu;
}

void MainWindow::BuildMenus() {
  for (const MenuItem& popup : MainMenu128()) menu128_.push_back(BuildMenu(popup, this));
  for (const MenuItem& popup : DocumentMenu129()) menu129_.push_back(BuildMenu(popup, this));
}

void MainWindow::SwitchMenus() {
  const bool document = ActiveChild() != nullptr;
  if (document == shows_document_menu_ && !menuBar()->actions().isEmpty()) return;
  shows_document_menu_ = document;
  menuBar()->clear();
  for (QMenu* menu : document ? menu129_ : menu128_) menuBar()->addMenu(menu);
}

void MainWindow::BuildToolBar() {
  toolbar_ = new QToolBar;
  toolbar_->setObjectName("toolbar128");
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setOrientation(Qt::Horizontal);
  auto* filter = new NoToolTipFilter(toolbar_);
  for (int command : ToolbarButtons()) {
    if (command == 0) {
      toolbar_->addSeparator();
      continue;
    }
    QString tip = Tr(CommandToolTip(command).c_str());
    QAction* action = NewCommandAction(tip.isEmpty() ? Tr(CommandPrompt(command).c_str()) : tip,
                                       command, toolbar_);
    action->setIcon(CommandIcon(command));
    action->setToolTip(tip);
    action->setProperty("noToolTip", tip.isEmpty());
    toolbar_->addAction(action);
    toolbar_actions_[command] = action;
    if (QWidget* button = toolbar_->widgetForAction(action)) button->installEventFilter(filter);
  }
  // Docked under the menu bar, where a toolbar is looked for: a floating palette was stacked
  // below the main window by window managers and covered the top left of the picture. It may
  // still be moved to another edge or floated by its handle.
  toolbar_->setWindowTitle(Tr("Toolbar"));
  toolbar_->setAllowedAreas(Qt::AllToolBarAreas);
  addToolBar(Qt::TopToolBarArea, toolbar_);
  connect(toolbar_, &QToolBar::visibilityChanged, this, &MainWindow::UpdateCommandUI);
}

void MainWindow::BuildStatusBar() {
  message_pane_ = new QLabel(Tr("Ready"));
  message_pane_->setObjectName("messagePane");
  statusBar()->addWidget(message_pane_, 1);
  zoom_pane_ = new QLabel;
  zoom_pane_->setObjectName("zoomPane");
  zoom_pane_->setFrameShape(QFrame::Panel);
  zoom_pane_->setFrameShadow(QFrame::Sunken);
  zoom_pane_->setAlignment(Qt::AlignCenter);
  zoom_pane_->setMinimumWidth(zoom_pane_->fontMetrics().horizontalAdvance("10000%") + 8);
  statusBar()->addPermanentWidget(zoom_pane_);
  for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
    auto* pane = new QLabel(indicator);
    pane->setObjectName(indicator);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setAlignment(Qt::AlignCenter);
    // The keyboard's lock states are not known portably: the panes stay greyed.
    pane->setEnabled(false);
    statusBar()->addPermanentWidget(pane);
  }
}

QAction* MainWindow::toolBarAction(int command) const {
  auto it = toolbar_actions_.find(command);
  return it == toolbar_actions_.end() ? nullptr : it->second;
}

bool MainWindow::FrameHandles(int command) const {
  switch (command) {
    case kCmdViewToolbar:
    case kCmdViewStatusBar:
      return true;
    case kCmdWindowNew:
      return ActiveChild() != nullptr;
    case kCmdWindowCascade:
    case kCmdWindowTile:
    case kCmdWindowArrange:
    case kCmdWindowCloseAll:
      return !mdi_->subWindowList().isEmpty();
    case kCmdViewQuickPanel:
      return ActiveChild() != nullptr;
    default:
      return FindFrameHandler(command) != nullptr;
  }
}

bool MainWindow::CanHandle(int command) const {
  if (CChildFrame* child = ActiveChild(); child && child->view()) {
    if (ImageView::IsViewCommand(command)) return true;
    // A window made by New holds no picture: the commands on a picture are greyed there
    // instead of doing nothing.
    if (FindDocumentHandler(command)) return child->document().HasImage();
    if (FindViewHandler(command)) return true;
    if (command == kCmdFileClose) return true;
  }
  if (app_.Handles(command)) return true;
  return FrameHandles(command);
}

void MainWindow::OnFrameCommand(int command) {
  switch (command) {
    case kCmdViewToolbar:
      toolbar_->setVisible(!toolbar_->isVisible());
      break;
    case kCmdViewStatusBar:
      statusBar()->setVisible(!statusBar()->isVisible());
      break;
    case kCmdWindowNew:
      if (CChildFrame* child = ActiveChild()) app_.OnWindowNew(child->document());
      break;
    case kCmdWindowCascade:
      mdi_->cascadeSubWindows();
      break;
    case kCmdWindowTile:
      mdi_->tileSubWindows();
      break;
    case kCmdWindowArrange:
      ArrangeIcons();
      break;
    case kCmdWindowCloseAll:
      CloseAllChildren();
      break;
    case kCmdViewQuickPanel:
      if (CChildFrame* child = ActiveChild()) ShowPanel(child->document().GetQuickMenu(), true);
      break;
    default:
      if (FrameHandler handler = FindFrameHandler(command)) (frame_.*handler)();
  }
}

void SendCommand(int command) {
  if (g_command_router) g_command_router->OnCommand(command);
}

void OpenFileInProgram(const std::string& path) {
  if (g_command_router) g_command_router->OpenFile(path);
}

void MainWindow::OpenFile(const std::string& path) {
  app_.OpenDocumentFile(QString::fromStdString(path));
}

void SendPanelCommand(int command, QWidget* panel) {
  if (!g_command_router) return;
  g_command_router->OnCommand(command);
  // Keys go back to the image the command worked on, unless the command opened a window of
  // its own that now has them.
  QWidget* active = QApplication::activeWindow();
  if (!active || active == panel || active == g_command_router)
    g_command_router->FocusActiveImage();
}

void MainWindow::OnCommand(int command) {
  if (!CanHandle(command)) return;
  // A command that changed the picture says so in the status line, which otherwise kept "Ready".
  CChildFrame* before_child = ActiveChild();
  COstrelDoc* doc = before_child ? &before_child->document() : nullptr;
  const uint64_t version = doc ? doc->Version() : 0;
  // Nothing may escape into Qt's event loop: a picture too large for the memory left ends the
  // command with a message, and Undo still holds the image as it was before the command.
  try {
    RunCommand(command);
  } catch (const std::bad_alloc&) {
    static_cast<Host&>(app_.host())
        .MessageBox("Out of memory: the command was not completed.", {}, MessageIcon::kExclamation);
  } catch (const std::exception& e) {
    static_cast<Host&>(app_.host())
        .MessageBox(std::string("The command was not completed: ") + e.what(), {},
                    MessageIcon::kExclamation);
  }
  const std::vector<COstrelDoc*> open = app_.Documents();
  if (doc && std::find(open.begin(), open.end(), doc) != open.end() && doc->Version() != version) {
    std::string name = CommandToolTip(command);
    if (name.empty()) name = CommandPrompt(command);
    if (!name.empty()) ShowPrompt(Tr(name.c_str()) + Tr(": done."));
  }
  UpdateCommandUI();
}

void MainWindow::RunCommand(int command) {
  bool done = false;
  if (CChildFrame* child = ActiveChild(); child && child->view()) {
    ImageView* view = child->view();
    if (ImageView::IsViewCommand(command)) {
      view->OnCommand(command);
      done = true;
    } else if (RouteToView(view->core(), command)) {
      done = true;
    } else if (command == kCmdFileClose) {
      app_.CloseDocument(child->document());
      done = true;
    }
  }
  if (!done) {
    if (app_.Handles(command))
      app_.OnCommand(command);
    else
      OnFrameCommand(command);
  }
}

void MainWindow::UpdateCommandUI() {
  for (auto& [command, action] : actions_) action->setEnabled(CanHandle(command));
  for (auto& [command, action] : actions_) {
    if (command == kCmdViewToolbar && action->isCheckable())
      action->setChecked(toolbar_->isVisible());
    if (command == kCmdViewStatusBar && action->isCheckable())
      action->setChecked(statusBar()->isVisible());
  }
}

void MainWindow::OnSubWindowActivated(QMdiSubWindow*) {
  SwitchMenus();
  UpdateTitle();
  SyncPanels();
  UpdateZoomPane();
  UpdateCommandUI();
}

void MainWindow::UpdateTitle() {
  CChildFrame* child = ActiveChild();
  setWindowTitle(child ? "Lorvessan - " + child->windowTitle() : QString("Lorvessan"));
}

void MainWindow::UpdateZoomPane() {
  if (!zoom_pane_) return;
  CChildFrame* child = ActiveChild();
  zoom_pane_->setText(child && child->view()
                          ? QString::number(std::lround(child->view()->Zoom() * 100)) + "%"
                          : QString());
}

void MainWindow::ShowPanel(Dialog* panel, bool bring_back) {
  if (!panel) return;
  DialogWidget* widget = app_.host().ModelessWidget(*panel);
  if (!widget) return;
  if (bring_back) widget->setProperty(kPanelDismissed, false);
  if (widget->property(kPanelDismissed).toBool()) return;
  if (!widget->isVisible()) widget->show();
  KeepOnScreen(widget);
  if (bring_back) widget->raise();
}

void MainWindow::SyncPanels() {
  // Every image has its own two panels, all at the same place: only the active image's show.
  // The others are hidden, not destroyed, and come back when their image is active again.
  CChildFrame* child = ActiveChild();
  COstrelDoc* active = child ? &child->document() : nullptr;
  for (COstrelDoc* doc : app_.Documents()) {
    for (Dialog* panel :
         {static_cast<Dialog*>(doc->GetInfoPanel()), static_cast<Dialog*>(doc->GetQuickMenu())}) {
      if (doc == active) {
        ShowPanel(panel, false);
      } else if (DialogWidget* widget = panel ? app_.host().ModelessWidget(*panel) : nullptr) {
        widget->hide();
      }
    }
  }
  // Pixel Info belongs to one image window: only the active window's shows.
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    auto* frame = qobject_cast<CChildFrame*>(sub);
    if (!frame || !frame->view()) continue;
    pixelcolor& info = frame->view()->PixelInfo();
    if (frame == child) {
      if (info.m_opened) ShowPanel(&info, false);
    } else if (DialogWidget* widget = app_.host().ModelessWidget(info)) {
      widget->hide();
    }
  }
}

void MainWindow::FocusActiveImage() {
  activateWindow();
  if (CChildFrame* child = ActiveChild(); child && child->view())
    child->view()->setFocus(Qt::OtherFocusReason);
}

void KeepOnScreen(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = window->frameGeometry();
  // The frame's decoration (title bar, borders) is counted too: its corner is what moves.
  QPoint corner = frame.topLeft();
  corner.setX(std::max(area.left(), std::min(corner.x(), area.right() + 1 - frame.width())));
  corner.setY(std::max(area.top(), std::min(corner.y(), area.bottom() + 1 - frame.height())));
  if (corner != frame.topLeft()) window->move(window->pos() + (corner - frame.topLeft()));
}

void MainWindow::RebuildRecentFiles() {
  for (QAction* entry : recent_entries_) {
    for (auto it = actions_.begin(); it != actions_.end();)
      it = it->second == entry ? actions_.erase(it) : ++it;
    delete entry;
  }
  recent_entries_.clear();
  const QStringList files = app_.RecentFiles();
  for (auto& [menu, placeholder] : recent_placeholders_) {
    placeholder->setVisible(files.isEmpty());
    for (int i = 0; i < files.size(); ++i) {
      QAction* entry =
          NewCommandAction(QString("&%1 %2").arg(i + 1).arg(files[i]), kCmdFileMru1 + i, menu);
      menu->insertAction(placeholder, entry);
      recent_entries_.push_back(entry);
    }
  }
  UpdateCommandUI();
}

void MainWindow::FillWindowList(QMenu* menu) {
  for (QAction* action : window_list_) delete action;
  window_list_.clear();
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
  if (windows.isEmpty()) return;
  window_list_.push_back(menu->addSeparator());
  for (int i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* window = windows[i];
    QAction* entry = menu->addAction(QString("&%1 %2").arg(i + 1).arg(window->windowTitle()));
    entry->setCheckable(true);
    entry->setChecked(window == mdi_->currentSubWindow());
    entry->setStatusTip(Tr("Activate this window"));
    connect(entry, &QAction::triggered, this, [this, window] { mdi_->setActiveSubWindow(window); });
    window_list_.push_back(entry);
  }
}

void MainWindow::ArrangeIcons() {
  // Minimised windows in a row along the bottom edge of the client area.
  int x = 0;
  const int bottom = mdi_->viewport()->height();
  for (QMdiSubWindow* window : mdi_->subWindowList()) {
    if (!window->isMinimized()) continue;
    window->move(x, bottom - window->height());
    x += window->width();
  }
}

void MainWindow::ShowPrompt(const QString& tip) {
  message_pane_->setText(tip.isEmpty() ? Tr("Ready") : tip);
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    ShowPrompt(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

bool MainWindow::CloseAllChildren() {
  // One at a time, so that Cancel on one picture stops the rest from closing.
  for (QMdiSubWindow* sub : mdi_->subWindowList())
    if (!sub->close()) return false;
  return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Each changed picture asks before its window goes; Cancel keeps the program running.
  if (!CloseAllChildren()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  // Each dropped file opens in its own window, exactly as File > Open would open it.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) app_.OpenDocumentFile(url.toLocalFile());
  event->acceptProposedAction();
}

}  // namespace lorvessan
