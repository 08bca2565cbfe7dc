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

template <typename T>
T* Place(T* widget, const char* name, int left, int top, int width, int height, bool visible) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  widget->setVisible(visible);
  return widget;
}

TPicture* PlacePicture(QWidget* parent, const char* name, int left, int top, TPictureId picture,
                       bool visible) {
  auto* widget = new TPicture(parent);
  widget->SetPicture(LoadPicture(picture));  // sized to its picture
  widget->setObjectName(QString::fromLatin1(name));
  widget->move(left, top);
  widget->setVisible(visible);
  return widget;
}

TFlatButton* PlaceFlatButton(QWidget* parent, const char* name, int left, int top) {
  auto* button = Place(new TFlatButton(parent), name, left, top, 105, 33, true);
  button->setFont(LauncherFont(13, true));
  return button;
}

}  // namespace

TPlatform TfrmSplash::WithHost(const TPlatform& platform, TQtHost& host) {
  TPlatform result = platform;
  result.Host = &host;
  return result;
}

TfrmSplash::TfrmSplash(TQtHost& host, const TPlatform& platform, std::string dataFilePath)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      NetUpdate1(WithHost(platform, host)),
      host_(host),
      dataFilePath_(std::move(dataFilePath)) {
  setObjectName(QStringLiteral("frmSplash"));
  setWindowTitle(FromAnsi(host_.Title()));
  resize(602, 368);  // as laid out; the background picture gives the shown size
  setAutoFillBackground(true);
  QPalette face = palette();
  face.setColor(QPalette::Window, QColor(212, 208, 200));  // the button face colour
  setPalette(face);
  setFont(LauncherFont(11, false));

  Image1 = PlacePicture(this, "Image1", 0, 0, piBackground, true);
  imgUpdate = PlacePicture(this, "imgUpdate", 46, 120, piUpdatePanel, false);
  dlStatus = Place(new TGauge(this), "dlStatus", 75, 250, 331, 27, false);
  dlStatus->BackColor = QColor(0, 0, 0);
  dlStatus->ForeColor = QColor(255, 248, 179);
  btnPlay = PlaceFlatButton(this, "btnPlay", 328, 248);
  btnHome = PlaceFlatButton(this, "btnHome", 35, 248);
  btnHome->SetCaption(QString::fromLatin1(kHomePageCaption));
  btnXUp = PlacePicture(this, "btnXUp", 541, 56, piExitUp, false);
  btnXdown = PlacePicture(this, "btnXdown", 544, 104, piExitDown, false);
  btnExit = PlacePicture(this, "btnExit", 445, 0, piExitUp, true);
  lblprogress = Place(new TTransparentLabel(this), "lblprogress", 75, 258, 331, 13, false);
  lblprogress->setFont(LauncherFont(11, false));
  lblprogress->SetColor(QColor(0, 0, 255));
  lblprogress->SetText(QStringLiteral("0 of 0"));
  lblFileName = Place(new TTransparentLabel(this), "lblFileName", 75, 192, 331, 25, false);
  lblFileName->setFont(LauncherFont(13, true));
  lblFileName->SetColor(QColor(239, 233, 224));
  lblFileName->SetText(QStringLiteral("place holder"));
  btnUpdate = PlaceFlatButton(this, "btnUpdate", 182, 248);
  btnHelp = PlacePicture(this, "btnHelp", 416, 0, piHelpUp, true);
  btnQUp = PlacePicture(this, "btnQUp", 512, 200, piHelpUp, false);
  btnQdown = PlacePicture(this, "btnQdown", 512, 152, piHelpDown, false);

  SetStoredEngineSettings(NetUpdate1);
  NetUpdate1.OnFileProgress = [this](TNetUpdate& s, const std::string& f, int32_t p, int32_t z) {
    NetUpdate1FileProgress(s, f, p, z);
  };
  NetUpdate1.OnStatus = [this](TNetUpdate& s, const std::string& t, int32_t c, int32_t e) {
    NetUpdate1Status(s, t, c, e);
  };
  NetUpdate1.OnAppRestart = [this](TNetUpdate& s, bool& allow) { NetUpdate1AppRestart(s, allow); };

  // Events of the components.
  auto command = [this](void (TfrmSplash::*handler)()) {
    return [this, handler] {
      host_.RunCommand([this, handler] { (this->*handler)(); });
      if (OnCommandDone) OnCommandDone();
    };
  };
  btnPlay->OnClick = command(&TfrmSplash::Button2Click);
  btnHome->OnClick = command(&TfrmSplash::Button1Click);
  btnUpdate->OnClick = command(&TfrmSplash::btnUpdateClick);
  btnHelp->OnClick = command(&TfrmSplash::btnHelpClick);
  btnExit->OnClick = command(&TfrmSplash::btnExitClick);
  btnExit->OnMouseDown = [this](Qt::MouseButton) { btnExitMouseDown(); };
  btnExit->OnMouseUp = [this](Qt::MouseButton) { btnExitMouseUp(); };
  btnHelp->OnMouseDown = [this](Qt::MouseButton) { btnHelpMouseDown(); };
  btnHelp->OnMouseUp = [this](Qt::MouseButton) { btnHelpMouseUp(); };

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
  if (shownOnce_) return;
  shownOnce_ = true;
  FormShow();
  // Centred on the screen with the new size, at the first showing only.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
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
  const std::string message = PlayGame(GamePath);
  if (!message.empty()) host_.ShowMessage(message);
}

void TfrmSplash::Button1Click() {
  OpenHomePage(NetUpdate1.Platform().Shell, HomePageURL);
}

void TfrmSplash::btnHelpClick() {
  const std::string message = OpenHelpPage(NetUpdate1.Platform().Shell, dataFilePath_);
  if (!message.empty()) host_.ShowMessage(message);
}

void TfrmSplash::btnExitClick() {
  close();
}

void TfrmSplash::btnExitMouseDown() {
  btnExit->SetPicture(btnXdown->Picture());
}
void TfrmSplash::btnExitMouseUp() {
  btnExit->SetPicture(btnXUp->Picture());
}
void TfrmSplash::btnHelpMouseDown() {
  btnHelp->SetPicture(btnQdown->Picture());
}
void TfrmSplash::btnHelpMouseUp() {
  btnHelp->SetPicture(btnQUp->Picture());
}

void TfrmSplash::btnUpdateClick() {
  lblFileName->setVisible(true);
  dlStatus->setVisible(true);
  lblprogress->setVisible(true);
  imgUpdate->setVisible(true);
  btnHome->setVisible(false);
  btnUpdate->setVisible(false);
  btnPlay->setVisible(false);
  // So that the update screen is drawn before the run begins.
  host_.ProcessMessagesNow();

  // An error leaving the run skips the rest: the window stays on the update screen.
  NetUpdate1.DoUpdate();

  lblFileName->setVisible(false);
  dlStatus->setVisible(false);
  lblprogress->setVisible(false);
  imgUpdate->setVisible(false);
  btnHome->setVisible(true);
  btnUpdate->setVisible(true);
  btnPlay->setVisible(true);
  host_.ProcessMessagesNow();
}

void TfrmSplash::NetUpdate1FileProgress(TNetUpdate& /*sender*/, const std::string& filename,
                                        int32_t pos, int32_t size) {
  host_.ProcessMessages();
  lblFileName->SetText(FromAnsi(filename));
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
