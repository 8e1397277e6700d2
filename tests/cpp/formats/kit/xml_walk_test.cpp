#include "formats/kit/xml_walk.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.hpp"
#include "formats/kit/container_failure.hpp"

namespace difrak::scans {
namespace {

using Log = std::vector<std::string>;

// Writes down every call as "open a/b", "start a/b x=1 y=2", "piece a/b 10 12", "end a/b [text]".
struct Recorder {
    std::function<XmlTake(const XmlPath&)> take = [](const XmlPath&) { return XmlTake{true, XmlTake::Text::whole}; };
    std::function<XmlStep(const XmlPath&)> refuse = [](const XmlPath&) { return XmlStep(); };
    Log log;
    std::size_t stop_after = 0;  // calls; 0 never

    static std::string joined(const XmlPath& path) {
        std::string out;
        for (std::size_t i = 0; i < path.size(); ++i) out.append(i ? "/" : "").append(path[i]);
        return out;
    }
    XmlTake open(const XmlPath& path) {
        log.push_back("open " + joined(path));
        return take(path);
    }
    XmlStep start(const XmlPath& path, const XmlAttributes& attributes) {
        std::string line = "start " + joined(path);
        for (const auto& [key, value] : attributes) line.append(" ").append(key).append("=").append(value);
        log.push_back(line);
        return refuse(path);
    }
    XmlStep piece(const XmlPath& path, const xml::Event& event) {
        log.push_back("piece " + joined(path) + " " + std::string(event.content));
        return {};
    }
    XmlStep end(const XmlPath& path, std::string_view text) {
        log.push_back("end " + joined(path) + " [" + std::string(text) + "]");
        return {};
    }
    bool done() const { return stop_after != 0 && log.size() >= stop_after; }
};

std::expected<void, ScanError> walk(std::string_view document, Recorder& recorder, std::string_view entry = {}) {
    auto source = ByteSource::memory(std::span(document.data(), document.size()));
    return XmlWalk(source, Format::xrdml, entry).run(recorder);
}

TEST(XmlWalk, HandsEachElementItsPathAttributesAndText) {
    Recorder recorder;
    recorder.take = [](const XmlPath& path) {
        if (path.back() == "counts") return XmlTake{false, XmlTake::Text::pieces};
        if (path.back() == "skip") return XmlTake{};
        return XmlTake{true, XmlTake::Text::whole};
    };
    const auto walked = walk(
        "<?xml version='1.0'?><x:a k='1' x:u=\"&lt;2&gt;\"><b>Si &amp; <!--c--> Ge<![CDATA[ <1> ]]></b>"
        "<counts>10 12&#51;</counts><skip bad=unquoted>passed over</skip><e/></x:a>",
        recorder);
    ASSERT_TRUE(walked) << walked.error().message();
    EXPECT_EQ(recorder.log, (Log{
                                "open a", "start a k=1 x:u=<2>",  // local names in the path, keys as written
                                // Pieces joined where white space stood, CDATA as it is.
                                "open a/b", "start a/b", "end a/b [Si & Ge <1> ]",
                                "open a/counts", "start a/counts", "piece a/counts 10 12", "piece a/counts #51",
                                "end a/counts []",
                                "open a/skip", "start a/skip", "end a/skip []",  // its attribute is not read
                                "open a/e", "start a/e", "end a/e []",
                                "end a []",
                            }));
}

TEST(XmlWalk, PathsAndAttributesAnswerByName) {
    struct Finder {
        std::vector<std::string> found;
        XmlTake open(const XmlPath&) { return {true, XmlTake::Text::none}; }
        XmlStep start(const XmlPath& path, const XmlAttributes& attributes) {
            if (path.is("r", "s", "t") && path.starts_with("r", "s") && path.ends_with("s", "t") &&
                !path.ends_with("r", "t") && !path.starts_with("r", "s", "t", "u"))
                found.push_back(std::string(attributes.get("type")) + "|" +
                                std::string(attributes.find("missing").value_or("none")));
            return {};
        }
        XmlStep end(const XmlPath&, std::string_view) { return {}; }
    } finder;
    const std::string document = "<r><s><t xsi:type='x' type2='y'/></s></r>";
    auto source = ByteSource::memory(std::span(document.data(), document.size()));
    ASSERT_TRUE(XmlWalk(source, Format::brml).run(finder));
    EXPECT_EQ(finder.found, (std::vector<std::string>{"x|none"}));
}

TEST(XmlWalk, FailuresArePlacedAtTheirByteInTheEntry) {
    const struct {
        std::string document;
        std::string what;
        std::uint64_t byte;
    } cases[] = {
        // The XML reader's own faults, where it found them.
        {"<a><b></a>", "XML error: ill-formed document: expected `</b>`, but `</a>` was found", 6},
        {"<a><b", "XML error: syntax error: tag not closed: `>` not found before end of input", 3},
        // An attribute's fault at its byte, not at its byte in the tag; a value's at its bad byte.
        {"<a>\n  <b k='1' k='2'/></a>", "XML error: duplicated attribute", 15},
        {"<a k=\"x&#0;\"/>", "XML error: invalid character reference: 0x0 character is not permitted in XML", 7},
        {"<a k='\xC3\xA9\xFF'/>", "XML error: cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes", 8},
        // A text's fault at its bad byte; in CDATA after its "<![CDATA[".
        {"<a> ok \xFF</a>", "XML error: cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes", 7},
        {"<a><![CDATA[ok\xFF]]></a>", "XML error: cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes",
         14},
        {"<a>x &nope; y</a>", "XML error: unrecognized entity `nope`", 6},
        // A document that ends inside an element.
        {"<a><b>text", "the document ends inside <b>", 10},
        {"<a><p:\xFF>", "the document ends inside <\xEF\xBF\xBD>", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        Recorder recorder;
        const auto walked = walk(c.document, recorder, "Data/a.xml");
        ASSERT_FALSE(walked);
        const ScanError& error = walked.error();
        EXPECT_EQ(error.kind(), ScanError::Kind::Format);
        EXPECT_EQ(error.format(), Format::xrdml);
        EXPECT_EQ(error.what(), c.what);
        EXPECT_EQ(error.where(), Where::in_entry("Data/a.xml", Where::at_byte(c.byte))) << error.message();
    }
}

TEST(XmlWalk, ValuesAreCheckedWhereverTheirReferenceOrHighByteFalls) {
    // Plain ASCII values are told apart eight bytes at a time: a reference or a byte above 0x7F
    // at any offset of a word must still be unescaped or checked.
    for (std::size_t pad = 0; pad < 17; ++pad) {
        SCOPED_TRACE(pad);
        const std::string fill(pad, 'x');
        Recorder recorder;
        const auto walked = walk("<a k='" + fill + "&lt;" + fill + "' u='" + fill + "\xC3\xA9' p='" + fill + "'/>", recorder);
        ASSERT_TRUE(walked) << walked.error().message();
        EXPECT_EQ(recorder.log[1], "start a k=" + fill + "<" + fill + " u=" + fill + "\xC3\xA9 p=" + fill);
        Recorder refused;
        const auto failed = walk("<a k='" + fill + "\xFF" + fill + "'/>", refused);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().where(), Where::at_byte(6 + pad));
    }
}

TEST(XmlWalk, AReadersRefusalIsPlacedAtItsTag) {
    Recorder recorder;
    recorder.refuse = [](const XmlPath& path) -> XmlStep {
        if (path.back() == "bad") return std::unexpected(std::string("no bad elements"));
        return {};
    };
    const auto walked = walk("<a>\n<ok/>\n<bad/></a>", recorder);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().message(), "xrdml: no bad elements (byte 10)");
    EXPECT_EQ(walked.error().where(), Where::at_byte(10));
}

TEST(XmlWalk, NestingDeeperThanTheLimitFails) {
    const auto nested = [](std::size_t depth) {
        std::string document;
        for (std::size_t i = 0; i < depth; ++i) document += "<e>";
        for (std::size_t i = 0; i < depth; ++i) document += "</e>";
        return document;
    };
    Recorder deepest;
    EXPECT_TRUE(walk(nested(kMaxXmlDepth), deepest));
    Recorder deeper;
    const auto walked = walk(nested(kMaxXmlDepth + 1), deeper);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().what(), "elements nested too deep");
    EXPECT_EQ(walked.error().where(), Where::at_byte(3 * kMaxXmlDepth));
}

