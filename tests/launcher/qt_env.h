// A QApplication for the launcher's tests (offscreen unless a display is asked for), and small
// helpers to drive widgets and read their pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;

namespace zen::test {

// Key press and release sent to the widget that has the focus inside w (or w itself).
void PressKey(QWidget* w, Qt::Key key);
// Mouse events at a position in w's coordinates.
void MouseMove(QWidget* w, QPoint pos);
void MousePress(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void MouseRelease(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void MouseEnter(QWidget* w);
void MouseLeave(QWidget* w);
// Lets Qt deliver what is queued (paint requests, deferred calls).
void Pump();

}  // namespace zen::test
