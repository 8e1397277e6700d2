/*
 * Holds one compile-time table of format rows from which every lookup here is derived: by
 * enumeration value, by name, by extension, and the public list of format infos. Static assertions
 * tie the table to the Format enumeration, so a row's position equals its format's value and
 * row_of can index directly. Name and extension lookups scan the rows in detection order and take
 * the first match. The difrak::scans functions at the end only forward to these lookups.
 */
#include "formats/registry.hpp"

#include <algorithm>
#include <array>

#include <difrak/scans.hpp>

#include "formats/readers.hpp"

namespace difrak::formats {
namespace {

// Fixed-size arrays of names; each converts to the std::span fields of FormatRow, so lists of
// different lengths fit one row type.
template <std::size_t N>
using Names = std::array<std::string_view, N>;

// An empty list: a row with kNone extensions is never returned by format_named_by, and one with
// kNone also_seen_as has no weaker extensions.
constexpr Names<0> kNone{};
constexpr Names<1> kXy{"xy"}, kXye{"xye"}, kCsv{"csv"}, kXrdml{"xrdml"}, kRasx{"rasx"},
    kBrml{"brml"}, kUxd{"uxd"}, kRas{"ras"}, kChi{"chi"}, kRaw{"raw"}, kGsasFolder{"gsas_raw"},
    kBrukerFolder{"bruker_raw"}, kCif{"cif"}, kPdcifFolder{"pdcif"}, kDat{"dat"}, kCpi{"cpi"},
    kMdi{"mdi"}, kXdd{"xdd"}, kUdf{"udf"}, kNexusFolder{"nexus"},
    // The collection holds no file of these yet; a folder that is not there seeds nothing.
    kCpiFolder{"cpi"}, kDbwsFolder{"dbws"}, kXddFolder{"xfit_xdd"}, kMdiFolder{"jade_mdi"},
    kPhilipsRdFolder{"philips_rd"}, kPhilipsUdfFolder{"philips_udf"},
    kRigakuDatFolder{"rigaku_dat"};
// "dat", "txt", "asc" and "raw" appear only in also_seen_as fields, never in extensions, so
// format_named_by gives nothing for them.
constexpr Names<2> kText{"dat", "txt"}, kStoeFolders{"stoe_raw", "bruker_raw"},
    kFullprofFolders{"fullprof", "riet7"}, kRd{"rd", "sd"}, kRigakuDat{"dat", "asc"};
constexpr Names<3> kDbws{"dbw", "rit", "neu"};
constexpr Names<5> kNexus{"nxs", "h5", "hdf5", "hdf", "nx5"};
constexpr Names<8> kGsas{"gsa", "gsas", "gss", "fxye", "xra", "cwn", "gda", "fxy"};

// In detection order: magic numbers first, then markers in text, rows of numbers last. The column
// formats share one fuzz target: their rows differ only in the count and the separator.
constexpr std::array kRows = {
    FormatRow{Format::stoe_raw, "stoe_raw", kNone, kRaw, scans::read_stoe_raw,
              scans::claims_stoe_raw, "scans_stoe_raw", kStoeFolders},
    FormatRow{Format::bruker_raw, "bruker_raw", kNone, kRaw, scans::read_bruker_raw,
              scans::claims_bruker_raw, "scans_bruker_raw", kBrukerFolder},
    FormatRow{Format::philips_rd, "philips_rd", kRd, kNone, scans::read_philips_rd,
              scans::claims_philips_rd, "scans_philips_rd", kPhilipsRdFolder},
    FormatRow{Format::brml, "brml", kBrml, kNone, scans::read_brml, scans::claims_brml,
              "scans_brml", kBrml},
    FormatRow{Format::rasx, "rasx", kRasx, kNone, scans::read_rasx, scans::claims_rasx,
              "scans_rasx", kRasx},
    FormatRow{Format::nexus, "nexus", kNexus, kNone, scans::read_nexus, scans::claims_nexus,
              "scans_nexus", kNexusFolder},
    FormatRow{Format::xrdml, "xrdml", kXrdml, kNone, scans::read_xrdml, scans::claims_xrdml,
              "scans_xrdml", kXrdml},
    FormatRow{Format::ras, "ras", kRas, kNone, scans::read_ras, scans::claims_ras, "scans_ras",
              kRas},
    FormatRow{Format::rigaku_dat, "rigaku_dat", kNone, kRigakuDat, scans::read_rigaku_dat,
              scans::claims_rigaku_dat, "scans_rigaku_dat", kRigakuDatFolder},
    FormatRow{Format::philips_udf, "philips_udf", kUdf, kNone, scans::read_philips_udf,
              scans::claims_philips_udf, "scans_philips_udf", kPhilipsUdfFolder},
    FormatRow{Format::uxd, "uxd", kUxd, kNone, scans::read_uxd, scans::claims_uxd, "scans_uxd",
              kUxd},
    FormatRow{Format::cpi, "cpi", kCpi, kNone, scans::read_cpi, scans::claims_cpi, "scans_cpi",
              kCpiFolder},
    FormatRow{Format::gsas, "gsas", kGsas, kRaw, scans::read_gsas, scans::claims_gsas,
              "scans_gsas", kGsasFolder},
    FormatRow{Format::pdcif, "pdcif", kCif, kNone, scans::read_pdcif, scans::claims_pdcif,
              "scans_pdcif", kPdcifFolder},
    FormatRow{Format::jade_mdi, "jade_mdi", kMdi, kNone, scans::read_jade_mdi,
              scans::claims_jade_mdi, "scans_jade_mdi", kMdiFolder},
    FormatRow{Format::chi, "chi", kChi, kNone, scans::read_chi, scans::claims_chi, "scans_chi",
              kChi},
    // DBWS and XDD headers are FullProf's free one too: they claim what FullProf's reading would
    // not take (fields that touch, a /* */ comment), DBWS's standard layout, or their names.
    FormatRow{Format::dbws, "dbws", kDbws, kNone, scans::read_dbws, scans::claims_dbws,
              "scans_dbws", kDbwsFolder},
    FormatRow{Format::xfit_xdd, "xfit_xdd", kXdd, kNone, scans::read_xfit_xdd,
              scans::claims_xfit_xdd, "scans_xfit_xdd", kXddFolder},
    FormatRow{Format::fullprof, "fullprof", kNone, kDat, scans::read_fullprof,
              scans::claims_fullprof, "scans_fullprof", kFullprofFolders},
    FormatRow{Format::csv, "csv", kCsv, kNone, scans::read_csv, scans::claims_csv,
              "scans_columns", kCsv},
    FormatRow{Format::xye, "xye", kXye, kNone, scans::read_xye, scans::claims_xye,
              "scans_columns", kXye},
    FormatRow{Format::xy, "xy", kXy, kText, scans::read_xy, scans::claims_xy, "scans_columns",
              kXy},
};

// Row i must carry the format whose value is i; with the size check below, the table has exactly
// Format::xy + 1 rows, each at its own index.
constexpr bool rows_follow_the_enumeration() {
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (static_cast<std::size_t>(kRows[i].format) != i) return false;
    return true;
}
static_assert(rows_follow_the_enumeration(), "one row per format, in the enumeration's order");

// The table's public face (<difrak/scans.hpp>): each row without its reader and checks.
constexpr auto kInfos = [] {
    // Built at compile time; the names and spans copied here point into the constexpr arrays
    // above, which live for the whole program.
    std::array<scans::FormatInfo, kRows.size()> infos{};
    for (std::size_t i = 0; i < kRows.size(); ++i)
        infos[i] = {kRows[i].format, kRows[i].name, kRows[i].extensions, kRows[i].also_seen_as};
    return infos;
}();

}  // namespace

// The span covers the whole table in detection order, the order in which callers ask each row's
// claims.
std::span<const FormatRow> format_table() { return kRows; }
static_assert(kRows.size() == static_cast<std::size_t>(Format::xy) + 1, "a row for every format");

// Indexes without searching, so format must be one of the enumeration's values; the static
// assertions keep that index on the matching row.
const FormatRow& row_of(Format format) { return kRows[static_cast<std::size_t>(format)]; }

// Linear, case-sensitive search on name: "xy" finds the last row, "XY" finds nothing.
const FormatRow* row_named(std::string_view name) {
    const auto found = std::ranges::find(kRows, name, &FormatRow::name);
    return found == kRows.end() ? nullptr : &*found;
}

// An empty extension returns nothing before any search. Otherwise the first row whose extensions
// list holds the exact text wins: "gsa" gives gsas, "GSA" and "raw" give nothing.
std::optional<Format> format_named_by(std::string_view extension) {
    if (extension.empty()) return std::nullopt;
    for (const FormatRow& row : kRows)
        if (std::ranges::find(row.extensions, extension) != row.extensions.end()) return row.format;
    return std::nullopt;
}

}  // namespace difrak::formats

namespace difrak::scans {

// The same rows and order as format_table, without reader, check, fuzz target or folders.
std::span<const FormatInfo> formats() { return formats::kInfos; }

std::string_view format_name(Format format) { return formats::row_of(format).name; }

// A null row from row_named becomes an empty optional, so unknown and wrongly cased names both
// give nothing.
std::optional<Format> format_from_name(std::string_view name) {
    const formats::FormatRow* row = formats::row_named(name);
    return row ? std::optional(row->format) : std::nullopt;
}

}  // namespace difrak::scans
