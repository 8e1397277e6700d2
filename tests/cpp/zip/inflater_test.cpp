/*
 * Tests the Inflater against raw DEFLATE data made with zlib. deflate_raw compresses a fixed text
 * of tab-separated rows, and inflate_in_pieces feeds it to one Inflater a slice at a time,
 * gathering the output through a buffer of fixed size. The first test expects the same text and
 * CRC-32 for every compression level and every pairing of input and output piece sizes. The second
 * expects damaged data to be refused and cut data never to finish.
 */
#include "zip/inflater.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace difrak::zip {
namespace {

std::vector<unsigned char> deflate_raw(const std::string& text, int level) {
    z_stream stream{};
    // A negative window size makes zlib write raw DEFLATE with no zlib header or trailer, which is
    // the form fed to the Inflater here.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the whole output, so the single Z_FINISH call below must end the
    // stream.
    std::vector<unsigned char> out(deflateBound(&stream, text.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string profile(std::size_t rows) {
    // A fixed seed makes the intensities, and so the compressed bytes, the same on every run.
    std::mt19937 random(6);
    std::string text;
    for (std::size_t i = 0; i < rows; ++i)
        text += std::to_string(10 + i) + ".04\t" + std::to_string(random() % 100000) + "\t1\r\n";
    return text;
}

// Inflates in pieces of the given sizes; the text, or nothing when the data never finish.
std::optional<std::string> inflate_in_pieces(const std::vector<unsigned char>& data,
                                             std::size_t in_piece, std::size_t out_piece,
                                             std::uint32_t* crc = nullptr) {
    auto inflater = Inflater::create();
    EXPECT_TRUE(inflater);
    std::string text;
    std::vector<unsigned char> out(out_piece);
    std::size_t at = 0;
    // idle counts steps in a row that neither took input nor gave output. Three such steps mean
    // the data will not finish, which ends the loop on cut data instead of spinning forever.
    for (int idle = 0; idle < 3;) {
        // Once all input is used, n is zero and an empty span is passed; the loop still runs so
        // that output not yet given can come out.
        const std::size_t n = std::min(in_piece, data.size() - at);
        const auto step = inflater->inflate(std::span(data.data() + at, n), out);
        if (!step) return std::nullopt;
        at += step->consumed;
        text.append(reinterpret_cast<const char*>(out.data()), step->produced);
        if (step->finished) {
            // The CRC is read only after the stream reports that it finished.
            if (crc) *crc = inflater->crc();
            return text;
        }
        idle = step->consumed == 0 && step->produced == 0 ? idle + 1 : 0;
    }
    return std::nullopt;
}

TEST(Inflater, GivesTheBytesAndChecksumWhateverThePieces) {
    const std::string text = profile(20000);
    const auto expected_crc = crc32_update(
        0, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    // The library's crc32_update is first checked against zlib's crc32, so a mismatch further down
    // points at the Inflater and not at the checksum.
    EXPECT_EQ(expected_crc, crc32(0, reinterpret_cast<const Bytef*>(text.data()),
                                  static_cast<uInt>(text.size())));
    // Level 0 writes stored blocks and the other levels compressed blocks, so both kinds of block
    // are read.
    for (int level : {0, 1, 6, 9}) {
        const auto data = deflate_raw(text, level);
        // Piece sizes run from one byte in and one byte out per call up to the whole input in one
        // call with a 1 << 22 = 4 MiB output buffer.
        for (auto [in_piece, out_piece] : {std::pair<std::size_t, std::size_t>{1, 1},
                                           {7, 100},
                                           {65536, 65536},
                                           {data.size(), 1 << 22}}) {
            std::uint32_t crc = 0;
            const auto got = inflate_in_pieces(data, in_piece, out_piece, &crc);
            // The library's name goes into the failure message, so a failure shows which library
            // was in use.
            ASSERT_TRUE(got) << inflater_library() << " level " << level;
            EXPECT_EQ(*got, text);
            EXPECT_EQ(crc, expected_crc);
        }
    }
}

TEST(Inflater, RefusesDamagedDataAndNeverFinishesCutData) {
    const std::string text = profile(2000);
    const auto data = deflate_raw(text, 6);
    // A block type of 3 is reserved: the first byte 0b111 opens one.
    std::vector<unsigned char> reserved = data;
    reserved[0] = 0x07;
    EXPECT_FALSE(inflate_in_pieces(reserved, 4096, 4096));
    // Cuts run from no bytes at all to one byte short of the end.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, data.size() / 2, data.size() - 1}) {
        const std::vector<unsigned char> part(data.begin(), data.begin() + static_cast<long>(cut));
        const auto got = inflate_in_pieces(part, 4096, 4096);
        // Cut data must neither give back the whole text nor finish at all.
        EXPECT_FALSE(got && *got == text) << cut;
        EXPECT_FALSE(got) << cut;
    }
}

}  // namespace
}  // namespace difrak::zip
