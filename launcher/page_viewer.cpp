/*
 * Turns an address into a local file URL and shows it in a text browser, or shows a short notice
 * in its place. Open sorts the address first: an empty or malformed one gives false, a web address
 * or a missing file gives the notice and true, and any other becomes the browser's source. Later
 * clicks do not pass through Open; the anchorClicked handler loads their targets itself, and each
 * change of source refreshes the window title.
 */
#include "launcher/page_viewer.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "formats/ascii.h"

namespace zen {

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return StartsWithIgnoreAsciiCase(text, prefix);
}

}  // namespace

TPageViewer::TPageViewer(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  resize(640, 480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  // Links are checked here rather than followed by the browser, so that a page cannot make the
  // viewer leave the local file system.
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
    // A relative link is resolved against the page on view, so "#part" on a local page is already
    // a file URL and takes the first branch. The second branch serves content without a local
    // source.
    const QUrl target = browser_->source().resolved(link);
    if (target.isLocalFile()) {
      browser_->setSource(target);
    } else if (link.toString().startsWith(QLatin1Char('#'))) {
      browser_->scrollToAnchor(link.fragment());
    }
  });
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? browser_->source().toLocalFile() : title);
  });
}

bool TPageViewer::IsWebAddress(const std::string& address) {
  return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://") ||
         StartsWithNoCase(address, "ftp://");
}

QUrl TPageViewer::LocalUrl(const std::string& address) {
  if (address.empty() || IsWebAddress(address)) return {};
  QString text = QString::fromLocal8Bit(address.data(), qsizetype(address.size()));
  if (StartsWithNoCase(address, "file:")) {
    QUrl url(text);
    return url.isValid() && url.isLocalFile() ? url : QUrl();
  }
  // Engine paths keep the backslashes of the control file.
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // A relative path is taken from the current directory: "docs\index.htm" becomes "docs/index.htm"
  // and then an absolute path.
  return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
}

void TPageViewer::ShowNotice(const QString& heading, const QString& detail) {
  browser_->clear();
  browser_->setHtml(QStringLiteral("<html><body><h3>%1</h3><p>%2</p></body></html>")
                        .arg(heading.toHtmlEscaped(), detail.toHtmlEscaped()));
  setWindowTitle(heading);
}

bool TPageViewer::Open(const std::string& address) {
  if (address.empty()) return false;
  const QString shown = QString::fromLocal8Bit(address.data(), qsizetype(address.size()));
  // Tested before LocalUrl, which gives an empty URL for a web address too and would make Open
  // return false here.
  if (IsWebAddress(address)) {
    ShowNotice(QStringLiteral("Web page"),
               QStringLiteral("This viewer shows local pages only: ") + shown);
    return true;
  }
  const QUrl url = LocalUrl(address);
  if (!url.isValid()) return false;
  if (!QFileInfo(url.toLocalFile()).isFile()) {
    ShowNotice(QStringLiteral("The page cannot be found"), shown);
    return true;
  }
  browser_->setSearchPaths({QFileInfo(url.toLocalFile()).absolutePath()});
  browser_->setSource(url, QTextDocument::HtmlResource);
  return true;
}

}  // namespace zen
