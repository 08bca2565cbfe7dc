// Stand-ins for the engine's platform interfaces, for tests where the real part cannot run (no
// person to answer boxes, no program that may be started, no dial-up line, no Windows
// directory). Each fake records what it was asked; each forwarding base passes every call to an
// inner object, so that a test overrides just the call it is about.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "netupdate/host.h"
#include "platform/connectivity.h"
#include "platform/dirs.h"
#include "platform/shell.h"

namespace zen::test {

// A host that answers boxes from a script: the results in Answers, in order, then Otherwise
// (mrCancel unless a test says else). Keeps every box, and writes "box <text>" and
// "html <url>" to Log when one is set.
class TFakeHost : public IHost {
 public:
  struct TBox {
    std::string Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
    int HelpContext;
  };
  std::deque<int> Answers;
  int Otherwise = mrCancel;
  bool HtmlResult = true;  // what ShowHTMLDialog returns
  std::vector<std::string>* Log = nullptr;

  std::vector<TBox> Boxes;
  std::vector<std::string> Pages;
  bool TerminateCalled = false;
  int ProcessCalls = 0;

  void ProcessMessages() override { ++ProcessCalls; }
  void Terminate() override { TerminateCalled = true; }
  bool Terminated() const override { return TerminateCalled; }
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 int helpContext) override;
  bool ShowHTMLDialog(const std::string& url) override;
};

// A shell that starts and opens nothing: it keeps the command lines, show flags and addresses,
// writes "exec <line>" and "open <address>" to Log when one is set, and reports success unless
// StartsFail or OpensFail say otherwise.
class TFakeShell : public IShell {
 public:
  bool StartsFail = false;
  bool OpensFail = false;
  std::vector<std::string>* Log = nullptr;

  std::vector<std::string> Started;
  std::vector<int> Shows;
  std::vector<std::string> Opened;

  bool WinExec(const std::string& commandLine, int show) override;
  bool ShellOpen(const std::string& address) override;
};

// Connectivity with a state the test sets. Autodial gives DialResult and, when that is true,
// opens the connection; hanging up closes a connection that Autodial opened. Writes
// "dial <flags>" and "hangup" to Log when one is set.
class TFakeConnectivity : public IConnectivity {
 public:
  bool Connected = true;
  bool DialResult = true;
  std::vector<std::string>* Log = nullptr;

  std::vector<uint32_t> Dials;
  int Hangups = 0;
  int ConnectedCalls = 0;

  bool IsConnected() override;
  [[nodiscard]] bool Autodial(uint32_t flags) override;
  bool AutodialHangup() override;

 private:
  bool dialled_ = false;
};

// Directories the test sets. An empty Current gives the process's real current directory.
class TFakeDirs : public ISystemDirs {
 public:
  std::string Windows, Current, Temp;
  TFakeDirs() = default;
  TFakeDirs(std::string windows, std::string current, std::string temp)
      : Windows(std::move(windows)), Current(std::move(current)), Temp(std::move(temp)) {}

  std::string WindowsDirectory() const override { return Windows; }
  std::string CurrentDirectory() const override;
  std::string TempPath() const override { return Temp; }
};

// Forwarding bases: every call goes to the inner object.
class TForwardingHost : public IHost {
 public:
  explicit TForwardingHost(IHost& inner) : inner_(inner) {}
  void ProcessMessages() override { inner_.ProcessMessages(); }
  void Terminate() override { inner_.Terminate(); }
  bool Terminated() const override { return inner_.Terminated(); }
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 int helpContext) override {
    return inner_.MessageDlg(text, type, buttons, helpContext);
  }
  bool ShowHTMLDialog(const std::string& url) override { return inner_.ShowHTMLDialog(url); }

 private:
  IHost& inner_;
};

class TForwardingShell : public IShell {
 public:
  explicit TForwardingShell(IShell& inner) : inner_(inner) {}
  bool WinExec(const std::string& commandLine, int show) override {
    return inner_.WinExec(commandLine, show);
  }
  bool ShellOpen(const std::string& address) override { return inner_.ShellOpen(address); }

 private:
  IShell& inner_;
};

class TForwardingConnectivity : public IConnectivity {
 public:
  explicit TForwardingConnectivity(IConnectivity& inner) : inner_(inner) {}
  bool IsConnected() override { return inner_.IsConnected(); }
  [[nodiscard]] bool Autodial(uint32_t flags) override { return inner_.Autodial(flags); }
  bool AutodialHangup() override { return inner_.AutodialHangup(); }

 private:
  IConnectivity& inner_;
};

class TForwardingDirs : public ISystemDirs {
 public:
  explicit TForwardingDirs(const ISystemDirs& inner) : inner_(inner) {}
  std::string WindowsDirectory() const override { return inner_.WindowsDirectory(); }
  std::string CurrentDirectory() const override { return inner_.CurrentDirectory(); }
  std::string TempPath() const override { return inner_.TempPath(); }
  std::string ProgramTempPath() const override { return inner_.ProgramTempPath(); }

 private:
  const ISystemDirs& inner_;
};

}  // namespace zen::test
