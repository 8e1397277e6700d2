/*
 * Checks the format table that maps each supported format to its name, reader, extensions and fuzz
 * target. Each row must be complete and unique, and the lookups by format, name and extension must
 * lead back to that same row. The public list returned by scans::formats must share the table's
 * own arrays rather than copy them. Each row's format must also be read by a reader that reports
 * that format.
 */
#include "formats/registry.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "front/read_measurement.hpp"

namespace difrak::formats {
namespace {

// Two levels above the test data folder; the fuzz target files are looked up under it.
const std::filesystem::path kRepository = std::filesystem::path(DIFRAK_TEST_DATA).parent_path().parent_path();

TEST(FormatTable, EveryRowIsComplete) {
    std::set<std::string_view> names;
    for (const FormatRow& row : format_table()) {
        EXPECT_FALSE(row.name.empty());
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " named twice";
        EXPECT_NE(row.read, nullptr) << row.name;
        EXPECT_FALSE(row.real_folders.empty()) << row.name;
        // Each row's fuzz_target must name an existing file fuzz/targets/<fuzz_target>.cpp.
        EXPECT_TRUE(std::filesystem::is_regular_file(kRepository / "fuzz" / "targets" /
                                                     (std::string(row.fuzz_target) + ".cpp")))
            << row.name << ": no fuzz target " << row.fuzz_target;
        // Comparing addresses proves that row_of hands back the table's own row and not an equal
        // copy.
        EXPECT_EQ(&row_of(row.format), &row);
        EXPECT_EQ(row_named(row.name), &row);
    }
    // An unknown name, whether "XY" or empty, gives null rather than some row.
    EXPECT_EQ(row_named("XY"), nullptr);
    EXPECT_EQ(row_named(""), nullptr);
}

TEST(FormatTable, ThePublicTableIsTheTableWithoutItsReaders) {
    const auto table = format_table();
    const auto infos = scans::formats();
    ASSERT_EQ(infos.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(infos[i].format, table[i].format);
        EXPECT_EQ(infos[i].name, table[i].name);
        // Equal data pointers show that the public info views the table's extension array itself;
        // the sizes are checked separately because equal pointers alone do not fix the length.
        EXPECT_EQ(infos[i].extensions.data(), table[i].extensions.data()) << table[i].name;
        EXPECT_EQ(infos[i].extensions.size(), table[i].extensions.size()) << table[i].name;
        EXPECT_EQ(infos[i].also_seen_as.data(), table[i].also_seen_as.data()) << table[i].name;
        EXPECT_EQ(infos[i].also_seen_as.size(), table[i].also_seen_as.size()) << table[i].name;
    }
}

TEST(FormatTable, AnExtensionNamesOneFormatAtMost) {
    std::set<std::string_view> seen;
    for (const FormatRow& row : format_table()) {
        for (const std::string_view extension : row.extensions) {
            EXPECT_TRUE(seen.insert(extension).second) << extension << " names two formats";
            // Lookup by extension must give back the format of the row that lists it.
            EXPECT_EQ(format_named_by(extension), row.format) << extension;
            // An extension is the whole name after the dot: lower case, no dot.
            EXPECT_EQ(extension.find_first_of(".ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string_view::npos);
        }
    }
    // Shared by several formats, so they name none.
    for (const std::string_view shared : {"raw", "dat", "txt", ""})
        EXPECT_FALSE(format_named_by(shared).has_value()) << shared;
}

TEST(FormatTable, ANamedFormatIsReadByItsRow) {
    // A reader stamps its own format on what it returns, so a row dispatched to another
    // format's reader shows. Two columns are taken by the column readers and refused by most.
    const std::string text = "10 100\n10.5 110\n11 120\n";
    for (const FormatRow& row : format_table()) {
        // The file name is empty, so only the format argument can choose the reader.
        const auto result = scans::read_measurement(ByteSource::memory(text), "", row.format);
        if (result) {
            EXPECT_EQ(result->format, row.format) << row.name;
        } else {
            // A reader may refuse the two-column text, but the xy row must accept it.
            EXPECT_NE(row.format, Format::xy) << result.error().message();
        }
    }
}

}  // namespace
}  // namespace difrak::formats
