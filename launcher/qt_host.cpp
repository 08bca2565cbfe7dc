#include "launcher/qt_host.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QTimer>

#include "formats/error.h"
#include "launcher/message_dialog.h"
#include "launcher/page_viewer.h"

namespace zen {

TQtHost::TQtHost(std::string title) : title_(std::move(title)), context_(new QObject) {}

TQtHost::~TQtHost() = default;

void TQtHost::ProcessMessages() {
  if (std::chrono::steady_clock::now() - lastMessages_ < kMessagePace) return;
  ProcessMessagesNow();
}

void TQtHost::ProcessMessagesNow() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  lastMessages_ = std::chrono::steady_clock::now();
}

void TQtHost::Terminate() {
  terminated_ = true;
  ExitWhenIdle();
}

// QCoreApplication::exit() ends every running event loop at once, nested ones included, and
// quit() would also send close events to the windows. So the exit is queued and only made when
// no command is running; RunCommand queues it again when the outermost command returns.
void TQtHost::ExitWhenIdle() {
  QTimer::singleShot(0, context_.get(), [this] {
    if (terminated_ && commandDepth_ == 0) QCoreApplication::exit(0);
  });
}

void TQtHost::RunCommand(const std::function<void()>& command) {
  ++commandDepth_;
  try {
    command();
  } catch (const std::exception& error) {
    --commandDepth_;
    ShowException(error);
    if (commandDepth_ == 0 && terminated_) ExitWhenIdle();
    return;
  }
  --commandDepth_;
  if (commandDepth_ == 0 && terminated_) ExitWhenIdle();
}

int TQtHost::RunMainLoop() {
  // An end requested before the loop runs would otherwise be lost.
  if (terminated_) ExitWhenIdle();
  QApplication::exec();
  return 0;
}

int TQtHost::ExecModal(QDialog& dialog) {
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dynamic_cast<TMessageDialog*>(&dialog) != nullptr) dialog.adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
  }
  if (OnModalShown) {
    auto hook = OnModalShown;
    QTimer::singleShot(0, &dialog, [hook, &dialog] { hook(dialog); });
  }
  return dialog.exec();
}

int TQtHost::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        int /*helpContext*/) {
  if (terminated_) return mrCancel;
  TMessageDialog box(text, type, buttons);
  return ExecModal(box);
}

void TQtHost::ShowMessage(const std::string& text) {
  if (terminated_) return;
  std::unique_ptr<TMessageDialog> box(TMessageDialog::Plain(text, title_));
  ExecModal(*box);
}

void TQtHost::ShowException(const std::exception& error) {
  if (terminated_) return;
  std::unique_ptr<TMessageDialog> box(TMessageDialog::Plain(error.what(), title_));
  box->setObjectName(QStringLiteral("exception"));
  ExecModal(*box);
}

bool TQtHost::ShowHTMLDialog(const std::string& url) {
  // Like the message boxes, the viewer does not wait for the player once the end was requested.
  if (terminated_) return true;
  TPageViewer viewer;
  if (!viewer.Open(url)) {
    throw EPlatformError(ecHtml, "The page viewer cannot open the address \"" + url + "\".");
  }
  ExecModal(viewer);
  return true;
}

}  // namespace zen
