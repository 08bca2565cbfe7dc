/*
 * Drives the minisign command line program: the constructor creates the key files and reads the
 * public key back, and Sign then uses the secret key file for each signature. Both go through one
 * helper that turns a non-zero exit code into an exception, so the key files must stay in place as
 * long as the object signs.
 */
#include "tests/support/minisign_tool.h"

#include <stdexcept>
#include <vector>

#include "tests/support/test_support.h"

namespace zen::test {
namespace {

void Minisign(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"minisign"};
  argv.insert(argv.end(), args.begin(), args.end());
  const TRunResult result = RunProgram(argv);
  if (result.ExitCode != 0) {
    throw std::runtime_error("minisign failed: " + result.Out + result.Err);
  }
}

}  // namespace

TMinisignTool::TMinisignTool(const std::filesystem::path& dir, const std::string& name)
    : publicFile_(dir / (name + ".pub")), secretFile_(dir / (name + ".key")) {
  Minisign({"-G", "-W", "-p", publicFile_.string(), "-s", secretFile_.string()});
  const std::string text = ReadFile(publicFile_);
  // The key is the file's second line, after a comment line. For "note\nKEY\n" start is 5, the
  // next line end is at 8, and substr takes 3 characters.
  const std::size_t start = text.find('\n') + 1;
  publicKey_ = text.substr(start, text.find('\n', start) - start);
}

void TMinisignTool::Sign(const std::filesystem::path& file, const TSignOptions& options) const {
  std::vector<std::string> args = {"-S", "-s", secretFile_.string(), "-m", file.string()};
  if (options.Legacy) args.push_back("-l");
  if (!options.TrustedComment.empty()) {
    args.push_back("-t");
    args.push_back(options.TrustedComment);
  }
  if (!options.Output.empty()) {
    args.push_back("-x");
    args.push_back(options.Output.string());
  }
  Minisign(args);
}

}  // namespace zen::test
