/*
 * Adds commands that report the native menu bar, caret and context menu from GtkShell, and one
 * that activates a menu item by its id. When the shell throws WindowError, the menu bar commands
 * answer null or false instead of failing. The shell must outlive the handlers, which keep a bare
 * pointer to it.
 */
#include "platform/gtk/automation.h"

namespace mirn::platform {

void register_automation_commands(Dispatcher& d, GtkShell& shell) {
  GtkShell* s = &shell;
  d.add_immediate("shell:menu_snapshot", {}, [s](Call& c) {
    try {
      return Answer::of(s->menu_snapshot(c.label()));
    } catch (const WindowError&) {
      return Answer::null();
    }
  });
  d.add_immediate("shell:caret_snapshot", {},
                  [s](Call&) { return Answer::of(Json{{"nativeCaretResting", s->native_caret_resting()}}); });
  d.add_immediate("shell:context_menu_snapshot", {}, [s](Call&) { return Answer::of(s->context_menu_snapshot()); });
  d.add_immediate("shell:activate_menu_item", {{"id", Arg::Text}}, [s](Call& c) {
    try {
      return Answer::of(Json(s->activate_menu_item(c.label(), c.text("id"))));
    } catch (const WindowError&) {
      return Answer::of(Json(false));
    }
  });
}

}  // namespace mirn::platform
