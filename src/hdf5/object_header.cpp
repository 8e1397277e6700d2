// Object headers as this reader sees them.
//
// Version 1: a 16-byte prefix (version 1, reserved, message count u16, reference count u32,
// size u32, padding to 8), then messages of type u16, size u16, flags u8, 3 reserved bytes and
// a body padded to 8 bytes. Continuation blocks hold messages alone.
// Version 2: "OHDR", version 2, flags (bits 0-1 the width of the first block's size, bit 2
// creation order in messages, bit 4 attribute phase change values, bit 5 four times), then
// messages of type u8, size u16, flags u8 (and creation order u16), a gap too small for a
// message, and a checksum. Continuation blocks ("OCHK") hold messages and a checksum.
// A continuation message (type 0x10) names the next block: its address and length.

#include "hdf5/object_header.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace difrak::hdf5 {

namespace {

constexpr std::size_t kMostBlocks = 4096;
constexpr std::size_t kMostMessages = 1 << 16;
constexpr std::uint8_t kShared = 0x02;

const char* const kPastBlock = "an object header is damaged: a message reaches past its block";

// Messages a reader uses; shared ones of these types are refused, other shared ones ignored. A
// shared datatype (a dataset of a committed type) is kept: the file follows it to its object.
bool read_by_reader(std::uint16_t type) {
    using namespace message_type;
    return type == kDataspace || type == kFillValueOld || type == kFillValue ||
           type == kLink || type == kLayout || type == kFilters || type == kAttribute || type == kLinkInfo ||
           type == kAttributeInfo || type == kSymbolTable || type == kExternalFiles;
}

struct Pending {
    std::uint64_t address;
    std::uint64_t length;
};

// Reads the messages of a header's blocks into it, and notes the continuation blocks they name.
class Reader {
public:
    Reader(Sizes sizes, ObjectHeader& header, unsigned version, bool creation_order, std::size_t v1_count)
        : sizes_(sizes), header_(header), version_(version), creation_order_(creation_order), v1_left_(v1_count) {}

    // The messages of `bytes` (at input byte `at`), from `start` to `end` in the block.
    std::expected<void, Failure> messages(std::span<const unsigned char> bytes, std::size_t start, std::size_t end,
                                          std::uint64_t at) {
        const std::size_t head = version_ == 1 ? 8 : (creation_order_ ? 6 : 4);
        std::size_t p = start;
        while (end - p >= head && (version_ != 1 || v1_left_ > 0)) {
            Fields f(bytes.subspan(p, head));
            Message message;
            message.type = version_ == 1 ? f.u16() : f.u8();
            const std::size_t size = f.u16();
            message.flags = f.u8();
            if (size > end - p - head) return std::unexpected(damaged(kPastBlock, at + p));
            if (version_ == 1) {
                if (size % 8 != 0)
                    return std::unexpected(
                        damaged("an object header is damaged: a message's size is not a multiple of 8", at + p));
                --v1_left_;
            }
            message.body = bytes.subspan(p + head, size);
            message.at = at + p + head;
            p += head + size;
            if (auto kept = keep(message); !kept) return kept;
        }
        return {};
    }

    std::vector<Pending> pending;

private:
    std::expected<void, Failure> keep(const Message& message) {
        if (header_.messages.size() >= kMostMessages)
            return std::unexpected(damaged("an object header is damaged: it holds too many messages", header_.address));
        if (message.type == message_type::kContinuation) {
            Fields f(message.body, sizes_);
            const auto address = f.offset();
            const auto length = f.length();
            if (!f.ok()) return std::unexpected(damaged(kPastBlock, message.at));
            pending.push_back({address, length});
            header_.messages.push_back(message);  // kept: it says where the next block is
            return {};
        }
        if ((message.flags & kShared) && message.type != message_type::kDatatype) {
            if (read_by_reader(message.type))
                return std::unexpected(unsupported("an object header holds a shared message of type " +
                                                   std::to_string(message.type) + ", which is not read"));
            return {};
        }
        header_.messages.push_back(message);
        return {};
    }