TEST(XmlWalk, AReaderThatIsDoneLeavesTheRestUnread) {
    Recorder recorder;
    recorder.stop_after = 2;  // the root's open and start
    ASSERT_TRUE(walk("<root Version='2'><broken", recorder));
    EXPECT_EQ(recorder.log, (Log{"open root", "start root Version=2"}));
}

// Fails with `error` once `good` bytes have been read.
class FailingInput final : public ByteInput {
public:
    FailingInput(std::string good, IoError error) : good_(std::move(good)), error_(std::move(error)) {}
    std::expected<std::size_t, IoError> read(char* destination, std::size_t n) override {
        if (at_ == good_.size()) return std::unexpected(error_);
        n = std::min(n, good_.size() - at_);
        std::memcpy(destination, good_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string good_;
    IoError error_;
    std::size_t at_ = 0;
};

TEST(XmlWalk, TheSystemsFailureStaysAnIoErrorAndAnyOtherIsTheEntrys) {
    FailingInput system("<a><b>", IoError::from_os(EIO));
    Recorder first;
    const auto failed = XmlWalk(system, Format::brml, "Data/a.xml").run(first);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ScanError::Kind::Io);
    EXPECT_EQ(failed.error().io().os_error(), EIO);

    FailingInput checksum("<a><b>", IoError::custom("Invalid checksum"));
    Recorder second;
    const auto refused = XmlWalk(checksum, Format::brml, "Data/a.xml").run(second);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "brml: Invalid checksum (entry 'Data/a.xml', byte 6)");
}

TEST(ContainerFailure, ZipErrorsNameTheEntryAndKeepTheSystemsError) {
    const ScanError invalid =
        container_failure(Format::rasx, zip::ZipError::invalid(zip::details::kBadLocalHeader), Where::in_entry("a.xml"));
    EXPECT_EQ(invalid.message(), "rasx: invalid Zip archive: Invalid local file header (entry 'a.xml')");
    EXPECT_EQ(invalid.where(), Where::in_entry("a.xml"));
    const ScanError system = container_failure(Format::rasx, zip::ZipError::io(IoError::from_os(EACCES)));
    EXPECT_EQ(system.kind(), ScanError::Kind::Io);
    EXPECT_EQ(system.io().os_error(), EACCES);
}

}  // namespace
}  // namespace difrak::scans
