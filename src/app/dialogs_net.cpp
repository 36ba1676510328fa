// The network windows: "Open URL" and "FTP access" (modeless, a new one at every use, each with
// its own model) and the handler of the About box's "Send". Controls are named by their control
// numbers. Transfers run inside the button handler; meanwhile the windows are repainted (paint
// and timer events only, no input), so nothing can close a window under its running handler.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/dialog_controls.h"
#include "app/dialog_registry.h"
#include "app/main_window.h"
#include "net/ftpaccess.h"
#include "net/urldialog.h"
#include "ui/aboutdlg.h"
#include "ui/command_ids.h"

namespace lorvessan {

namespace {

// Called from inside a transfer; repaints at most every 50 ms.
std::function<bool()> RepaintDuringTransfer() {
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  return [timer] {
    if (timer->elapsed() >= 50) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      timer->restart();
    }
    return true;
  };
}

class UrlWidget : public DialogWidget {
 public:
  UrlWidget(urldialog& m, QWidget* parent) : DialogWidget(m, parent), model_(m) {
    m.m_idleHook = RepaintDuringTransfer();
    m.m_openCommand = [] { SendCommand(kCmdFileOpen); };
    rate_text_ = urldialog::FormatRate(m.m_rate);

    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Downlad File");
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel("Enter file URL:"), 0, 0, 1, 3);
    auto* address = Named(new QLineEdit, urldialog::kIdcAddress);
    address->setMinimumWidth(DialogUnitsToPixels(220, 0).x());
    grid->addWidget(address, 1, 0, 1, 3);
    grid->addWidget(new QLabel("Press \"Download\" and wait"), 2, 0, 1, 3);
    QPushButton* download = HandlerButton("Download", [this] {
      model_.OnDownload();
      rate_text_ = urldialog::FormatRate(model_.m_rate);
    });
    Named(download, urldialog::kIdcDownload);
    grid->addWidget(download, 3, 0);
    auto* rate_label = new QLabel("Download rate:");
    grid->addWidget(rate_label, 3, 1, Qt::AlignRight);
    auto* rate_row = new QHBoxLayout;
    auto* rate = Named(new QLineEdit, urldialog::kIdcRate);
    rate->setReadOnly(true);
    rate->setAlignment(Qt::AlignRight);
    rate_row->addWidget(rate);
    rate_row->addWidget(new QLabel("KB/sec"));
    grid->addLayout(rate_row, 3, 2);
    auto* note = Named(new QLineEdit, urldialog::kIdcNote);
    note->setReadOnly(true);
    grid->addWidget(note, 4, 0);
    layout->addWidget(group);

    layout->addWidget(new QLabel("Status:"));
    auto* status = Named(new QPlainTextEdit, urldialog::kIdcStatus);
    status->setReadOnly(true);
    status->setMaximumHeight(DialogUnitsToPixels(0, 40).y());
    layout->addWidget(status);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Named(HandlerButton("Save", [this] { model_.OnSave(host()); }),
                             urldialog::kIdcSave));
    buttons->addWidget(Named(HandlerButton("Open", [this] { model_.OnOpen(); }),
                             urldialog::kIdcOpen));
    layout->addLayout(buttons);

    Bind(address, m.m_address);
    Bind(status, m.m_status);
    Bind(note, m.m_note);
    Bind(rate, rate_text_);
  }

 private:
  urldialog& model_;
  std::string rate_text_;  // the rate as shown; the window never edits it
};
LORVESSAN_REGISTER_DIALOG(urldialog::kId, urldialog, UrlWidget);

class FtpWidget : public DialogWidget {
 public:
  FtpWidget(ftpaccess& m, QWidget* parent) : DialogWidget(m, parent), model_(m) {
    m.m_idleHook = RepaintDuringTransfer();

    auto* layout = new QVBoxLayout(this);
    auto* connection = new QGroupBox("Server Connection");
    auto* grid = new QGridLayout(connection);
    grid->addWidget(new QLabel("FTP address:"), 0, 0);
    auto* server = Named(new QLineEdit, ftpaccess::kIdcServer);
    server->setAlignment(Qt::AlignCenter);
    grid->addWidget(server, 0, 1);
    auto* user_info = new QGroupBox("User Info");
    auto* user_grid = new QGridLayout(user_info);
    user_grid->addWidget(new QLabel("User Name:"), 0, 0);
    auto* user = Named(new QLineEdit, ftpaccess::kIdcUser);
    user_grid->addWidget(user, 0, 1);
    user_grid->addWidget(new QLabel("Password:"), 1, 0);
    auto* password = Named(new QLineEdit, ftpaccess::kIdcPassword);
    password->setEchoMode(QLineEdit::Password);
    user_grid->addWidget(password, 1, 1);
    grid->addWidget(user_info, 1, 0, 1, 2);
    layout->addWidget(connection);

    layout->addWidget(new QLabel("Select files to upload:"));
    list_ = Named(new QListWidget, ftpaccess::kIdcFileList);
    list_->setMinimumWidth(DialogUnitsToPixels(220, 0).x());
    layout->addWidget(list_);

    auto* file_buttons = new QHBoxLayout;
    file_buttons->addWidget(Named(HandlerButton("Select", [this] {
                                    model_.OnSelect(host());
                                    ShowList();
                                  }),
                                  ftpaccess::kIdcSelect));
    file_buttons->addWidget(Named(HandlerButton("Delete", [this] {
                                    model_.OnDelete();
                                    ShowList();
                                  }),
                                  ftpaccess::kIdcDelete));
    file_buttons->addStretch(1);
    layout->addLayout(file_buttons);

    layout->addWidget(new QLabel("Press upload and wait.."));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Named(HandlerButton("Upload", [this] { model_.OnUpload(host()); }),
                            ftpaccess::kIdcUpload));
    auto* status = Named(new QLineEdit, ftpaccess::kIdcStatus);
    status->setReadOnly(true);
    status->setAlignment(Qt::AlignRight);
    bottom->addWidget(status, 1);
    QPushButton* close = Named(new QPushButton("Close", this), kIdCancel);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, [this] { done(kIdCancel); });
    bottom->addWidget(close);
    layout->addLayout(bottom);

    Bind(server, m.m_server);
    Bind(password, m.m_password);
    Bind(user, m.m_user);
    Bind(status, m.m_status);
    ShowList();
  }

 private:
  // The list box changes only through the buttons, so it is refreshed after each of them.
  void ShowList() {
    list_->clear();
    for (const std::string& path : model_.m_fileList) list_->addItem(BytesToQString(path));
  }

  ftpaccess& model_;
  QListWidget* list_ = nullptr;
};
LORVESSAN_REGISTER_DIALOG(ftpaccess::kId, ftpaccess, FtpWidget);

void SendFeedbackButton(Dialog& model, Host& host) {
  if (auto* about = dynamic_cast<CAboutDlg*>(&model)) about->OnSend(host, RepaintDuringTransfer());
}
LORVESSAN_REGISTER_BUTTON(CAboutDlg::kId, CAboutDlg::kIdcSend, SendFeedbackButton);

}  // namespace

}  // namespace lorvessan
