// The network windows: "Open URL" and "FTP access" (modeless, a new one at every use, each with
// its own model) and the handler of the About box's "Send". Controls are named by their control
// numbers. "Open URL" downloads on a thread of its own; the FTP transfers run inside the button
// handler, and meanwhile the windows are repainted (paint and timer events only, no input), so
// nothing can close a window under its running handler.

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
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "app/dialog_controls.h"
#include "app/dialog_registry.h"
#include "app/main_window.h"
#include "net/ftpaccess.h"
#include "net/urldialog.h"
#include "net/webgrab.h"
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

// "Open URL" runs its transfer on a thread of its own, so every window stays usable; the
// Download button is its Cancel meanwhile. The thread never touches the model: it fills a job
// that the window reads on its own thread.
class UrlWidget : public DialogWidget {
 public:
  UrlWidget(urldialog& m, QWidget* parent) : DialogWidget(m, parent), model_(m) {
    m.m_openCommand = [] { SendCommand(kCmdFileOpen); };
    m.m_openFile = [](const std::string& path) { OpenFileInProgram(path); };
    rate_text_ = urldialog::FormatRate(m.m_rate);

    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(Tr("Downlad File"));
    auto* grid = new QGridLayout(group);
    auto* address_label = new QLabel(Tr("Enter file &URL:"));
    grid->addWidget(address_label, 0, 0, 1, 3);
    auto* address = Named(new QLineEdit, urldialog::kIdcAddress);
    address->setMinimumWidth(DialogUnitsToPixels(220, 0).x());
    address_label->setBuddy(address);
    grid->addWidget(address, 1, 0, 1, 3);
    grid->addWidget(new QLabel(Tr("Press \"Download\" and wait")), 2, 0, 1, 3);
    download_ = new QPushButton(Tr("Download"), this);
    download_->setAutoDefault(false);
    Named(download_, urldialog::kIdcDownload);
    connect(download_, &QPushButton::clicked, this, [this] {
      if (job_)
        job_->cancel = true;
      else
        StartDownload();
    });
    grid->addWidget(download_, 3, 0);
    auto* rate_label = new QLabel(Tr("Download rate:"));
    grid->addWidget(rate_label, 3, 1, Qt::AlignRight);
    auto* rate_row = new QHBoxLayout;
    auto* rate = Named(new QLineEdit, urldialog::kIdcRate);
    rate->setReadOnly(true);
    rate->setAlignment(Qt::AlignRight);
    rate->setAccessibleName(Tr("Download rate in bytes per second"));
    rate_label->setBuddy(rate);
    rate_row->addWidget(rate);
    rate_row->addWidget(new QLabel(Tr("bytes/sec")));
    grid->addLayout(rate_row, 3, 2);
    auto* note = Named(new QLineEdit, urldialog::kIdcNote);
    note->setReadOnly(true);
    note->setAccessibleName(Tr("Note"));
    grid->addWidget(note, 4, 0);
    layout->addWidget(group);

    auto* status_label = new QLabel(Tr("&Status:"));
    layout->addWidget(status_label);
    status_ = Named(new QPlainTextEdit, urldialog::kIdcStatus);
    status_->setReadOnly(true);
    status_->setMaximumHeight(DialogUnitsToPixels(0, 40).y());
    status_->setAccessibleName(Tr("Status"));
    status_label->setBuddy(status_);
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(
        Named(HandlerButton(Tr("Save"), [this] { model_.OnSave(host()); }), urldialog::kIdcSave));
    buttons->addWidget(
        Named(HandlerButton(Tr("Open"), [this] { model_.OnOpen(); }), urldialog::kIdcOpen));
    layout->addLayout(buttons);

    Bind(address, m.m_address);
    Bind(status_, m.m_status);
    Bind(note, m.m_note);
    Bind(rate, rate_text_);
  }

  ~UrlWidget() override {
    // A window closed during a transfer stops it; the thread is gone before the window is.
    if (job_) job_->cancel = true;
    if (thread_.joinable()) thread_.join();
  }

  /// True while a transfer runs.
  bool Downloading() const { return job_ != nullptr; }

 private:
  struct Job {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::string status;  // the latest status text of the session
    bool status_posted = false;
  };

  // The session's notifications, handed to the window's thread: the latest text is kept and
  // at most one update is waiting, so a fast transfer does not flood the window.
  class JobStatus : public StatusWindow {
   public:
    JobStatus(UrlWidget* widget, std::shared_ptr<Job> job)
        : widget_(widget), job_(std::move(job)) {}
    void SetWindowText(const std::string& text) override {
      std::lock_guard lock(job_->mutex);
      job_->status = text;
      if (job_->status_posted) return;
      job_->status_posted = true;
      QMetaObject::invokeMethod(
          widget_, [widget = widget_, job = job_] { widget->ShowLiveStatus(job); },
          Qt::QueuedConnection);
    }
    void RedrawNow() override {}

