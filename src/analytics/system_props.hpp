#pragma once
// The system properties sent with every usage event. They describe the software only: no host
// name, user name, path or machine identifier.
#include <string>
#include <string_view>

#include "app/app_paths.hpp"
#include "app/json.hpp"

namespace analytics {

struct SystemProps {
    bool is_debug = false;
    std::string os_name = "Linux";
    std::string os_version;  // VERSION_ID of /etc/os-release
    std::string locale;      // "it-IT"
    std::string app_version;
    std::string engine_name = "WebKitGTK";
    std::string engine_version;
    std::string sdk_version;
};
json to_json(const SystemProps& p);

// The language tag of a POSIX locale name: "it_IT.UTF-8@euro" gives "it-IT"; "C", "POSIX" and
// anything odd give "".
std::string locale_tag(std::string_view posix_locale);

// VERSION_ID of an os-release text, unquoted; "" when absent.
std::string os_version_id(std::string_view os_release);

// The properties of this process: locale from LC_ALL, LC_MESSAGES or LANG (the first set), the
// system version from the os-release file.
SystemProps system_props(const std::string& app_version, const std::string& engine_version,
                         const app::EnvLookup& env = app::process_env,
                         const std::string& os_release_path = "/etc/os-release");

}  // namespace analytics
