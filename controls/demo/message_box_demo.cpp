// Shows the skinned message box on the display, for screenshots: two buttons with a link by
// default, the single-button notice with --single. Ends when the box is closed.
#include <cstdio>
#include <cstring>

#include "controls/message_box_2d.h"
#include "platform/ui/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  const bool single = argc > 1 && std::strcmp(argv[1], "--single") == 0;
  auto desktop = platform::ui::gtk::MakeGtkDesktop();
  if (!desktop) {
    std::fprintf(stderr, "message_box_demo: no display\n");
    return 1;
  }
  CMessageBox2D box;
  if (single) {
    box.singleButton = true;
    box.messageText = "Zef Download Manager is already running";
  } else {
    box.messageText = "Are you sure to cancel download ?";
  }
  box.DoModal();
  std::printf("%s\n", box.yesPressed ? "yes" : "no");
  return 0;
}
