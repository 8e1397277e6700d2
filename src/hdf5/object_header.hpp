#pragma once
// An object's header (version 1 or 2, with its continuation blocks): the list of its messages.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"
#include "hdf5/storage.hpp"

namespace difrak::hdf5 {

// Message types this reader looks at.
namespace message_type {
inline constexpr std::uint16_t kDataspace = 0x0001;
inline constexpr std::uint16_t kLinkInfo = 0x0002;
inline constexpr std::uint16_t kDatatype = 0x0003;
inline constexpr std::uint16_t kFillValueOld = 0x0004;
inline constexpr std::uint16_t kFillValue = 0x0005;
inline constexpr std::uint16_t kLink = 0x0006;
inline constexpr std::uint16_t kExternalFiles = 0x0007;
inline constexpr std::uint16_t kLayout = 0x0008;
inline constexpr std::uint16_t kGroupInfo = 0x000A;
inline constexpr std::uint16_t kFilters = 0x000B;
inline constexpr std::uint16_t kAttribute = 0x000C;
inline constexpr std::uint16_t kContinuation = 0x0010;
inline constexpr std::uint16_t kSymbolTable = 0x0011;
inline constexpr std::uint16_t kAttributeInfo = 0x0015;
}  // namespace message_type

struct Message {
    static constexpr std::uint8_t kShared = 0x02;  // the body names where the message is kept
    std::uint16_t type = 0;
    std::uint8_t flags = 0;
    std::span<const unsigned char> body;  // inside one of the header's blocks
    std::uint64_t at = 0;                 // the byte of the input where the body starts
};

class ObjectHeader {
public:
    std::uint64_t address = 0;  // the header's file address: the object's identity
    std::vector<Message> messages;
    // The first message of a type, or nothing.
    const Message* find(std::uint16_t type) const;

    std::vector<Block> blocks;  // the bytes the messages lie in
};

// The header at `address`, every continuation block read and every message checked to lie inside
// its block. Shared messages are refused as unsupported, but for a shared datatype (the body names
// the committed datatype's object header) and types no reader uses (left out).
std::expected<ObjectHeader, Failure> read_object_header(Storage& storage, Sizes sizes, std::uint64_t address);

}  // namespace difrak::hdf5
