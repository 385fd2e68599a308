/*
 * Turns MenuItem trees into GTK widgets for two uses that share build_menu_item. For the bar,
 * set_menu rebuilds the widgets and records those with ids in Window::menu_items, where
 * activate_menu_item and update_menu_item later find them; a choice is emitted to the page as a
 * "menu" event. For a popup nothing is recorded: a choice is written into a shared slot, and
 * popup_menu hands that slot to its callback after the menu has closed. Widgets carry their own
 * state as "mirn-" object data, which the handlers and the snapshots read back.
 */
#include "platform/gtk/gtk_shell_private.h"

// Native menus from the page's items: the menu bar, popup menus, their
// accelerators and ticks, and their snapshots for checks.

namespace mirn::platform {

// A shortcut after a tab is shown where an accelerator would stand, without binding it.
void GtkShell::Impl::set_item_text(GtkWidget* widget, const std::string& text) {
  // For "Bold\tCtrl+B" the label is made from "Bold" and the rest is parsed as keys. Without a
  // tab, substr(0, npos) is the whole text and the function returns once the label is set.
  const auto tab = text.find('\t');
  gtk_menu_item_set_label(GTK_MENU_ITEM(widget), gtk_mnemonic(text.substr(0, tab)).c_str());
  if (tab == std::string::npos) return;
  guint key;
  GdkModifierType mods;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  // The label shows these keys but no accel group learns of them, so pressing them does not
  // activate the item.
  if (GTK_IS_ACCEL_LABEL(child) && parse_accelerator(text.substr(tab + 1), &key, &mods))
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
}

// Calls itself for submenus, passing `popup` and `chosen` down so that nested items report the
// same way as top ones. The bar passes a null `chosen`. `radio_before` is the radio item directly
// before this one, or null, and decides which group a radio item joins.
GtkWidget* GtkShell::Impl::build_menu_item(Window& w, const MenuItem& item, bool popup,
                                           std::shared_ptr<std::optional<std::string>> chosen,
                                           GtkWidget* radio_before) {
  GtkWidget* widget = nullptr;
  switch (item.kind) {
    case MenuItem::Kind::Separator:
      return gtk_separator_menu_item_new();
    case MenuItem::Kind::Predefined: {
      // The web view acts on its own selection; its keys stay the web view's.
      widget = gtk_menu_item_new_with_mnemonic(gtk_mnemonic(item.text).c_str());
      const char* command = item.role == "cut"    ? WEBKIT_EDITING_COMMAND_CUT
                            : item.role == "copy" ? WEBKIT_EDITING_COMMAND_COPY
                                                  : WEBKIT_EDITING_COMMAND_PASTE;
      set_item_text(widget, item.text + "\t" +
                                (item.role == "cut"    ? "Ctrl+X"
                                 : item.role == "copy" ? "Ctrl+C"
                                                       : "Ctrl+V"));
      g_object_set_data(G_OBJECT(widget), "mirn-editing", const_cast<char*>(command));
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                         auto* win = static_cast<Window*>(data);
                         webkit_web_view_execute_editing_command(
                             win->view, static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "mirn-editing")));
                       }),
                       &w);
      // Leaves before an id or a `chosen` slot is attached. In a popup the slot therefore stays
      // empty and the callback hears nullopt, while the edit has gone to the web view; in the bar
      // the item cannot be found by id.
      return widget;
    }
    case MenuItem::Kind::Check:
      widget = gtk_check_menu_item_new_with_mnemonic(gtk_mnemonic(item.text).c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      gtk_check_menu_item_set_inconsistent(GTK_CHECK_MENU_ITEM(widget), item.mixed);
      break;
    case MenuItem::Kind::Radio:
      // Joined to the radio item before it, if any; no handler listens yet,
      // so choosing its state here tells the page nothing.
      widget = radio_before ? gtk_radio_menu_item_new_with_mnemonic_from_widget(GTK_RADIO_MENU_ITEM(radio_before),
                                                                                gtk_mnemonic(item.text).c_str())
                            : gtk_radio_menu_item_new_with_mnemonic(nullptr, gtk_mnemonic(item.text).c_str());
      if (item.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
      break;
    case MenuItem::Kind::Submenu: {
      widget = gtk_menu_item_new_with_mnemonic(gtk_mnemonic(item.text).c_str());
      GtkWidget* sub = gtk_menu_new();
      if (!popup) gtk_menu_set_accel_group(GTK_MENU(sub), w.accel);
      GtkWidget* radio = nullptr;
      for (const auto& child : item.items) {
        GtkWidget* built = build_menu_item(w, child, popup, chosen, radio);
        // A radio group is an unbroken run of radio items. For Radio A, Radio B, Separator, Radio
        // C, B joins A, the separator resets this to null, and C starts a group of its own.
        radio = child.kind == MenuItem::Kind::Radio ? built : nullptr;
        gtk_menu_shell_append(GTK_MENU_SHELL(sub), built);
      }
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
      break;
    }
    case MenuItem::Kind::Item:
      widget = gtk_menu_item_new_with_mnemonic(gtk_mnemonic(item.text).c_str());
      break;
  }
  // The widget was made with the whole text, tab included, so the label is set again here to split
  // off the shortcut. A submenu's text is left as it is.
  if (item.kind != MenuItem::Kind::Submenu && item.text.find('\t') != std::string::npos)
    set_item_text(widget, item.text);
  gtk_widget_set_sensitive(widget, item.enabled);
  // A submenu opens rather than acts: it gets no id and no handler, so updates and activation by
  // id do not reach it.
  if (item.kind == MenuItem::Kind::Submenu) return widget;

  auto* id = new std::string(item.id);
  // The widget owns this copy of the id and frees it with itself, so the handlers do not depend on
  // the caller's MenuItem.
  g_object_set_data_full(G_OBJECT(widget), "mirn-id", id, [](gpointer p) { delete static_cast<std::string*>(p); });
  if (popup) {
    auto* holder = new std::shared_ptr<std::optional<std::string>>(chosen);
    g_object_set_data_full(G_OBJECT(widget), "mirn-chosen", holder,
                           [](gpointer p) { delete static_cast<std::shared_ptr<std::optional<std::string>>*>(p); });
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer) {
                       auto* h = static_cast<std::shared_ptr<std::optional<std::string>>*>(
                           g_object_get_data(G_OBJECT(mi), "mirn-chosen"));
                       **h = *static_cast<std::string*>(g_object_get_data(G_OBJECT(mi), "mirn-id"));
                     }),
                     nullptr);
    if (item.accelerator) {
      guint key;
      GdkModifierType mods;
      if (parse_accelerator(*item.accelerator, &key, &mods)) {
        // Runs after the tab text was applied, so an accelerator that parses replaces the keys
        // shown from the text.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
        if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
      }
    }
    return widget;
  }

  // A borrowed pointer: the menu owns the widget. If two items share an id, the later one takes
  // the entry.
  w.menu_items[item.id] = widget;
  if (item.accelerator) set_accelerator(w, widget, *item.accelerator);
  g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     // update_menu_item raises this flag around its own change of a tick, which
                     // GTK also reports as "activate". Without the check the page would hear its
                     // own change back as a choice.
                     if (win->syncing) return;
                     // Choosing a radio item activates the one it replaces too, which
                     // is left unchosen: that one was not chosen by anybody.
                     if (GTK_IS_RADIO_MENU_ITEM(mi) && !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(mi))) return;
                     Json payload;
                     payload["id"] = *static_cast<std::string*>(g_object_get_data(G_OBJECT(mi), "mirn-id"));
                     current->self->emit(win->label, "menu", payload);
                   }),
                   &w);
  return widget;
}