    Sizes sizes_;
    ObjectHeader& header_;
    unsigned version_;
    bool creation_order_;
    std::size_t v1_left_;  // version 1 counts its messages, in all blocks
};

// Reads every continuation block the messages read so far name, and the blocks those name.
// `first` is the address of the first block, which no continuation may name again.
std::expected<void, Failure> follow_continuations(Storage& storage, ObjectHeader& header, Reader& reader,
                                                  unsigned version, std::uint64_t first) {
    const auto at = storage.byte_of(header.address);
    std::vector<std::uint64_t> seen{first};
    for (std::size_t i = 0; i < reader.pending.size(); ++i) {
        const auto next = reader.pending[i];
        if (std::find(seen.begin(), seen.end(), next.address) != seen.end())
            return std::unexpected(damaged("an object header is damaged: its continuation blocks name one another", at));
        if (seen.size() >= kMostBlocks)
            return std::unexpected(damaged("an object header is damaged: it has too many continuation blocks", at));
        seen.push_back(next.address);
        const auto next_at = storage.byte_of(next.address);
        auto more = storage.read(next.address, next.length, "an object header's continuation block");
        if (!more) return std::unexpected(more.error());
        header.blocks.push_back(std::move(*more));
        const auto part = header.blocks.back().bytes();
        std::size_t start = 0, end = part.size();
        if (version == 2) {
            // "OCHK", messages, checksum.
            if (part.size() < 8 || std::memcmp(part.data(), "OCHK", 4) != 0)
                return std::unexpected(
                    damaged("an object header is damaged: a continuation block has no signature", next_at));
            start = 4;
            end = part.size() - 4;
        }
        if (auto done = reader.messages(part, start, end, next_at); !done) return done;
    }
    return {};
}

std::expected<void, Failure> read_v1(Storage& storage, Sizes sizes, ObjectHeader& header, const Block& first) {
    const auto at = storage.byte_of(header.address);
    Fields f(first.bytes());
    f.skip(2);
    const std::size_t count = f.u16();
    f.skip(4);
    const std::uint32_t size = f.u32();
    if (!f.ok()) return std::unexpected(damaged("an object header is cut short", at));
    // The messages start after the 12-byte prefix padded to 16.
    auto block = storage.read(header.address + 16, size, "an object header");
    if (!block) return std::unexpected(block.error());
    header.blocks.push_back(std::move(*block));
    Reader reader(sizes, header, 1, false, count);
    const auto bytes = header.blocks.back().bytes();
    if (auto done = reader.messages(bytes, 0, bytes.size(), at + 16); !done) return done;
    return follow_continuations(storage, header, reader, 1, header.address + 16);
}

std::expected<void, Failure> read_v2(Storage& storage, Sizes sizes, ObjectHeader& header, const Block& first) {
    const auto at = storage.byte_of(header.address);
    Fields f(first.bytes());
    f.skip(5);
    const std::uint8_t flags = f.u8();
    if (flags & 0x20) f.skip(16);
    if (flags & 0x10) f.skip(4);
    const std::uint64_t size = f.uint(1u << (flags & 0x03));
    const std::size_t prefix = f.position();
    if (!f.ok()) return std::unexpected(damaged("an object header is cut short", at));
    // The first block: prefix, messages, checksum.
    if (size > storage.size()) return std::unexpected(damaged(kPastBlock, at));
    auto block = storage.read(header.address, prefix + size + 4, "an object header");
    if (!block) return std::unexpected(block.error());
    header.blocks.push_back(std::move(*block));
    Reader reader(sizes, header, 2, flags & 0x04, 0);
    const auto bytes = header.blocks.back().bytes();
    if (auto done = reader.messages(bytes, prefix, prefix + static_cast<std::size_t>(size), at); !done) return done;
    return follow_continuations(storage, header, reader, 2, header.address);
}

}  // namespace

const Message* ObjectHeader::find(std::uint16_t type) const {
    for (const auto& message : messages)
        if (message.type == type) return &message;
    return nullptr;
}

std::expected<ObjectHeader, Failure> read_object_header(Storage& storage, Sizes sizes, std::uint64_t address) {
    ObjectHeader header;
    header.address = address;
    if (undefined_address(address, sizes.offset))
        return std::unexpected(damaged("an object header's address is undefined", storage.byte_of(0)));
    // The longest prefix: version 2 with times, attribute phase values and an 8-byte size.
    auto first = storage.read_up_to(address, 6 + 16 + 4 + 8, "an object header");
    if (!first) return std::unexpected(first.error());
    const auto bytes = first->bytes();
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OHDR", 4) == 0) {
        if (bytes.size() < 5 || bytes[4] != 2)
            return std::unexpected(unsupported("an object header of version " +
                                               std::to_string(bytes.size() < 5 ? 0 : bytes[4]) + " is not read"));
        if (auto done = read_v2(storage, sizes, header, *first); !done) return std::unexpected(done.error());
        return header;
    }
    if (bytes.empty() || bytes[0] != 1)
        return std::unexpected(damaged("an object header is damaged: it is neither of version 1 nor of version 2",
                                       storage.byte_of(address)));
    if (auto done = read_v1(storage, sizes, header, *first); !done) return std::unexpected(done.error());
    return header;
}

}  // namespace difrak::hdf5
