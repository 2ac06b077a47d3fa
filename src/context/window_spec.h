// The definition of a window and its web view, as compiled into the program.
// Unset settings are std::nullopt and follow the window shell's defaults.
#pragma once

#include <optional>
#include <string>

#include "url/url.h"

namespace quenlith::context {

struct WindowSpec {
    std::string label;
    bool create = true;            // created by the shell itself at start-up
    url::Url url;                  // external start location
    std::string title;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<double> x, y;
    bool center = false;
    std::optional<bool> prevent_overflow;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool fullscreen = false, maximized = false;
    bool focus = true, focusable = true, visible = true;
    bool decorations = true, shadow = true, transparent = false;
    bool always_on_top = false, always_on_bottom = false, skip_taskbar = false, content_protected = false;
    std::optional<std::string> theme, background_color, window_effects, window_classname, parent;
    std::optional<std::string> user_agent, proxy_url, additional_browser_args, data_directory;
    bool incognito = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool javascript_disabled = false;
    bool general_autofill_enabled = true;
    bool use_https_scheme = false;
    std::optional<bool> devtools, background_throttling;
    std::string scroll_bar_style = "default";
    // Read only on other operating systems; kept so the definition is whole.
    std::string title_bar_style = "visible";
    bool hidden_title = false, accept_first_mouse = false, visible_on_all_workspaces = false;
    bool allow_link_preview = true, disable_input_accessory_view = false;
    std::optional<std::string> tabbing_identifier, traffic_light_position, data_store_identifier;
    std::optional<std::string> activity_name, created_by_activity_name, requested_by_scene_identifier;
};

}  // namespace quenlith::context
