#include "app/quorva_app.h"

#include "app/app_resources.h"
#include "app/qsettings_profile_store.h"
#include "app/quorva_dlg.h"
#include "elements/element_loader.h"
#include "engine/profile.h"
#include "engine/slots.h"

namespace quorva {

CQuorvaApp::CQuorvaApp(int& argc, char** argv) : QApplication(argc, argv) {
  setOrganizationName(QString::fromLatin1(kProfileOrganization));
  setApplicationName(QString::fromLatin1(kProfileApplication));
  setWindowIcon(AppIcon());
}

int CQuorvaApp::InitInstance() {
  // The element table is read from the working directory when it holds one,
  // else from the copy installed next to the program.
  SetElementFolder(StartupElementFolder(applicationDirPath().toStdString()));
  QSettingsProfileStore profile;
  ElementSlotTable table = BuiltInSlotTable();
  CQuorvaDlg dlg(profile, table);
  dlg.exec();
  return 0;
}

}  // namespace quorva
