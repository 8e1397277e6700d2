#include "model/measurement.hpp"
#include "model/scan_error.hpp"

#include <gtest/gtest.h>

namespace difrak::scans {
namespace {

TEST(FormatName, EveryFormatRoundTripsThroughItsName) {
    for (auto format : {Format::xy, Format::xye, Format::csv, Format::gsas, Format::bruker_raw,
                        Format::xrdml, Format::rasx, Format::brml, Format::uxd, Format::ras,
                        Format::stoe_raw, Format::chi}) {
        EXPECT_EQ(format_from_name(format_name(format)), format);
    }
    EXPECT_FALSE(format_from_name("XY").has_value());
    EXPECT_FALSE(format_from_name("").has_value());
}

TEST(Meta, KeepsTheOrderStatedAndReplacesInPlace) {
    Meta meta;
    meta.set("wavelength", 1.5406);
    meta.set("anode", std::string("Cu"));
    meta.set("wavelength", 1.54056);
    ASSERT_EQ(meta.entries().size(), 2u);
    EXPECT_EQ(meta.entries()[0].first, "wavelength");
    EXPECT_EQ(std::get<double>(meta.entries()[0].second), 1.54056);
    EXPECT_EQ(std::get<std::string>(*meta.find("anode")), "Cu");
    EXPECT_EQ(meta.find("sample"), nullptr);
}

TEST(ScanError, FormatMessagesNameTheFormat) {
    EXPECT_EQ(ScanError::format(Format::bruker_raw, "range 2: steps run past the end (byte 96)")
                  .message(),
              "bruker_raw: range 2: steps run past the end (byte 96)");
    EXPECT_EQ(ScanError(IoError::custom("gone")).kind(), ScanError::Kind::Io);
}

}  // namespace
}  // namespace difrak::scans
