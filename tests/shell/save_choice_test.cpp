/*
 * Checks the path a save dialog ends up with: complete_save_path adds the filter's extension where
 * the chosen name has none and tells whether to ask about replacing a file, and default_extension
 * takes that extension from JSON options.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/save_choice.hpp"
#include "support/temp_dir.hpp"

using shell::complete_save_path;
using shell::default_extension;

TEST(SaveChoice, AddsTheFilterExtensionToANameWithoutOne) {
    testing_support::TempDir dir;
    const std::string folder = dir.path().string();
    // This file exists under the completed name alone, so choosing "taken" leads to a file the
    // user has not yet agreed to replace.
    std::ofstream(dir / "taken.mp4") << "x";
    std::ofstream(dir / "plain") << "x";
    struct Case {
        // The leading dot of .hidden does not count as an extension, so it becomes .hidden.mp4,
        // while clip.mov keeps its own.
        std::string chosen, extension, path;
        bool ask;
    } cases[] = {
        {folder + "/Finale", "mp4", folder + "/Finale.mp4", false},
        {folder + "/Finale.mp4", "mp4", folder + "/Finale.mp4", false},
        {folder + "/Finale.MP4", "mp4", folder + "/Finale.MP4", false},
        {folder + "/clip.mov", "mp4", folder + "/clip.mov", false},
        {folder + "/.hidden", "mp4", folder + "/.hidden.mp4", false},
        {folder + "/taken", "mp4", folder + "/taken.mp4", true},
        // The dialog itself confirmed replacing the name as typed.
        {folder + "/plain", "mp4", folder + "/plain.mp4", false},
        {folder + "/Finale", "", folder + "/Finale", false},
    };
    for (const auto& c : cases) {
        auto choice = complete_save_path(c.chosen, c.extension);
        EXPECT_EQ(choice.path, c.path) << c.chosen;
        EXPECT_EQ(choice.ask_replace, c.ask) << c.chosen;
    }
}

TEST(SaveChoice, TakesTheFirstExtensionOfTheFirstFilter) {
    EXPECT_EQ(default_extension(json::parse(
                  R"({"filters":[{"name":"Video MP4","extensions":["mp4","m4v"]},{"extensions":["mov"]}]})")),
              "mp4");
    // Missing, empty or wrongly typed parts give an empty extension instead of an exception, and
    // complete_save_path then leaves the name as it is.
    for (const char* text : {R"({})", R"({"filters":[]})", R"({"filters":[{"name":"x"}]})",
                             R"({"filters":[{"extensions":[1]}]})", R"({"filters":"mp4"})", R"([])"})
        EXPECT_EQ(default_extension(json::parse(text)), "") << text;
}
