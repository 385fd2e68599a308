#pragma once

#include <string_view>

namespace mirn {

// Every name the page may call, in one table: the program's commands, then
// the shell's own. Registering a command under any other name is a fault of
// the program, found when it starts; calling one is refused.
inline constexpr std::string_view kCommandNames[] = {
    // documents, drafts, recent files, pictures, exports, the update check
    "window_boot",
    "open_path",
    "document_bytes",
    "pick_file",
    "open_in_new_window",
    "set_dirty",
    "quit_app",
    "save_document",
    "save_changes",
    "reload_document",
    "keep_mine",
    "show_version",
    "draft_save",
    "draft_take",
    "draft_delete",
    "draft_discard",
    "recent_list",
    "recent_remove",
    "recent_clear",
    "open_relative",
    "save_asset",
    "local_image",
    "read_picture",
    "save_html",
    "export_pdf",
    "check_update",
    // the versions a save keeps, and the copy a disk change kept
    "list_versions",
    "read_version",
    "open_version",
    "forget_versions",
    "read_copy",
    // spelling with the desktop's dictionaries
    "spelling_languages",
    "spelling_check",
    "spelling_suggest",
    "spelling_add",
    // the window: title, size, menus, dialogs, the desktop
    "shell:set_title",
    "shell:set_size",
    "shell:set_fullscreen",
    "shell:window_state",
    "shell:close",
    "shell:destroy",
    "shell:set_menu",
    "shell:update_menu_item",
    "shell:popup_menu",
    "shell:app_info",
    "shell:app_data_dir",
    "shell:open_url",
    "shell:page_colour",
    "shell:own_caret",
    "shell:print",
    "shell:clipboard_text",
    "shell:copy_rich",
    "shell:clipboard_image",
    "shell:dropped_file",
    // under --automation only
    "shell:menu_snapshot",
    "shell:activate_menu_item",
    "shell:context_menu_snapshot",
    "shell:caret_snapshot",
    "shell:test_drop",
};

}  // namespace mirn
