/*
 * Draws the splash window's parts and turns Qt mouse events into their callbacks. The picture and
 * the flat button pass mouse events to a pointer object, which keeps the press state and answers
 * whether to report, click or repaint; the gauge leaves its arithmetic to a values object in the
 * same way. Setters store the new value and ask for a repaint with update(), so nothing is drawn
 * until Qt next handles events.
 */
#include "launcher/widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace zen {

QColor ToQColor(TRgb color) {
  return QColor(color.R, color.G, color.B);
}

// ---- TPicture

TPicture::TPicture(QWidget* parent) : QWidget(parent) {}

void TPicture::SetPicture(const QImage& image) {
  picture_ = image;
  resize(image.size());
  update();
}

void TPicture::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

void TPicture::mousePressEvent(QMouseEvent* event) {
  pointer_.Press(event->button() == Qt::LeftButton);
  if (OnMouseDown) OnMouseDown(event->button());
}

void TPicture::mouseReleaseEvent(QMouseEvent* event) {
  // Qt grabs the mouse for every button; the rules say which releases count.
  const TPicturePointer::TRelease release = pointer_.Release(
      event->button() == Qt::LeftButton, rect().contains(event->position().toPoint()));
  // The command runs while the pressed picture is still shown, then the release restores it.
  if (release.Click && OnClick) OnClick();
  if (release.Report && OnMouseUp) OnMouseUp(event->button());
}

// ---- TTransparentLabel

TTransparentLabel::TTransparentLabel(QWidget* parent) : QWidget(parent) {}

void TTransparentLabel::SetText(const QString& text) {
  // Progress reports can set the same file name many times over; an equal text costs no repaint.
  if (text == text_) return;
  text_ = text;
  update();
}

void TTransparentLabel::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TTransparentLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(color_);
  painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text_);
}

// ---- TFlatButton

TFlatButton::TFlatButton(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends move events only while a button is held.
  setMouseTracking(true);
}

void TFlatButton::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TFlatButton::Changed(bool changed) {
  if (changed) update();
}

void TFlatButton::enterEvent(QEnterEvent* /*event*/) {
  Changed(pointer_.Move(true));
}

void TFlatButton::leaveEvent(QEvent* /*event*/) {
  Changed(pointer_.Leave());
}

void TFlatButton::hideEvent(QHideEvent* /*event*/) {
  // A button can be hidden under the pointer, as by its own click when the update screen opens; it
  // must not come back with the old hover or press.
  pointer_.Reset();
}

void TFlatButton::mousePressEvent(QMouseEvent* event) {
  Changed(pointer_.Press(event->button() == Qt::LeftButton,
                         rect().contains(event->position().toPoint())));
}

void TFlatButton::mouseMoveEvent(QMouseEvent* event) {
  Changed(pointer_.Move(rect().contains(event->position().toPoint())));
}

void TFlatButton::mouseReleaseEvent(QMouseEvent* event) {
  bool changed = false;
  const bool click = pointer_.Release(event->button() == Qt::LeftButton,
                                      rect().contains(event->position().toPoint()), changed);
  // State and repaint are settled before OnClick, since a click may run a whole command, with
  // message handling, before it returns.
  Changed(changed);
  if (click && OnClick) OnClick();
}

void TFlatButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const TFlatButtonLook look = LookOf(State());
  // drawLine includes both ends, so a width of 100 has its last column at 99.
  const int right = width() - 1;
  const int bottom = height() - 1;
  if (look.Bevel) {
    painter.setPen(ToQColor(look.TopLeft));
    painter.drawLine(0, 0, right, 0);
    painter.drawLine(0, 0, 0, bottom);
    painter.setPen(ToQColor(look.BottomRight));
    painter.drawLine(0, bottom, right, bottom);
    painter.drawLine(right, 0, right, bottom);
  }
  // The area leaves room for the bevel whether or not one is drawn, so the caption moves by Shift
  // only.
  const QRect area = rect().adjusted(1, 1, -1, -1).translated(look.Shift, look.Shift);
  painter.setFont(font());
  painter.setPen(ToQColor(look.Caption));
  painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

// ---- TGauge

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

void TGauge::SetMaxValue(int value) {
  if (values_.SetMaxValue(value)) update();
}

void TGauge::SetProgress(int value) {
  if (values_.SetProgress(value)) update();
}

void TGauge::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), BackColor);
  painter.setPen(BorderColor);
  // A one-pixel outline reaches one pixel beyond the rectangle's size, hence the -1: a 100-pixel
  // gauge is outlined from column 0 to 99.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const int filled = FilledWidth();
  if (filled > 0) painter.fillRect(QRect(1, 1, filled, height() - 2), ForeColor);
}

}  // namespace zen
