#include "launcher/widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace zen {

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
  if (event->button() == Qt::LeftButton) leftDown_ = true;
  if (OnMouseDown) OnMouseDown(event->button());
}

void TPicture::mouseReleaseEvent(QMouseEvent* event) {
  const bool over = rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) {
    const bool click = leftDown_ && over;
    leftDown_ = false;
    // The command runs while the pressed picture is still shown, then the release restores it.
    if (click && OnClick) OnClick();
    if (OnMouseUp) OnMouseUp(event->button());
    return;
  }
  // Qt grabs the mouse for every button; the platform only captured it for the left one.
  if (over && OnMouseUp) OnMouseUp(event->button());
}

// ---- TTransparentLabel

TTransparentLabel::TTransparentLabel(QWidget* parent) : QWidget(parent) {}

void TTransparentLabel::SetText(const QString& text) {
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
  setMouseTracking(true);
}

void TFlatButton::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

TFlatButton::TState TFlatButton::State() const {
  if (!over_) return bsNormal;
  return leftDown_ ? bsSunken : bsRaised;
}

void TFlatButton::SetOver(bool over) {
  if (over == over_) return;
  over_ = over;
  update();
}

void TFlatButton::enterEvent(QEnterEvent* /*event*/) {
  SetOver(true);
}

void TFlatButton::leaveEvent(QEvent* /*event*/) {
  // While the left button is held the widget keeps the mouse grab and mouseMoveEvent decides.
  if (!leftDown_) SetOver(false);
}

void TFlatButton::hideEvent(QHideEvent* /*event*/) {
  over_ = false;
  leftDown_ = false;
}

void TFlatButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  leftDown_ = true;
  over_ = rect().contains(event->position().toPoint());
  update();
}

void TFlatButton::mouseMoveEvent(QMouseEvent* event) {
  SetOver(rect().contains(event->position().toPoint()));
}

void TFlatButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !leftDown_) return;
  leftDown_ = false;
  over_ = rect().contains(event->position().toPoint());
  update();
  if (over_ && OnClick) OnClick();
}

void TFlatButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const TState state = State();
  const int right = width() - 1;
  const int bottom = height() - 1;
  if (state != bsNormal) {
    const QColor topLeft = state == bsRaised ? LightEdge : DarkEdge;
    const QColor bottomRight = state == bsRaised ? DarkEdge : LightEdge;
    painter.setPen(topLeft);
    painter.drawLine(0, 0, right, 0);
    painter.drawLine(0, 0, 0, bottom);
    painter.setPen(bottomRight);
    painter.drawLine(0, bottom, right, bottom);
    painter.drawLine(right, 0, right, bottom);
  }
  QRect area = rect().adjusted(1, 1, -1, -1);
  if (state == bsSunken) area.translate(1, 1);
  painter.setFont(font());
  painter.setPen(state == bsNormal ? UnselectedFontColor : FontColor);
  painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

// ---- TGauge

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

void TGauge::SetMaxValue(int value) {
  value = std::max(value, min_);
  if (value == max_) return;
  max_ = value;
  progress_ = std::min(progress_, max_);
  update();
}

void TGauge::SetProgress(int value) {
  value = std::clamp(value, min_, max_);
  if (value == progress_) return;
  progress_ = value;
  update();
}

int TGauge::FilledWidth() const {
  const int inner = std::max(0, width() - 2);
  if (max_ <= min_) return 0;
  const long long done = static_cast<long long>(progress_) - min_;
  const long long range = static_cast<long long>(max_) - min_;
  return static_cast<int>(inner * done / range);
}

void TGauge::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), BackColor);
  painter.setPen(BorderColor);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const int filled = FilledWidth();
  if (filled > 0) painter.fillRect(QRect(1, 1, filled, height() - 2), ForeColor);
}

}  // namespace zen
