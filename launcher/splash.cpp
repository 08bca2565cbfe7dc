/*
 * Builds the window from the layout table, connects its parts to commands and shows the progress
 * of an update. MakePart creates the widgets, the constructor wires clicks and engine events, and
 * FormCreate then fills in captions, addresses and keys from the data file. A click goes through
 * the host's RunCommand to RunSplashCommand, which works on this window; a running update calls
 * back into it through the NetUpdate1 handlers. While DoUpdate lasts, the window repaints only
 * when messages are handled, so the progress handler has to keep asking the host for that.
 */
#include "launcher/splash.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <sstream>

#include "launcher/common/commands.h"
#include "launcher/fonts.h"
#include "launcher/pictures.h"
#include "launcher/qt_host.h"
#include "launcher/widgets.h"

namespace zen {

namespace {

QString FromAnsi(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

TPictureId PictureIdOf(TSplashPicture picture) {
  switch (picture) {
    case spUpdatePanel:
      return piUpdatePanel;
    case spExitUp:
      return piExitUp;
    case spExitDown:
      return piExitDown;
    case spHelpUp:
      return piHelpUp;
    case spHelpDown:
      return piHelpDown;
    default:
      return piBackground;
  }
}

// The widget of one component of the layout, placed and named.
QWidget* MakePart(QWidget* parent, const TSplashPartLayout& part) {
  // A new kind must get its own case here: the lines after the switch use the widget that the case
  // has made.
  QWidget* widget = nullptr;
  switch (part.Kind) {
    case skPicture: {
      auto* picture = new TPicture(parent);
      picture->SetPicture(LoadPicture(PictureIdOf(part.Picture)));  // sized to its picture
      widget = picture;
      break;
    }
    case skGauge: {
      auto* gauge = new TGauge(parent);
      gauge->BackColor = ToQColor(kGaugeBackColor);
      gauge->ForeColor = ToQColor(part.Color);
      widget = gauge;
      break;
    }
    case skFlatButton: {
      auto* button = new TFlatButton(parent);
      button->SetCaption(QString::fromLatin1(part.Text));
      widget = button;
      break;
    }
    case skLabel: {
      auto* label = new TTransparentLabel(parent);
      label->SetColor(ToQColor(part.Color));
      label->SetText(QString::fromLatin1(part.Text));
      widget = label;
      break;
    }
  }
  widget->setObjectName(QString::fromLatin1(part.Name));
  if (part.Font != sfNone)
    widget->setFont(LauncherFont(FontPixels(part.Font), part.Font == sfBold));
  // SetPicture has already given the widget the image's size; the layout's Width and Height are
  // used for the other kinds only.
  if (part.Kind == skPicture) {
    widget->move(part.Left, part.Top);
  } else {
    widget->setGeometry(part.Left, part.Top, part.Width, part.Height);
  }
  widget->setVisible(part.Visible);
  return widget;
}

}  // namespace

// Works on a copy, so the caller's platform keeps its own Host. The window also holds a reference
// to host, which must therefore outlive it.
TPlatform TfrmSplash::WithHost(const TPlatform& platform, TQtHost& host) {
  TPlatform result = platform;
  result.Host = &host;
  return result;
}

// NetUpdate1 is declared before host_ and so is built first. It has to be given the parameter
// host, because host_ is not bound yet at that point.
TfrmSplash::TfrmSplash(TQtHost& host, const TPlatform& platform, std::string dataFilePath)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      NetUpdate1(WithHost(platform, host)),
      host_(host),
      dataFilePath_(std::move(dataFilePath)) {
  setObjectName(QStringLiteral("frmSplash"));
  setWindowTitle(FromAnsi(host_.Title()));
  resize(kSplashLaidOutWidth, kSplashLaidOutHeight);  // the background gives the shown size
  setAutoFillBackground(true);
  QPalette face = palette();
  face.setColor(QPalette::Window, ToQColor(kFaceColor));
  setPalette(face);
  setFont(LauncherFont(11, false));

  std::array<QWidget*, kSplashPartCount> parts{};
  for (int i = 0; i < kSplashPartCount; ++i) parts[i] = MakePart(this, kSplashParts[i]);
  // These casts are unchecked: the kind of each entry in kSplashParts must match the type named
  // here, or the pointer is used as the wrong class.
  Image1 = static_cast<TPicture*>(parts[ptImage1]);
  imgUpdate = static_cast<TPicture*>(parts[ptImgUpdate]);
  dlStatus = static_cast<TGauge*>(parts[ptDlStatus]);
  btnPlay = static_cast<TFlatButton*>(parts[ptBtnPlay]);
  btnHome = static_cast<TFlatButton*>(parts[ptBtnHome]);
  btnXUp = static_cast<TPicture*>(parts[ptBtnXUp]);
  btnXdown = static_cast<TPicture*>(parts[ptBtnXdown]);
  btnExit = static_cast<TPicture*>(parts[ptBtnExit]);
  lblprogress = static_cast<TTransparentLabel*>(parts[ptLblprogress]);
  lblFileName = static_cast<TTransparentLabel*>(parts[ptLblFileName]);
  btnUpdate = static_cast<TFlatButton*>(parts[ptBtnUpdate]);
  btnHelp = static_cast<TPicture*>(parts[ptBtnHelp]);
  btnQUp = static_cast<TPicture*>(parts[ptBtnQUp]);
  btnQdown = static_cast<TPicture*>(parts[ptBtnQdown]);
  parts_ = parts;

  SetStoredEngineSettings(NetUpdate1);
  NetUpdate1.OnFileProgress = [this](TNetUpdate& s, const std::string& f, int32_t p, int32_t z) {
    NetUpdate1FileProgress(s, f, p, z);
  };
  NetUpdate1.OnStatus = [this](TNetUpdate& s, const std::string& t, int32_t c, int32_t e) {
    NetUpdate1Status(s, t, c, e);
  };
  NetUpdate1.OnAppRestart = [this](TNetUpdate& s, bool& allow) { NetUpdate1AppRestart(s, allow); };

  // Events of the components: the command each click runs, and the pictures a press swaps.
  for (int i = 0; i < kSplashPartCount; ++i) {
    const auto part = static_cast<TSplashPart>(i);
    // Parts without a command get no handlers at all, neither click nor press.
    if (CommandOf(part) == scNone) continue;
    auto click = [this, part] {
      host_.RunCommand([this, part] { RunSplashCommand(*this, CommandOf(part)); });
      if (OnCommandDone) OnCommandDone();
    };
    if (auto* button = dynamic_cast<TFlatButton*>(parts_[part])) button->OnClick = click;
    auto* picture = dynamic_cast<TPicture*>(parts_[part]);
    if (picture == nullptr) continue;
    picture->OnClick = click;
    const TPressPictures swap = PressPicturesOf(part);
    if (!swap.Swaps()) continue;
    auto* pressed = static_cast<TPicture*>(parts_[swap.Pressed]);
    auto* released = static_cast<TPicture*>(parts_[swap.Released]);
    // The other two parts serve as stores for the images, read at the moment of the press or
    // release. SetPicture also resizes the button, so both images should have one size, as the 35
    // x 35 Exit pictures do.
    picture->OnMouseDown = [picture, pressed](Qt::MouseButton) {
      picture->SetPicture(pressed->Picture());
    };
    picture->OnMouseUp = [picture, released](Qt::MouseButton) {
      picture->SetPicture(released->Picture());
    };
  }

  // Comes last, because it sets captions on buttons that must exist by now.
  FormCreate();
}

TfrmSplash::~TfrmSplash() = default;

void TfrmSplash::FormCreate() {
  const TLauncherSettings settings = ReadLauncherSettings(dataFilePath_);
  HomePageURL = settings.HomePageURL;
  btnPlay->SetCaption(FromAnsi(settings.PlayCaption));
  btnUpdate->SetCaption(FromAnsi(settings.UpdateCaption));
  GamePath = settings.GamePath;
  NetUpdate1.URL = settings.UpdateURL;
  NetUpdate1.PublicKeys = settings.PublicKeys;
}

void TfrmSplash::FormShow() {
  resize(Image1->width(), Image1->height());
  lblFileName->SetText(QString());
}

void TfrmSplash::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events also come when a minimised window is restored; without this test the window would
  // jump back to the centre and lose its file name.
  if (shownOnce_) return;
  shownOnce_ = true;
  FormShow();
  // Centred on the screen with the new size, at the first showing only.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The whole screen counts, task bar included: 480 x 360 on a 1920 x 1080 screen at 0, 0 is
    // placed at 720, 360.
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
}

bool TfrmSplash::event(QEvent* event) {
  const bool result = QWidget::event(event);
  if (event->type() == QEvent::Paint && !painted_ && isVisible()) {
    painted_ = true;
    // Reported from the loop, after the painted frame has been flushed to the screen.
    QTimer::singleShot(0, this, [this] {
      if (OnFirstPaint) OnFirstPaint();
    });
  }
  return result;
}

void TfrmSplash::closeEvent(QCloseEvent* event) {
  // Closing the main window asks the application to end; the window stays until the main loop
  // has seen the request (a run in progress first finishes).
  event->ignore();
  host_.Terminate();
}

void TfrmSplash::Button2Click() {
  RunPlay(host_, GamePath);
}

void TfrmSplash::Button1Click() {
  OpenHomePage(NetUpdate1.Platform().Shell, HomePageURL);
}

void TfrmSplash::btnHelpClick() {
  RunHelp(host_, NetUpdate1.Platform().Shell, dataFilePath_);
}

void TfrmSplash::btnExitClick() {
  // close() leads to closeEvent, which refuses the close and asks the host to end. A click runs
  // this as a command, so the main loop ends only after it has returned.
  close();
}

void TfrmSplash::ShowUpdateScreen(bool shown) {
  for (const TUpdateScreenPart& p : kUpdateScreenParts) {
    // A part is shown when its side of the table matches: with shown false, the entries marked
    // OnUpdateScreen are hidden and the others come back. Parts not in the table keep their state.
    parts_[p.Part]->setVisible(p.OnUpdateScreen == shown);
  }
  // Drawn now: the update screen before the run begins, the buttons once it has ended.
  host_.ProcessMessagesNow();
}

void TfrmSplash::btnUpdateClick() {
  ShowUpdateScreen(true);
  // An error leaving the run skips the rest: the window stays on the update screen.
  NetUpdate1.DoUpdate();
  ShowUpdateScreen(false);
}

void TfrmSplash::NetUpdate1FileProgress(TNetUpdate& /*sender*/, const std::string& filename,
                                        int32_t pos, int32_t size) {
  // Handling messages here lets the window repaint and take a close request during a run. It comes
  // first, so the values set below are painted by a later pass.
  host_.ProcessMessages();
  lblFileName->SetText(FromAnsi(filename));
  // The size of a new file goes in before the position, so the position is not set against the
  // previous file's maximum.
  if (size != dlStatus->MaxValue()) dlStatus->SetMaxValue(size);
  dlStatus->SetProgress(pos);
  lblprogress->SetText(QString::fromLatin1(ProgressText(pos, size)));
}

void TfrmSplash::NetUpdate1AppRestart(TNetUpdate& /*sender*/, bool& allow) {
  allow = AskRestart(host_);
}

void TfrmSplash::NetUpdate1Status(TNetUpdate& /*sender*/, const std::string& /*statusstr*/,
                                  int32_t /*statuscode*/, int32_t /*errcode*/) {
  // Deliberately empty: with a handler assigned the engine shows no boxes of its own, and the
  // player sees no status reports.
}

std::string TfrmSplash::Describe() const {
  std::ostringstream out;
  out << "window " << x() << ' ' << y() << ' ' << width() << ' ' << height() << ' '
      << (isVisible() ? 1 : 0) << '\n';
  for (const QObject* child : children()) {
    const auto* w = qobject_cast<const QWidget*>(child);
    if (w == nullptr) continue;
    // Child positions are relative to the window, unlike those in the first line. isVisibleTo
    // gives the part's own setting even while the window itself is hidden.
    out << w->objectName().toStdString() << ' ' << w->x() << ' ' << w->y() << ' ' << w->width()
        << ' ' << w->height() << ' ' << (w->isVisibleTo(this) ? 1 : 0);
    if (const auto* b = dynamic_cast<const TFlatButton*>(w)) {
      out << ' ' << b->Caption().toStdString();
    } else if (const auto* l = dynamic_cast<const TTransparentLabel*>(w)) {
      out << ' ' << l->Text().toStdString();
    }
    out << '\n';
  }
  return out.str();
}

}  // namespace zen
