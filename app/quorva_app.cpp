#include "app/quorva_app.h"

#include <QTimer>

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
  // else from the copy next to the program, else from the installed copy.
  SetElementFolder(StartupElementFolder(applicationDirPath().toStdString()));
  QSettingsProfileStore profile;
  ElementSlotTable table = BuiltInSlotTable();
  CQuorvaDlg dlg(profile, table);
  // For start-up checks of an installed copy: with QUORVA_CLOSE_AFTER_MS set,
  // the window closes that many milliseconds after the program starts, as
  // closing it from the title bar would (nothing is saved); the exit status
  // tells whether it was on screen then.
  bool shown = true;
  bool ok = false;
  const int closeAfterMs = qEnvironmentVariableIntValue("QUORVA_CLOSE_AFTER_MS", &ok);
  if (ok && closeAfterMs >= 0) {
    QTimer::singleShot(closeAfterMs, &dlg, [&dlg, &shown] {
      shown = dlg.isVisible();
      dlg.reject();
    });
  }
  dlg.exec();
  return shown ? 0 : 1;
}

}  // namespace quorva
