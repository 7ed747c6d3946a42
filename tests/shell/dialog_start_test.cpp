/*
 * Checks how a proposed path is split into a starting folder and a file name for a dialog. The
 * result depends on the disk, so the cases use a temporary directory with one folder and one file
 * in it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/dialog_start.hpp"
#include "support/temp_dir.hpp"

using shell::dialog_start;

TEST(DialogStart, OpensWhereTheDefaultPathPointsAndProposesItsName) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir / "exports");
    std::ofstream(dir / "exports" / "old.mp4") << "x";
    const std::string exports = (dir / "exports").string();
    struct Case {
        std::string path;
        bool save;
        // An empty optional means that the dialog gets no setting for that part. A name is
        // proposed only when saving, and a folder only when it exists: "gone" is never created, so
        // that case keeps just "a.mp4".
        std::optional<std::string> folder, name;
    } cases[] = {
        // The editor proposes a bare file name: the dialog keeps its own folder, never the
        // process's working directory.
        {"Partita finale.mp4", true, std::nullopt, "Partita finale.mp4"},
        {"Partita finale.mp4", false, std::nullopt, std::nullopt},
        {"clips/a.mp4", true, std::nullopt, "a.mp4"},
        {exports + "/new cut.mp4", true, exports, "new cut.mp4"},
        {exports + "/old.mp4", false, exports, std::nullopt},
        {exports, true, exports, std::nullopt},
        {(dir / "gone" / "a.mp4").string(), true, std::nullopt, "a.mp4"},
        {"", true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto start = dialog_start(c.path, c.save);
        EXPECT_EQ(start.folder, c.folder) << c.path;
        EXPECT_EQ(start.name, c.name) << c.path;
    }
}
