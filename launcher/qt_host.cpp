#include "launcher/qt_host.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QTimer>

#include "formats/error.h"
#include "launcher/message_dialog.h"
#include "launcher/page_viewer.h"

namespace zen {

TQtHost::TQtHost(std::string title) : TWindowHost(std::move(title)), context_(new QObject) {}

TQtHost::~TQtHost() = default;

void TQtHost::ProcessMessagesNow() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  MessagesProcessed();
}

// QCoreApplication::exit() ends every running event loop at once, nested ones included, and
// quit() would also send close events to the windows. So the exit is queued and only made when
// no command is running; RunCommand queues it again when the outermost command returns.
void TQtHost::EndWhenIdle() {
  QTimer::singleShot(0, context_.get(), [this] {
    if (Terminated() && !InCommand()) QCoreApplication::exit(0);
  });
}

int TQtHost::RunMainLoop() {
  // An end requested before the loop runs would otherwise be lost.
  if (Terminated()) EndWhenIdle();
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

int TQtHost::ShowBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  TMessageDialog box(text, type, buttons);
  return ExecModal(box);
}

void TQtHost::ShowPlainBox(const std::string& text, bool isError) {
  std::unique_ptr<TMessageDialog> box(TMessageDialog::Plain(text, Title()));
  if (isError) box->setObjectName(QStringLiteral("exception"));
  ExecModal(*box);
}

bool TQtHost::ShowPage(const std::string& url) {
  TPageViewer viewer;
  if (!viewer.Open(url)) {
    throw EPlatformError(ecHtml, "The page viewer cannot open the address \"" + url + "\".");
  }
  ExecModal(viewer);
  return true;
}

}  // namespace zen
