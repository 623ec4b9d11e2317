#include "app/quorva_app.h"

int main(int argc, char** argv) {
  quorva::CQuorvaApp app(argc, argv);
  return app.InitInstance();
}
