/*
 * Builds a modal box from a text, an optional icon and a set of buttons, and closes it with an mr
 * result. The public form with a message type and Plain both lead to one constructor, which also
 * settles the default button and the answer for Esc. Clicks, the Y, N and Esc keys and reject all
 * end in done, but reject gives mrCancel while Esc gives the result stored in cancelResult_.
 */
#include "launcher/message_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace zen {

QString TMessageDialog::TitleFor(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return QStringLiteral("Warning");
    case mtError:
      return QStringLiteral("Error");
    case mtInformation:
      return QStringLiteral("Information");
    case mtConfirmation:
      return QStringLiteral("Confirm");
    case mtCustom:
      break;
  }
  // Reached for mtCustom, which has no title of its own.
  return QApplication::applicationDisplayName();
}

TMessageDialog::TMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                               QWidget* parent)
    : TMessageDialog(text, TitleFor(type), true, type, buttons, parent) {}

TMessageDialog* TMessageDialog::Plain(const std::string& text, const std::string& title,
                                      QWidget* parent) {
  // A parent deletes the box along with itself; without one, that is left to the caller.
  auto* box =
      new TMessageDialog(text, QString::fromStdString(title), false, mtCustom, mbOK, parent);
  return box;
}

TMessageDialog::TMessageDialog(const std::string& text, const QString& title, bool withIcon,
                               TMsgDlgType type, TMsgDlgButtons buttons, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  setModal(true);
  // No help button, no resize grip: a fixed box like the platform's message dialog.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  auto* top = new QHBoxLayout;
  if (withIcon) {
    // Stays in force for mtInformation and mtCustom, which none of the tests below change.
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    if (type == mtConfirmation) icon = QStyle::SP_MessageBoxQuestion;
    if (type == mtWarning) icon = QStyle::SP_MessageBoxWarning;
    if (type == mtError) icon = QStyle::SP_MessageBoxCritical;
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(style()->standardIcon(icon).pixmap(32, 32));
    iconLabel->setAlignment(Qt::AlignTop);
    top->addWidget(iconLabel);
  }
  auto* textLabel = new QLabel(QString::fromLocal8Bit(text.data(), qsizetype(text.size())), this);
  textLabel->setObjectName(QStringLiteral("text"));
  textLabel->setTextFormat(Qt::PlainText);  // texts come from control files: never markup
  textLabel->setWordWrap(false);
  top->addWidget(textLabel, 1);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto addButton = [&](const QString& caption, int result) {
    auto* button = new QPushButton(caption, this);
    button->setMinimumWidth(75);
    // result is captured by value, since the click comes long after addButton has returned.
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    row->addWidget(button);
    return button;
  };
  // Members for buttons not asked for are not assigned here; Button and the key handling rely on
  // those being null.
  if (buttons & mbYes) yes_ = addButton(QStringLiteral("&Yes"), mrYes);
  if (buttons & mbNo) no_ = addButton(QStringLiteral("&No"), mrNo);
  if (buttons & mbOK) ok_ = addButton(QStringLiteral("OK"), mrOk);
  row->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addSpacing(8);
  layout->addLayout(row);
  // Ties the box to the layout's size hint, so with wrapping off it grows to the longest line of
  // the text.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // OK goes before Yes; a box with No alone gets no default button.
  QPushButton* defaultButton = ok_ ? ok_ : yes_;
  if (defaultButton) {
    defaultButton->setDefault(true);
    defaultButton->setFocus();
    defaultResult_ = ok_ ? mrOk : mrYes;
  }
  // Yes with No gives mrNo, OK alone gives mrOk, and Yes alone gives mrNone, which leaves Esc
  // without effect.
  cancelResult_ = no_ ? mrNo : (ok_ ? mrOk : mrNone);
}

// Returns null for a button the box does not have and for other results, so callers must check.
QPushButton* TMessageDialog::Button(int result) const {
  switch (result) {
    case mrYes:
      return yes_;
    case mrNo:
      return no_;
    case mrOk:
      return ok_;
    default:
      return nullptr;
  }
}

// QDialog calls this when the window is closed from its title bar, so that yields mrCancel even
// though no button carries it.
void TMessageDialog::reject() {
  done(mrCancel);
}

void TMessageDialog::keyPressEvent(QKeyEvent* event) {
  // Keypad and Alt are masked out, so Alt+Y answers like Y; with Ctrl or Shift held, the key goes
  // to QDialog instead.
  const bool plainKey = (event->modifiers() & ~(Qt::KeypadModifier | Qt::AltModifier)) == 0;
  if (plainKey) {
    switch (event->key()) {
      case Qt::Key_Escape:
        // QDialog would call reject(), which is the close result; Esc is the cancel button.
        if (cancelResult_ != mrNone) done(cancelResult_);
        // Accepted even when nothing was done, and returned from here, so that QDialog does not
        // close the box.
        event->accept();
        return;
      case Qt::Key_Y:
        // Without a Yes button the key is passed on to QDialog like one not handled here; N does
        // the same without No.
        if (yes_) {
          done(mrYes);
          event->accept();
          return;
        }
        break;
      case Qt::Key_N:
        if (no_) {
          done(mrNo);
          event->accept();
          return;
        }
        break;
      default:
        break;
    }
  }
  // Enter and Return: QDialog presses the focused or default button.
  QDialog::keyPressEvent(event);
}

}  // namespace zen
