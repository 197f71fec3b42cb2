#pragma once

#include "platform/ui/dialog_template.h"

// Window template resource_id::kDownloadWindowTemplate: the skinned download window, in dialog units.
const platform::ui::DialogTemplate& DownloadWindowTemplate();
