#pragma once

#include <memory>
#include <string>

class QWindow;

namespace qn {

// A handle of one of our toplevel windows for another program (xdg-foreign): the portal's dialog takes it as its
// parent_window ("wayland:<handle>"), so GNOME shows the dialog as the window's own and over it. The handle holds
// while this object lives. Exported through Qt's own Wayland connection, on a queue of our own, so that the
// toolkit's events stay where they are.
class ExportedWindow {
public:
    // Null where the window is not on Wayland or the compositor offers no xdg-foreign exporter.
    static std::unique_ptr<ExportedWindow> of(QWindow& window);
    ~ExportedWindow();
    ExportedWindow(const ExportedWindow&) = delete;
    ExportedWindow& operator=(const ExportedWindow&) = delete;

    // "wayland:<handle>", as the portals take a parent window.
    const std::string& parent_window() const { return parent_window_; }

    struct Connection;

private:
    explicit ExportedWindow(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
    std::string parent_window_;
};

}  // namespace qn
