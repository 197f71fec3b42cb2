#pragma once

#include <cstdint>

typedef struct _GtkWidget GtkWidget;

namespace platform::ui {
class Desktop;
class Window;
}  // namespace platform::ui

namespace platform::ui::gtk {

// A GTK window for one of the desktop's top-level windows. Its accessible object (ATK, which GTK
// exports over AT-SPI) names it by its title and holds the top-level's visible controls: buttons
// with a press action, labels, links and progress bars with their values.
GtkWidget* NewTopLevelWidget(bool popup, Desktop& desktop, uint32_t handle);

// What assistive technologies read of w (a window of that top-level) may have changed: they hear
// of new names, values and shown or hidden controls. Costs nothing until one has asked.
void NotifyAccessibleChanged(GtkWidget* topLevel, Window& w);

// w (a window of that top-level) gained or lost the keyboard focus.
void NotifyAccessibleFocus(GtkWidget* topLevel, Window& w, bool focused);

}  // namespace platform::ui::gtk
