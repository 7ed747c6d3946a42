#pragma once
// The velvideo scheme of the web view: the custom scheme form answered by the velvideo handler,
// and the http://velvideo.localhost form through the loopback proxy set as the web view's
// network proxy, which only this web view can use (per-launch credential).
#include <webkit2/webkit2.h>

#include <expected>
#include <string>

#include "shell/shell_state.hpp"

namespace shell {

// The scheme and its loopback proxy for the web context.
std::expected<void, std::string> attach_video_scheme(ShellState& shell, WebKitWebContext* context,
                                                     WebKitWebsiteDataManager* data);

}  // namespace shell
