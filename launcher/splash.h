// TfrmSplash: the launcher's one window. A borderless picture with three flat text buttons
// (Play, Home Page, Update) and two picture buttons (Help, Exit); during an update it turns into
// the update screen (panel, file name, gauge, byte count) and runs the engine on this thread.
//
// The window owns its engine NetUpdate1. The commands run through the host's RunCommand, so an
// end request met inside a command takes effect when the command has returned, and an error
// that leaves a command is shown by the host's default handler.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "launcher/common/splash_model.h"
#include "netupdate/environment.h"
#include "netupdate/netupdate.h"

namespace zen {

class TFlatButton;
class TGauge;
class TPicture;
class TQtHost;
class TTransparentLabel;

class TfrmSplash : public QWidget {
 public:
  // platform: the engine's services; its Host is replaced by host. dataFilePath: the launcher
  // data file (ZentrelLoader.dat beside the executable in the program).
  TfrmSplash(TQtHost& host, const TPlatform& platform, std::string dataFilePath);
  ~TfrmSplash() override;

  // State read from the data file at creation.
  std::string HomePageURL;
  std::string GamePath;

  // Components, in creation order (children of the window; later ones are drawn on top).
  TPicture* Image1;
  TPicture* imgUpdate;
  TGauge* dlStatus;
  TFlatButton* btnPlay;
  TFlatButton* btnHome;
  TPicture* btnXUp;
  TPicture* btnXdown;
  TPicture* btnExit;
  TTransparentLabel* lblprogress;
  TTransparentLabel* lblFileName;
  TFlatButton* btnUpdate;
  TPicture* btnHelp;
  TPicture* btnQUp;
  TPicture* btnQdown;
  TNetUpdate NetUpdate1;

  // Handlers (public so that tests can call them as the events would).
  void FormCreate();
  void FormShow();
  void Button2Click();  // Play
  void Button1Click();  // Home Page
  void btnHelpClick();
  void btnExitClick();
  void btnUpdateClick();
  void NetUpdate1FileProgress(TNetUpdate& sender, const std::string& filename, int32_t pos,
                              int32_t size);
  void NetUpdate1AppRestart(TNetUpdate& sender, bool& allow);
  void NetUpdate1Status(TNetUpdate& sender, const std::string& statusstr, int32_t statuscode,
                        int32_t errcode);

  // One line per visible-or-not component: "name left top width height visible caption", for
  // diagnostics and tests.
  std::string Describe() const;

  // Called once, after the window's first frame has been painted.
  std::function<void()> OnFirstPaint;
  // Called after every command of the window has returned (diagnostics).
  std::function<void()> OnCommandDone;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  static TPlatform WithHost(const TPlatform& platform, TQtHost& host);
  // Turns the window into the update screen (shown) or back into the buttons.
  void ShowUpdateScreen(bool shown);
  std::array<QWidget*, kSplashPartCount> parts_{};
  TQtHost& host_;
  std::string dataFilePath_;
  bool shownOnce_ = false;
  bool painted_ = false;
};

}  // namespace zen
