#pragma once

#include "platform/ui/dialog_template.h"

// Window template 102: the skinned download window, in dialog units.
const platform::ui::DialogTemplate& DownloadWindowTemplate();
