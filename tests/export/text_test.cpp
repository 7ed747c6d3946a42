/*
 * Checks the text helpers on literal strings: last_line skips one final newline and trims the
 * line, so "x\n\n" ends in an empty line rather than in "x".
 */
#include "export/text.hpp"

#include <gtest/gtest.h>

TEST(ProgramText, LastLineAndExitStatus) {
    EXPECT_EQ(exporter::last_line("a\r\nlast line \n"), "last line");
    EXPECT_EQ(exporter::last_line("only"), "only");
    EXPECT_EQ(exporter::last_line("x\n\n"), "");
    EXPECT_EQ(exporter::last_line(""), "");

    EXPECT_EQ(exporter::exit_text(1), "1");
    EXPECT_EQ(exporter::exit_text(std::nullopt), "none, ended by a signal");
}

TEST(ProgramText, TrimRemovesOnlySurroundingWhiteSpace) {
    EXPECT_EQ(exporter::trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(exporter::trim("   "), "");
}