// Replaces the shortcut bound to a bar item. The old one goes first, so empty or unparsable text
// ends with none bound. GTK removes an accelerator by its exact key and modifiers, which is why
// the pair in force is kept on the widget.
void GtkShell::Impl::set_accelerator(Window& w, GtkWidget* widget, const std::string& text) {
  auto* old = static_cast<std::pair<guint, GdkModifierType>*>(g_object_get_data(G_OBJECT(widget), "mirn-accel"));
  if (old) {
    gtk_widget_remove_accelerator(widget, w.accel, old->first, old->second);
    g_object_set_data(G_OBJECT(widget), "mirn-accel", nullptr);
  }
  guint key;
  GdkModifierType mods;
  if (text.empty() || !parse_accelerator(text, &key, &mods)) return;
  gtk_widget_add_accelerator(widget, "activate", w.accel, key, mods, GTK_ACCEL_VISIBLE);
  auto* stored = new std::pair<guint, GdkModifierType>(key, mods);
  g_object_set_data_full(G_OBJECT(widget), "mirn-accel", stored,
                         [](gpointer p) { delete static_cast<std::pair<guint, GdkModifierType>*>(p); });
}

void GtkShell::set_menu(const std::string& label, const std::vector<MenuItem>& menu) {
  Window& w = impl_->find(label);
  // The map is emptied before the widgets are destroyed, so it is not left holding pointers to
  // dead ones.
  w.menu_items.clear();
  GList* children = gtk_container_get_children(GTK_CONTAINER(w.menubar));
  for (GList* l = children; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);
  for (const auto& item : menu) {
    GtkWidget* widget = impl_->build_menu_item(w, item, false, nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(w.menubar), widget);
    // The bar itself is kept out of show_all until it has a menu; its items are not.
    gtk_widget_show_all(widget);
  }
  gtk_widget_set_visible(w.menubar, !menu.empty());
}

