#pragma once
// The desktop services on GTK: windows by label, libnotify notifications, the file manager's
// D-Bus interface and GLib process spawning.
#include <map>
#include <memory>
#include <string>

#include "app/app_handle.hpp"

namespace shell {

class GtkDesktop : public app::Desktop {
public:
    explicit GtkDesktop(std::string product_name);

    void add_window(std::shared_ptr<app::Window> window);
    std::shared_ptr<app::Window> find_window(const std::string& label) override;
    std::expected<void, std::string> notify(const std::string& title, const std::string& body) override;
    std::expected<void, std::string> show_items(const std::vector<std::string>& uris) override;
    std::expected<void, std::string> spawn(const std::vector<std::string>& argv) override;

private:
    std::string product_name_;
    std::map<std::string, std::shared_ptr<app::Window>> windows_;
};

// The body as the notification server should get it: markup characters escaped when the
// server interprets markup in bodies, unchanged otherwise.
std::string notification_body(const std::string& body, bool server_reads_markup);

}  // namespace shell
