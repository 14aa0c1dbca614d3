#include "platform/window/WindowStacking.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

namespace quon::window {

std::uint64_t X11WindowId(wxTopLevelWindow& window) {
  GtkWidget* widget = window.GetHandle();
  if (widget == nullptr) return 0;
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native == nullptr || !GDK_IS_X11_WINDOW(native)) return 0;
  return GDK_WINDOW_XID(native);
}

bool KeepAboveForeignWindow(wxTopLevelWindow& window, std::uint64_t owner) {
  GtkWidget* widget = window.GetHandle();
  if (widget == nullptr || owner == 0) return false;
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  // The hint must be on the window before it is mapped: the manager places
  // and stacks a window once, when it first appears.
  gtk_widget_realize(widget);
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native == nullptr) return false;
  // Null for an id that names no window (the owner may have gone).
  GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(owner));
  if (foreign == nullptr) return false;
  gdk_window_set_transient_for(native, foreign);
  g_object_unref(foreign);
  return true;
}

}  // namespace quon::window