namespace {

// Reads a built widget back into JSON, calling itself for submenus, so a check sees what GTK holds
// and not what the page asked for. `id` is left out for widgets that carry none, such as submenus
// and editing items.
Json snapshot_of(GtkWidget* item) {
  Json j = Json::object();
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
    j["kind"] = "separator";
    return j;
  }
  const gchar* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  j["text"] = text ? text : "";
  j["enabled"] = static_cast<bool>(gtk_widget_get_sensitive(item));
  if (auto* id = static_cast<std::string*>(g_object_get_data(G_OBJECT(item), "mirn-id"))) j["id"] = *id;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  // A bound shortcut is preferred; otherwise keys merely shown on the label are read from it. A
  // key of 0 means none, and `accel` is then left out.
  if (auto* bound = static_cast<std::pair<guint, GdkModifierType>*>(g_object_get_data(G_OBJECT(item), "mirn-accel"))) {
    gchar* name = gtk_accelerator_get_label(bound->first, bound->second);
    j["accel"] = name;
    g_free(name);
  } else if (GTK_IS_ACCEL_LABEL(child)) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
    if (key) {
      gchar* name = gtk_accelerator_get_label(key, mods);
      j["accel"] = name;
      g_free(name);
    }
  }
  if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
    j["kind"] = "submenu";
    Json items = Json::array();
    GList* children = gtk_container_get_children(GTK_CONTAINER(sub));
    for (GList* l = children; l; l = l->next) items.push_back(snapshot_of(GTK_WIDGET(l->data)));
    g_list_free(children);
    j["items"] = std::move(items);
  } else if (GTK_IS_CHECK_MENU_ITEM(item)) {
    j["kind"] = GTK_IS_RADIO_MENU_ITEM(item) ? "radio" : "check";
    j["checked"] = static_cast<bool>(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    j["mixed"] = static_cast<bool>(gtk_check_menu_item_get_inconsistent(GTK_CHECK_MENU_ITEM(item)));
  } else {
    j["kind"] = "item";
  }
  return j;
}

}  // namespace

Json GtkShell::menu_snapshot(const std::string& label) {
  Window& w = impl_->find(label);
  Json menus = Json::array();
  if (!gtk_widget_get_visible(w.menubar)) return menus;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w.menubar));
  for (GList* l = children; l; l = l->next) menus.push_back(snapshot_of(GTK_WIDGET(l->data)));
  g_list_free(children);
  return menus;
}

Json GtkShell::context_menu_snapshot() const {
  return Json(impl_->last_context_menu);
}

bool GtkShell::activate_menu_item(const std::string& label, const std::string& id) {
  Window& w = impl_->find(label);
  auto it = w.menu_items.find(id);
  // False covers both an unknown id and a disabled item. This test also counts the widget's
  // parents, unlike the plain flag that the snapshot reports.
  if (it == w.menu_items.end() || !gtk_widget_is_sensitive(it->second)) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
  return true;
}

