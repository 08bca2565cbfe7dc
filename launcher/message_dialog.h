// The launcher's modal message box: one dialog of our own for the engine's boxes (notice,
// information question, confirmation) and the launcher's plain messages.
//
// Contract (the results the engine tests for):
// - Buttons are shown in the order Yes, No, OK, one for each member of the set.
// - Enter presses the default button: OK when OK is in the set, otherwise Yes.
// - Esc presses the cancel button: No when No is in the set, otherwise OK; with neither, Esc
//   does nothing.
// - The window's close button (or any close request) ends the box with mrCancel.
// - The letters Y and N press Yes and No when those buttons are shown.
// Qt's QMessageBox cannot be used: it gives the same result for Esc and for closing.
#pragma once

#include <QDialog>
#include <string>

#include "netupdate/host.h"

class QPushButton;

namespace zen {

class TMessageDialog : public QDialog {
 public:
  // A box with a title of its dialog type ("Information", "Confirm", ...).
  TMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 QWidget* parent = nullptr);

  // A plain box (no icon, only OK) captioned with the given title: Enter and Esc both press OK.
  static TMessageDialog* Plain(const std::string& text, const std::string& title,
                               QWidget* parent = nullptr);

  // The title that a dialog type gives its box.
  static QString TitleFor(TMsgDlgType type);

  // The result Enter and Esc give; mrNone when the key does nothing.
  int DefaultResult() const { return defaultResult_; }
  int CancelResult() const { return cancelResult_; }
  // The button that gives a result (mrYes, mrNo, mrOk), or nullptr when it is not shown.
  QPushButton* Button(int result) const;

  void reject() override;  // a close request: mrCancel

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TMessageDialog(const std::string& text, const QString& title, bool withIcon, TMsgDlgType type,
                 TMsgDlgButtons buttons, QWidget* parent);

  int defaultResult_ = mrNone;
  int cancelResult_ = mrNone;
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace zen
