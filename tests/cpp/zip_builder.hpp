#pragma once
// Writes ZIP archives byte by byte for the archive and rasx tests, so that each test can state
// exactly the records it needs: methods, flags, names, extra fields, Zip64, data descriptors,
// damaged fields.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace difrak::testing {

// Raw DEFLATE data (no zlib wrapper), as ZIP stores it.
inline std::string deflate_raw(std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

inline void put16(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 2; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline void put32(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline void put64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One extra field block.
inline std::string extra_block(std::uint16_t id, std::string_view data) {
    std::string out;
    put16(out, id);
    put16(out, data.size());
    out += data;
    return out;
}

// An Info-ZIP Unicode Path block for a header whose name bytes are `raw_name`.
inline std::string unicode_path_block(std::string_view raw_name, std::string_view utf8_name,
                                      std::optional<std::uint32_t> crc = std::nullopt) {
    std::string data(1, '\x01');
    put32(data, crc.value_or(crc_of(raw_name)));
    data += utf8_name;
    return extra_block(0x7075, data);
}

struct ZipEntry {
    std::string name;  // the header's name bytes
    std::string data;  // the uncompressed bytes
    std::uint16_t method = 8;  // 8 compresses `data`; any other method stores it as it is
    std::uint16_t flags = 0;
    std::optional<std::uint32_t> crc;         // written instead of the data's CRC-32
    std::optional<std::string> compressed;    // written instead of the compressed data
    std::string central_extra;                // extra field of the central header
    bool zip64 = false;       // sizes and local offset go into a Zip64 extra field
    bool descriptor = false;  // flag bit 3: zero local CRC and sizes, a data descriptor after
};

struct ZipLayout {
    std::string comment;
    bool zip64_end = false;  // write the Zip64 end record and locator
    std::string prefix;      // bytes before the first entry (offsets stay as if absent)
};

inline std::string build_zip(const std::vector<ZipEntry>& entries, const ZipLayout& layout = {}) {
    std::string out = layout.prefix;
    std::string central;
    for (const ZipEntry& entry : entries) {
        const std::uint64_t offset = out.size() - layout.prefix.size();
        const std::string stored =
            entry.compressed.value_or(entry.method == 8 ? deflate_raw(entry.data) : entry.data);
        const std::uint32_t crc = entry.crc.value_or(crc_of(entry.data));
        const std::uint16_t flags = entry.flags | (entry.descriptor ? 0x0008 : 0);

        put32(out, 0x04034b50);
        put16(out, entry.zip64 ? 45 : 20);
        put16(out, flags);
        put16(out, entry.method);
        put32(out, 0);  // time and date
        put32(out, entry.descriptor ? 0 : crc);
        put32(out, entry.descriptor ? 0 : stored.size());
        put32(out, entry.descriptor ? 0 : entry.data.size());
        put16(out, entry.name.size());
        put16(out, 0);
        out += entry.name;
        out += stored;
        if (entry.descriptor) {
            put32(out, 0x08074b50);
            put32(out, crc);
            put32(out, stored.size());
            put32(out, entry.data.size());
        }

        std::string extra = entry.central_extra;
        if (entry.zip64) {
            std::string sizes;
            put64(sizes, entry.data.size());
            put64(sizes, stored.size());
            put64(sizes, offset);
            extra = extra_block(0x0001, sizes) + extra;
        }
        put32(central, 0x02014b50);
        put16(central, 0x031E);  // made by Unix, version 3.0
        put16(central, entry.zip64 ? 45 : 20);
        put16(central, flags);
        put16(central, entry.method);
        put32(central, 0);
        put32(central, crc);
        put32(central, entry.zip64 ? 0xFFFFFFFF : stored.size());
        put32(central, entry.zip64 ? 0xFFFFFFFF : entry.data.size());
        put16(central, entry.name.size());
        put16(central, extra.size());
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, entry.zip64 ? 0xFFFFFFFF : offset);
        central += entry.name;
        central += extra;
    }

    const std::uint64_t directory_offset = out.size() - layout.prefix.size();
    out += central;
    if (layout.zip64_end) {
        const std::uint64_t end64 = out.size() - layout.prefix.size();
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, central.size());
        put64(out, directory_offset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, end64);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, layout.zip64_end ? 0xFFFF : entries.size());
    put16(out, layout.zip64_end ? 0xFFFF : entries.size());
    put32(out, layout.zip64_end ? 0xFFFFFFFF : central.size());
    put32(out, layout.zip64_end ? 0xFFFFFFFF : directory_offset);
    put16(out, layout.comment.size());
    out += layout.comment;
    return out;
}

}  // namespace difrak::testing