   private:
    UrlWidget* widget_;
    std::shared_ptr<Job> job_;
  };

  void StartDownload() {
    if (!FromControls()) return;
    auto job = std::make_shared<Job>();
    job_ = job;
    download_->setText(Tr("Cancel"));
    status_->setPlainText(Tr("Connecting..."));
    const std::string address = model_.m_address;
    thread_ = std::thread([this, job, address] {
      JobStatus status(this, job);
      auto transfer = std::make_shared<urldialog::Transfer>(urldialog::Fetch(
          address, [job] { return !job->cancel; }, &status));
      QMetaObject::invokeMethod(
          this, [this, job, transfer] { Finish(job, std::move(*transfer)); }, Qt::QueuedConnection);
    });
  }

  void ShowLiveStatus(const std::shared_ptr<Job>& job) {
    std::string text;
    {
      std::lock_guard lock(job->mutex);
      job->status_posted = false;
      text = job->status;
    }
    if (job == job_ && !text.empty()) status_->setPlainText(BytesToQString(text));
  }

  void Finish(const std::shared_ptr<Job>& job, urldialog::Transfer transfer) {
    if (job != job_) return;
    if (thread_.joinable()) thread_.join();
    job_.reset();
    download_->setText(Tr("Download"));
    if (Detached()) return;  // the window is closing and its model may be gone
    rate_text_ = urldialog::FormatRate(transfer.rate);
    model_.Apply(std::move(transfer));
    ToControls();
  }

  urldialog& model_;
  std::string rate_text_;  // the rate as shown; the window never edits it
  QPushButton* download_ = nullptr;
  QPlainTextEdit* status_ = nullptr;
  std::shared_ptr<Job> job_;
  std::thread thread_;
};
LORVESSAN_REGISTER_DIALOG(urldialog::kId, urldialog, UrlWidget);

class FtpWidget : public DialogWidget {
 public:
  FtpWidget(ftpaccess& m, QWidget* parent) : DialogWidget(m, parent), model_(m) {
    m.m_idleHook = RepaintDuringTransfer();

    auto* layout = new QVBoxLayout(this);
    auto* connection = new QGroupBox(Tr("Server Connection"));
    auto* grid = new QGridLayout(connection);
    grid->addWidget(new QLabel(Tr("FTP address:")), 0, 0);
    auto* server = Named(new QLineEdit, ftpaccess::kIdcServer);
    server->setAlignment(Qt::AlignCenter);
    grid->addWidget(server, 0, 1);
    auto* user_info = new QGroupBox(Tr("User Info"));
    auto* user_grid = new QGridLayout(user_info);
    user_grid->addWidget(new QLabel(Tr("User Name:")), 0, 0);
    auto* user = Named(new QLineEdit, ftpaccess::kIdcUser);
    user_grid->addWidget(user, 0, 1);
    user_grid->addWidget(new QLabel(Tr("Password:")), 1, 0);
    auto* password = Named(new QLineEdit, ftpaccess::kIdcPassword);
    password->setEchoMode(QLineEdit::Password);
    user_grid->addWidget(password, 1, 1);
    grid->addWidget(user_info, 1, 0, 1, 2);
    layout->addWidget(connection);

    layout->addWidget(new QLabel(Tr("Select files to upload:")));
    list_ = Named(new QListWidget, ftpaccess::kIdcFileList);
    list_->setMinimumWidth(DialogUnitsToPixels(220, 0).x());
    layout->addWidget(list_);

    auto* file_buttons = new QHBoxLayout;
    file_buttons->addWidget(Named(HandlerButton(Tr("Select"),
                                                [this] {
                                                  model_.OnSelect(host());
                                                  ShowList();
                                                }),
                                  ftpaccess::kIdcSelect));
    file_buttons->addWidget(Named(HandlerButton(Tr("Delete"),
                                                [this] {
                                                  model_.OnDelete();
                                                  ShowList();
                                                }),
                                  ftpaccess::kIdcDelete));
    file_buttons->addStretch(1);
    layout->addLayout(file_buttons);

    layout->addWidget(new QLabel(Tr("Press upload and wait..")));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Named(HandlerButton(Tr("Upload"), [this] { model_.OnUpload(host()); }),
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
