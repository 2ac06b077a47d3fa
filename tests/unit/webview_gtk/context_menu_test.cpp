// The context menu keeps no item that would open a new window (the shell has
// one and refuses others), and removing them leaves no stray separators.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "webview/gtk/window.h"

namespace quenlith::webview::gtk {
namespace {

// Stands for a separator in the action lists below. Menu turns it into a real separator item and
// Actions turns such an item back into it, so a menu can be compared as a plain vector.
constexpr auto kSep = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// Items keep the order of the list, and a submenu, if given, comes last under "More". Each new
// item starts with a floating reference that the menu takes over, so only the menu itself is left
// for the caller to release.
WebKitContextMenu* Menu(const std::vector<WebKitContextMenuAction>& actions, WebKitContextMenu* submenu = nullptr) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (auto action : actions) {
        webkit_context_menu_append(menu, action == kSep ? webkit_context_menu_item_new_separator()
                                                        : webkit_context_menu_item_new_from_stock_action(action));
    }
    if (submenu) webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu("More", submenu));
    return menu;
}

// Reads one level only: the entries of a submenu are not listed, which is why the last check calls
// this on the inner menu itself.
std::vector<WebKitContextMenuAction> Actions(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuAction> out;
    // The list belongs to the menu, so it is walked but not freed. An empty menu gives a null list
    // and so an empty vector, as the third case expects.
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        out.push_back(webkit_context_menu_item_is_separator(item) ? kSep
                                                                   : webkit_context_menu_item_get_stock_action(item));
    }
    return out;
}

TEST(ContextMenu, NoItemOpensANewWindowAndNoSeparatorIsLeftOver) {
    using A = WebKitContextMenuAction;
    struct Case {
        std::vector<A> before, after;
    } cases[] = {
        // A link: "Open Link" stays, its new-window twin goes.
        {{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, kSep,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, kSep, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
          WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
        // A group emptied entirely takes its separators with it, at the ends too.
        {{WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, kSep, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
          kSep, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, kSep, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSep,
          WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, kSep, WEBKIT_CONTEXT_MENU_ACTION_RELOAD}},
        {{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW}, {}},
    };
    for (const auto& c : cases) {
        g_autoptr(WebKitContextMenu) menu = Menu(c.before);
        DropNewWindowItems(menu);
        // In the second case, dropping the four new-window items alone would leave separator,
        // copy, separator, separator, reload, separator. Only the separator between copy and
        // reload may remain.
        EXPECT_EQ(Actions(menu), c.after);
    }
    // Inside a submenu too.
    WebKitContextMenu* inner = Menu({WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_COPY});
    g_autoptr(WebKitContextMenu) outer = Menu({WEBKIT_CONTEXT_MENU_ACTION_GO_BACK}, inner);
    // Only the outer menu is passed, so the inner one can change only if the call goes down into
    // submenus.
    DropNewWindowItems(outer);
    EXPECT_EQ(Actions(inner), std::vector<A>{WEBKIT_CONTEXT_MENU_ACTION_COPY});
}

}  // namespace
}  // namespace quenlith::webview::gtk
