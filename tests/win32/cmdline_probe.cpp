// A small Windows program that records how the system's libraries split the command line it was
// started with. It writes "<its own path>.argv" (through a temporary file and a rename), one
// line per item, each argument in hexadecimal UTF-8 (so blanks, quotes and empty arguments stay
// visible):
//   path  <its own path>
//   line  <the whole command line, GetCommandLineW>
//   main  <argument> ...   the C run-time's argv as main received it (ANSI code page)
//   wide  <argument> ...   MainArguments: the run-time's wide-character argv
//   shell <argument> ...   CommandLineToArgvW of the whole command line
//   ours  <argument> ...   OwnArguments: SplitCommandLine of the whole command line
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/win32/wide.h"
#include "tests/win32/write_whole.h"

namespace {

std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    out += kDigits[u >> 4];
    out += kDigits[u & 15];
  }
  return out;
}

std::string Item(const char* name, const std::vector<std::string>& values) {
  std::string line = name;
  for (const std::string& value : values) line += " " + Hex(value);
  return line + "\n";
}

std::string AnsiToUtf8(const char* text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<std::size_t>(length - 1));
  return zen::WideToUtf8(wide);
}

std::vector<std::string> ShellArguments() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (arguments == nullptr) return out;
  for (int i = 0; i < count; ++i) out.push_back(zen::WideToUtf8(arguments[i]));
  LocalFree(arguments);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> mainArguments;
  for (int i = 0; i < argc; ++i) mainArguments.push_back(AnsiToUtf8(argv[i]));
  const std::string self = zen::ExecutablePath();
  zen::test::WriteWhole(
      self + ".argv",
      Item("path", {self}) + Item("line", {zen::WideToUtf8(GetCommandLineW())}) +
          Item("main", mainArguments) + Item("wide", zen::MainArguments(argc, argv)) +
          Item("shell", ShellArguments()) + Item("ours", zen::OwnArguments(argc, argv)));
  return 0;
}
