#pragma once

#include "platform/ui/dialog_template.h"

// Window template resource_id::kMessageBoxTemplate: the skinned two-button message box, in dialog units.
const platform::ui::DialogTemplate& MessageBoxTemplate();
