// XRDML: an XML document in which a diffractometer records its scans. This reader looks for
// a few element names (compared by local name, so any prefix is dropped) and nothing else:
//
//   <positions axis="2Theta" unit="deg">        a 2-theta block (the axis value is unescaped,
//     <startPosition>10</startPosition>         exact and case-sensitive)
//     <endPosition>20</endPosition>             start and end: one number each
//   </positions>
//   <intensities>5 7 9 ...</intensities>        numbers separated by white space
//
// Schema 2.x writes `counts` instead: what the detector saw, before the attenuator is allowed
// for. Its scan's `beamAttenuationFactors` (written before it) gives one factor per count, and
// each count is multiplied by its factor (a different number of factors is an error);
// `intensities` are already corrected and kept as read.
//
//   <beamAttenuationFactors>182 182 1</beamAttenuationFactors>
//   <counts>11406 11390 1747520</counts>        ->  y = 2075892, 2072980, 1747520
//
// Positions of other axes, units, counting times and every other element are passed over;
// empty-element tags of these names count for nothing. Reading stops at the first closing
// intensities (or counts) tag after which start, end and at least one intensity are known, so
// a document with several scans gives its first complete one. An input that ends inside an
// intensities or counts element is cut short and fails: its numbers would be spread over the
// whole 2-theta range. The x values are spread evenly:
// x[i] = start + step * i with step = (end - start) / (n - 1.0), two roundings each.
//
//   start 10, end 20, 11 intensities  ->  x = 10, 11, ..., 20

#include "formats/xrdml/pattern.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/evenly_spaced.hpp"
#include "base/text.hpp"
#include "xml/attributes.hpp"
#include "xml/reader.hpp"
#include "xml/unescape.hpp"
#include "base/number_list.hpp"

namespace difrak {
namespace {

ReadResult fail(std::string message) { return std::unexpected(ReadError::parse(std::move(message))); }

enum class Name {
    Positions, StartPosition, EndPosition, Intensities, Counts, AttenuationFactors, Scan, Other
};

Name classify(std::string_view tag_name) {
    const std::string_view local = xml::local_name(tag_name);
    if (local == "positions") return Name::Positions;
    if (local == "startPosition") return Name::StartPosition;
    if (local == "endPosition") return Name::EndPosition;
    if (local == "intensities") return Name::Intensities;
    if (local == "counts") return Name::Counts;
    if (local == "beamAttenuationFactors") return Name::AttenuationFactors;
    if (local == "scan") return Name::Scan;
    return Name::Other;
}

struct Scan {
    bool axis = false;       // inside a positions element of the 2-theta axis
    bool in_start = false;   // inside a startPosition opened within a 2-theta block
    bool in_end = false;     // inside an endPosition opened within a 2-theta block
    bool in_intensities = false;  // inside intensities or counts
    bool in_factors = false;      // inside beamAttenuationFactors
    std::optional<double> start;
    std::optional<double> end;
    std::vector<double> intensities;
    // The open counts element's first value in `intensities`.
    std::optional<std::size_t> counts_from;
    // The current scan's attenuation factors, once its element has opened.
    std::optional<std::vector<double>> factors;

