// The modal page viewer behind IHost::ShowHTMLDialog: a dialog that shows one local HTML page
// with its images and returns when the user closes it.
//
// Only local pages are shown: a file path (with '/' or '\' separators) or a file: URL. A web
// address (http, https, ftp) is not fetched; the viewer then shows a short page that names the
// address. Links inside a page are followed only to other local files; nothing runs scripts or
// loads anything from the network.
#pragma once

#include <QDialog>
#include <QUrl>
#include <string>

class QTextBrowser;

namespace zen {

class TPageViewer : public QDialog {
 public:
  explicit TPageViewer(QWidget* parent = nullptr);

  // Loads the page named by address. Returns false for an empty or malformed address (the
  // viewer then shows nothing of it).
  bool Open(const std::string& address);

  QTextBrowser* Browser() const { return browser_; }

  // The local file an address names, or an empty URL for a web address or a malformed one.
  static QUrl LocalUrl(const std::string& address);
  static bool IsWebAddress(const std::string& address);

 private:
  void ShowNotice(const QString& heading, const QString& detail);
  QTextBrowser* browser_;
};

}  // namespace zen
