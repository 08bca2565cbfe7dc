/*
 * Creates the QApplication that widget tests need and feeds widgets synthetic input. The mouse
 * helpers funnel into one sender, and every helper delivers its events synchronously through
 * sendEvent, so handlers have run by the time it returns. Work those handlers queue, such as
 * repaints, waits for Pump.
 */
#include "tests/launcher/qt_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>

namespace zen::test {

namespace {

// One QApplication for the whole test program; created before the first test.
class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The zero keeps a platform already set in the environment; this must precede the QApplication
    // constructor, which picks the platform plugin.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Static because QApplication holds on to argc and argv for its whole lifetime.
    static int argc = 1;
    static char name[] = "launcher_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Zentrel"));
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

// Registered during static initialization, before the tests run; googletest owns the environment
// and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons held) {
  QMouseEvent event(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

}  // namespace

void PressKey(QWidget* w, Qt::Key key) {
  // Chosen once, so the release reaches the same widget even if the press moves the focus.
  QWidget* target = w->focusWidget() ? w->focusWidget() : w;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

void MouseMove(QWidget* w, QPoint pos) {
  SendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, QApplication::mouseButtons());
}
void MousePress(QWidget* w, QPoint pos, Qt::MouseButton button) {
  SendMouse(w, QEvent::MouseButtonPress, pos, button, button);
}
void MouseRelease(QWidget* w, QPoint pos, Qt::MouseButton button) {
  // No buttons are held here, since Qt's held state on a release excludes the released button,
  // while a press includes it.
  SendMouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}
void MouseEnter(QWidget* w) {
  QEnterEvent event(QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)), w->mapToGlobal(QPointF(1, 1)));
  QApplication::sendEvent(w, &event);
}
void MouseLeave(QWidget* w) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(w, &event);
}

void Pump() {
  // Repeated so that events posted by handlers in one pass get another chance to be delivered.
  for (int i = 0; i < 3; ++i) QApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace zen::test
