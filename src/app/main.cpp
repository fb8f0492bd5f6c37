#include <cstdio>
#include <string>

namespace {
constexpr const char* kVersion = "Quorvel 1.0.3";
}

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "version" || mode == "--version") {
    std::puts(kVersion);
    return 0;
  }
  std::puts(kVersion);
  std::puts("The desktop window is not built yet.");
  return 0;
}
