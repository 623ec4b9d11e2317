#include <cstdio>
#include <cstring>

#include "app/quorva_app.h"
#include "version/version.h"

int main(int argc, char** argv) {
  // Answered before any window system is opened, so it works without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("quorva %s\n", quorva::kVersionText);
      return 0;
    }
  }
  quorva::CQuorvaApp app(argc, argv);
  return app.InitInstance();
}
