// The engine's context menu, less the items that open what they point at in
// a window of its own ("Open Link in New Window" and its kin): the shell has
// one window and refuses new ones, so they would do nothing. What the link
// itself does (a click) stays the way to follow it.
#include "policy/context_menus.h"
#include "webview/gtk/runtime.h"

namespace quenlith::webview::gtk {

namespace {

// The stock action's name ("open-link-in-new-window"); custom items have none.
bool OpensAnotherWindow(WebKitContextMenuAction action) {
    if (action == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) return false;
    static auto* const actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    const GEnumValue* value = g_enum_get_value(actions, action);
    return value && policy::OpensAnotherWindow(value->value_nick);
}

bool IsSeparator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    DropNewWindowItems(menu);
    return FALSE;   // the engine shows what is left
}

}  // namespace

void DropNewWindowItems(WebKitContextMenu* menu) {
    // The list changes as items go: collect first.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* node = items; node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (OpensAnotherWindow(webkit_context_menu_item_get_stock_action(item))) {
            webkit_context_menu_remove(menu, item);
        } else if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
            DropNewWindowItems(submenu);
        }
    }
    g_list_free(items);
    // A removed item leaves no separator at either end or next to another one.
    items = g_list_copy(webkit_context_menu_get_items(menu));
    bool after_item = false;
    WebKitContextMenuItem* pending = nullptr;   // a separator kept only if an item follows
    for (GList* node = items; node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (!IsSeparator(item)) {
            after_item = true;
            pending = nullptr;
        } else if (!after_item || pending) {
            webkit_context_menu_remove(menu, item);
        } else {
            pending = item;
        }
    }
    if (pending) webkit_context_menu_remove(menu, pending);
    g_list_free(items);
}

void ConnectContextMenu(Window& window) {
    g_signal_connect(window.view.get(), "context-menu", G_CALLBACK(OnContextMenu), &window);
}

}  // namespace quenlith::webview::gtk