    bool complete() const { return !intensities.empty() && start && end; }
};

// Multiplies the counts just read, intensities[from..], by the scan's attenuation factors.
std::expected<void, std::string> attenuate(Scan& scan, std::size_t from) {
    if (!scan.factors) return {};
    const std::size_t counts = scan.intensities.size() - from;
    const std::vector<double>& factors = *scan.factors;
    if (factors.size() != counts)
        return std::unexpected("XRDML beamAttenuationFactors hold " + std::to_string(factors.size()) +
                               " values for " + std::to_string(counts) + " counts");
    for (std::size_t i = 0; i < counts; ++i) scan.intensities[from + i] *= factors[i];
    return {};
}

// Whether a positions start tag names the 2-theta axis. Every attribute is walked, so that an
// ill-formed one anywhere in the tag fails the read.
std::expected<bool, std::string> names_two_theta(std::string_view content, std::string& scratch) {
    bool two_theta = false;
    xml::Attributes attributes(content);
    while (auto attribute = attributes.next()) {
        if (!*attribute) return std::unexpected("XRDML attribute error: " + attribute->error().text());
        if ((*attribute)->key != "axis") continue;
        auto value = xml::unescape((*attribute)->value, scratch);
        if (!value) return std::unexpected("XRDML attribute decode error: " + value.error().text());
        two_theta = *value == "2Theta";
    }
    return two_theta;
}

ReadResult finish(Scan& scan) {
    if (!scan.start) return fail("XRDML missing 2Theta start position");
    if (!scan.end) return fail("XRDML missing 2Theta end position");
    if (scan.intensities.empty()) return fail("XRDML intensities not found");
    std::vector<double> x = evenly_spaced_between(*scan.start, *scan.end, scan.intensities.size());
    return Pattern{std::move(x), std::move(scan.intensities), std::nullopt};
}

}  // namespace

ReadResult parse_xrdml(ByteSource source) {
    // The longest event cannot outgrow the input, so a known input size bounds the buffer and
    // spares a long intensity text the chain of doubling copies. Reserved bytes that are never
    // written cost no memory; the cap keeps a huge file from reserving address space in vain.
    // Texts of input in memory are read in place, and tags are short.
    constexpr std::uint64_t kReserveCap = std::uint64_t{64} << 20;
    std::string buffer;
    if (!source.remaining_memory()) {
        if (auto size = source.size()) buffer.reserve(static_cast<std::size_t>(std::min(*size, kReserveCap)));
    }
    xml::Reader reader(source);
    Scan scan;
    std::string scratch;
    for (;;) {
        buffer.clear();
        auto event = reader.read_event(buffer);
        if (!event) return fail("XRDML parse error: " + event.error().text());
        switch (event->kind) {
            case xml::EventKind::Start:
                switch (classify(xml::tag_name(event->content))) {
                    case Name::Positions: {
                        scan.axis = false;
                        auto two_theta = names_two_theta(event->content, scratch);
                        if (!two_theta) return fail(std::move(two_theta.error()));
                        scan.axis = *two_theta;
                        break;
                    }
                    case Name::StartPosition: scan.in_start = scan.in_start || scan.axis; break;
                    case Name::EndPosition: scan.in_end = scan.in_end || scan.axis; break;
                    case Name::Intensities: scan.in_intensities = true; break;
                    case Name::Counts:
                        scan.in_intensities = true;
                        scan.counts_from = scan.intensities.size();
                        break;
                    case Name::AttenuationFactors:
                        scan.in_factors = true;
                        scan.factors.emplace();  // replaces any earlier ones
                        break;
                    case Name::Scan: scan.factors.reset(); break;
                    case Name::Other: break;
                }
                break;
            case xml::EventKind::End:
                switch (classify(event->content)) {
                    case Name::Positions: scan.axis = false; break;
                    case Name::StartPosition: scan.in_start = false; break;
                    case Name::EndPosition: scan.in_end = false; break;
                    case Name::Counts:
                        if (scan.counts_from) {
                            auto attenuated = attenuate(scan, *scan.counts_from);
                            if (!attenuated) return fail(std::move(attenuated.error()));
                            scan.counts_from.reset();
                        }
                        [[fallthrough]];
                    case Name::Intensities:
                        scan.in_intensities = false;
                        if (scan.complete()) return finish(scan);
                        break;
                    case Name::AttenuationFactors: scan.in_factors = false; break;
                    case Name::Scan:
                    case Name::Other: break;
                }
                break;
            case xml::EventKind::Text: {
                auto decoded = xml::decode_utf8(event->content);
                if (!decoded) return fail("XRDML text decode error: " + decoded.error().text());
                const std::string_view text = trim(*decoded);
                if (text.empty()) break;
                if (scan.in_start) {
                    scan.start = parse_number(text);
                    if (!scan.start) return fail("XRDML invalid 2Theta start position");
                } else if (scan.in_end) {
                    scan.end = parse_number(text);
                    if (!scan.end) return fail("XRDML invalid 2Theta end position");
                } else if (scan.in_intensities) {
                    reserve_for_numbers(text, scan.intensities);
                    append_numbers(text, scan.intensities);
                } else if (scan.in_factors && scan.factors) {
                    reserve_for_numbers(text, *scan.factors);
                    append_numbers(text, *scan.factors);
                }
                break;
            }
            case xml::EventKind::Eof:
                if (scan.in_intensities) return fail("XRDML intensities not closed before end of input");
                return finish(scan);
            default: break;  // empty-element tags, CDATA, comments, declarations, references
        }
    }
}

}  // namespace difrak
