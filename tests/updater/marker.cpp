// Test program: writes its current directory and its arguments (one a line) to the file named
// by argument 1, under a temporary name first so a reader never sees half a marker.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return 3;
  const std::string path = argv[1];
  {
    std::ofstream out(path + ".tmp");
    out << cwd << "\n";
    for (int i = 2; i < argc; ++i) out << argv[i] << "\n";
  }
  return std::rename((path + ".tmp").c_str(), path.c_str()) == 0 ? 0 : 4;
}
