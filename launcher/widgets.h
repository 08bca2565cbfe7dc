// The small widgets the splash window is made of. None has a window of its own or a background
// of its own beyond what it draws: they stand on the background picture, drawn in creation
// order (later ones on top; a mouse press goes to the top-most one).
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

#include "launcher/common/splash_model.h"

namespace zen {

QColor ToQColor(TRgb color);

// A picture sized to its image. Mouse events follow the platform's picture control: a left
// press captures the mouse, so its release is reported wherever the pointer is, and a click
// (left press and release over the picture) runs OnClick before OnMouseUp. A release of another
// button is reported only when it happens over the picture, and never clicks.
class TPicture : public QWidget {
 public:
  explicit TPicture(QWidget* parent);
  void SetPicture(const QImage& image);  // the widget takes the image's size
  const QImage& Picture() const { return picture_; }

  std::function<void()> OnClick;
  std::function<void(Qt::MouseButton)> OnMouseDown;
  std::function<void(Qt::MouseButton)> OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
  TPicturePointer pointer_;
};

// A label with a transparent background: one line, centred horizontally at the top, cut at the
// widget's edges.
class TTransparentLabel : public QWidget {
 public:
  explicit TTransparentLabel(QWidget* parent);
  void SetText(const QString& text);
  QString Text() const { return text_; }
  void SetColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
};

// A flat text button: no background, a one-pixel bevel and the caption, drawn and driven by the
// rules of TFlatButtonPointer and LookOf (splash_model.h). OnClick runs when the left button,
// pressed on the button, is released over it.
class TFlatButton : public QWidget {
 public:
  using TState = TFlatButtonState;
  using enum TFlatButtonState;

  explicit TFlatButton(QWidget* parent);
  void SetCaption(const QString& caption);
  QString Caption() const { return caption_; }
  TState State() const { return pointer_.State(); }

  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Changed(bool changed);
  QString caption_;
  TFlatButtonPointer pointer_;
};

// A horizontal bar gauge with a single border: the area in BackColor, filled from the left in
// ForeColor to a length proportional to Progress between MinValue and MaxValue (TGaugeValues).
class TGauge : public QWidget {
 public:
  explicit TGauge(QWidget* parent);
  int MinValue() const { return values_.MinValue(); }
  int MaxValue() const { return values_.MaxValue(); }
  int Progress() const { return values_.Progress(); }
  // A maximum below the minimum is taken as the minimum (the bar then stays empty).
  void SetMaxValue(int value);
  void SetProgress(int value);
  // Width in pixels of the filled part.
  int FilledWidth() const { return values_.FilledWidth(width()); }

  QColor BackColor{0, 0, 0};
  QColor ForeColor{255, 248, 179};
  QColor BorderColor{0, 0, 0};

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TGaugeValues values_;
};

}  // namespace zen