void GtkShell::update_menu_item(const std::string& label, const std::string& id, const MenuItemChange& change) {
  Window& w = impl_->find(label);
  auto it = w.menu_items.find(id);
  if (it == w.menu_items.end()) return;
  GtkWidget* widget = it->second;
  if (change.text) Impl::set_item_text(widget, *change.text);
  if (change.enabled) gtk_widget_set_sensitive(widget, *change.enabled);
  if (change.checked && GTK_IS_CHECK_MENU_ITEM(widget)) {
    w.syncing = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *change.checked);
    w.syncing = false;
  }
  if (change.mixed && GTK_IS_CHECK_MENU_ITEM(widget))
    gtk_check_menu_item_set_inconsistent(GTK_CHECK_MENU_ITEM(widget), *change.mixed);
  // `accelerator` is optional twice over: unset leaves the shortcut alone, while set but holding
  // nothing becomes "" and removes it.
  if (change.accelerator) impl_->set_accelerator(w, widget, change.accelerator->value_or(""));
}

void GtkShell::popup_menu(const std::string& label, const std::vector<MenuItem>& menu, double x, double y,
                          std::function<void(std::optional<std::string>)> chosen) {
  Window& w = impl_->find(label);
  // Stays empty unless an item's handler writes its id, so a menu closed without a choice answers
  // nullopt.
  auto picked = std::make_shared<std::optional<std::string>>();
  // The page's own context menus (a misspelt word's) are read as the web view's are.
  if (impl_->options.automation) {
    impl_->last_context_menu.clear();
    for (const auto& item : menu)
      impl_->last_context_menu.push_back(item.kind == MenuItem::Kind::Separator ? "-" : gtk_mnemonic(item.text));
  }
  GtkWidget* gmenu = gtk_menu_new();
  for (const auto& item : menu)
    gtk_menu_shell_append(GTK_MENU_SHELL(gmenu), impl_->build_menu_item(w, item, true, picked));
  gtk_widget_show_all(gmenu);
  gtk_menu_attach_to_widget(GTK_MENU(gmenu), GTK_WIDGET(w.view), nullptr);

  struct Ctx {
    std::shared_ptr<std::optional<std::string>> picked;
    std::function<void(std::optional<std::string>)> chosen;
    GtkWidget* menu;
    std::vector<std::string>* noted;  // under automation: what is shown, until it closes
  };
  // Freed by one of two paths: the idle callback once the menu has closed, or the branch at the
  // end when it was not shown.
  auto* ctx =
      new Ctx{picked, std::move(chosen), gmenu, impl_->options.automation ? &impl_->last_context_menu : nullptr};
  // An item's "activate" follows the menu's "deactivate": answer once idle.
  g_signal_connect(gmenu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
                     g_idle_add(
                         [](gpointer d) -> gboolean {
                           std::unique_ptr<Ctx> c(static_cast<Ctx*>(d));
                           // Cleared before `chosen` runs, so a popup opened from that callback
                           // can fill the list again without losing it.
                           if (c->noted) c->noted->clear();
                           c->chosen(*c->picked);
                           gtk_widget_destroy(c->menu);
                           return G_SOURCE_REMOVE;
                         },
                         data);
                   }),
                   ctx);
  // Fractions are cut off: x 12.7 becomes 12. The point is relative to the web view's window, and
  // the two north-west gravities put the menu's top left corner there.
  GdkRectangle rect{static_cast<int>(x), static_cast<int>(y), 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(gmenu), gtk_widget_get_window(GTK_WIDGET(w.view)), &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  if (!gtk_widget_get_visible(gmenu)) {
    // No pointer grab could be had: nothing was shown, nothing chosen.
    g_signal_handlers_disconnect_by_data(gmenu, ctx);
    // With the handler disconnected this path is the sole owner, and destroying the menu cannot
    // queue the idle callback with a freed Ctx.
    std::unique_ptr<Ctx> c(ctx);
    c->chosen(std::nullopt);
    gtk_widget_destroy(gmenu);
  }
}

}  // namespace mirn::platform
