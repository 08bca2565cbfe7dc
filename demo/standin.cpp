// The demo's stand-in programs on Windows, one program under two names: "quelmar.exe" records
// that the game was started (play.log), plays for two seconds and ends; "postinstall.exe", the
// program an update starts after its files, records its arguments (postinstall.log). Both write
// beside themselves, like the shell scripts of the Linux demo.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string Now() {
  const std::time_t now = std::time(nullptr);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

void Record(const std::filesystem::path& file, const std::string& line) {
  std::ofstream(file, std::ios::app) << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path self = std::filesystem::absolute(argv[0]);
  const std::string name = self.stem().string();
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
  if (name == "postinstall") {
    Record(self.parent_path() / "postinstall.log", "postinstall" + args);
    return 0;
  }
  Record(self.parent_path() / "play.log", Now() + " " + name + " started" + args);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Record(self.parent_path() / "play.log", Now() + " " + name + " ended");
  return 0;
}
