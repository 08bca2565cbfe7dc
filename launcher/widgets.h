// The small widgets the splash window is made of. None has a window of its own or a background
// of its own beyond what it draws: they stand on the background picture, drawn in creation
// order (later ones on top; a mouse press goes to the top-most one).
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

namespace zen {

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
  bool leftDown_ = false;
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

// A flat text button: no background, a one-pixel bevel and the caption.
//   pointer away:                         caption UnselectedFontColor, no bevel
//   pointer over, left button not held:   caption FontColor, raised bevel (light left/top)
//   left pressed on it, pointer over it:  caption FontColor, sunken bevel (dark left/top),
//                                         caption shifted one pixel right and down
// OnClick runs when the left button, pressed on the button, is released over it.
class TFlatButton : public QWidget {
 public:
  enum TState { bsNormal, bsRaised, bsSunken };

  explicit TFlatButton(QWidget* parent);
  void SetCaption(const QString& caption);
  QString Caption() const { return caption_; }
  TState State() const;

  QColor FontColor{255, 255, 0};              // clYellow
  QColor UnselectedFontColor{255, 248, 179};  // 11794687
  QColor LightEdge{183, 91, 0};               // 0x005BB7 with InQuelmar
  QColor DarkEdge{125, 63, 0};                // 0x003F7D with InQuelmar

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
  void SetOver(bool over);
  QString caption_;
  bool over_ = false;
  bool leftDown_ = false;
};

// A horizontal bar gauge with a single border: the area in BackColor, filled from the left in
// ForeColor to a length proportional to Progress between MinValue and MaxValue; empty when
// MaxValue equals MinValue. Progress is kept within MinValue and MaxValue.
class TGauge : public QWidget {
 public:
  explicit TGauge(QWidget* parent);
  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  int Progress() const { return progress_; }
  // A maximum below the minimum is taken as the minimum (the bar then stays empty).
  void SetMaxValue(int value);
  void SetProgress(int value);
  // Width in pixels of the filled part.
  int FilledWidth() const;

  QColor BackColor{0, 0, 0};
  QColor ForeColor{255, 248, 179};
  QColor BorderColor{0, 0, 0};

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int progress_ = 0;
};

}  // namespace zen
