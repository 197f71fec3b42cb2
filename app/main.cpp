// Zef Download Manager: downloads the product installer and opens it.
#include <cstdio>
#include <cstdlib>

#include "app/zef_download_manager_app.h"

int main() {
  CZefDownloadManagerApp app;
  app.InitInstance();
  int code = app.ExitInstance();
  if (app.ThreadsLeftRunning()) {
    // A session driver that outlived its bounded wait must not meet the process's static
    // destructors: end here, as the process would end its remaining threads.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
