#include "platform/gtk/gtk_shell_private.h"

// The web view's own context menu, cut down to what a writer needs.

namespace mirn::platform {

// The web view's own menu, cut down to what a writer uses on text: the
// clipboard. Nothing that navigates. (Spelling is the page's own menu: the
// web view's checker is off.)
gboolean GtkShell::Impl::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                         gpointer) {
  std::map<WebKitContextMenuAction, WebKitContextMenuItem*> editing;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    switch (action) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        if (!editing.contains(action)) editing[action] = WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item));
        break;
      default:
        break;
    }
  }
  webkit_context_menu_remove_all(menu);
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}) {
    auto it = editing.find(action);
    if (it == editing.end()) continue;
    webkit_context_menu_append(menu, it->second);
    g_object_unref(it->second);
    editing.erase(it);
  }
  if (current->options.automation) current->note_context_menu(menu);
  // Nothing a writer could use here: no menu at all.
  return webkit_context_menu_get_n_items(menu) == 0;
}

void GtkShell::Impl::note_context_menu(WebKitContextMenu* menu) {
  last_context_menu.clear();
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      last_context_menu.push_back("-");
      continue;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    const gchar* text = action ? gtk_action_get_label(action) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    last_context_menu.push_back(text ? text : "");
  }
}

}  // namespace mirn::platform
