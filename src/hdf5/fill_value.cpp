/*
 * Picks the bytes a dataset's unwritten elements hold, going by its object header. The fill value
 * message (0x05) is preferred. The old message (0x04) is read only when no new one exists. With
 * neither, the result is an empty vector, meaning no value is defined. Both message paths end in
 * sized_value, which reads the 4-byte size and the value and checks the size against the element
 * size.
 */
#include "hdf5/fill_value.hpp"

#include <string>

#include "hdf5/fields.hpp"

namespace difrak::hdf5 {

namespace {

// The size and value that end either message; a size of 0 defines no value.
std::expected<std::vector<unsigned char>, Failure> sized_value(Fields& f, std::uint32_t element_size,
                                                               std::uint64_t at) {
    // The size and the value are both read before any check, so a message that ends early is
    // reported as cut short before any size mismatch is looked at.
    const auto size = f.u32();
    const auto value = f.take(size);
    if (!f.ok()) return std::unexpected(damaged("a fill value message is cut short", at));
    // A zero size means no value whatever the element size: the result is empty, not an error.
    if (size == 0) return std::vector<unsigned char>{};
    if (size != element_size)
        return std::unexpected(damaged("a fill value of " + std::to_string(size) + " bytes is given for elements of " +
                                           std::to_string(element_size),
                                       at));
    return std::vector<unsigned char>(value.begin(), value.end());
}

// Returns the first message of `type` in header order, so any later duplicate is ignored. Returns
// nullptr when the header has none.
const Message* first(const ObjectHeader& header, std::uint16_t type) {
    for (const auto& message : header.messages)
        if (message.type == type) return &message;
    return nullptr;
}

}  // namespace

std::expected<std::vector<unsigned char>, Failure> fill_value(const ObjectHeader& header, std::uint32_t element_size) {
    if (const Message* message = first(header, message_type::kFillValue)) {
        Fields f(message->body);
        const auto version = f.u8();
        if (!f.ok()) return std::unexpected(damaged("a fill value message is cut short", message->at));
        bool defined = false;
        if (version == 1 || version == 2) {
            f.skip(2);  // allocation and write times
            // Version 1 counts as defined whatever its defined byte says. Version 2 counts as
            // defined only when that byte is nonzero.
            defined = f.u8() != 0 || version == 1;
        } else if (version == 3) {
            // The flags byte is masked with 0x20, which is bit 5.
            defined = (f.u8() & 0x20) != 0;
        } else {
            return std::unexpected(unsupported("a fill value message of version " + std::to_string(version) +
                                               " is not read"));
        }
        // This one check covers the skip and the byte read in either branch, because a missing
        // flags or defined byte is only noticed here.
        if (!f.ok()) return std::unexpected(damaged("a fill value message is cut short", message->at));
        // An undefined value returns before the size is read, so a message that stops right after
        // its flags is still accepted.
        if (!defined) return std::vector<unsigned char>{};
        return sized_value(f, element_size, message->at);
    }
    if (const Message* old = first(header, message_type::kFillValueOld)) {
        Fields f(old->body);
        return sized_value(f, element_size, old->at);
    }
    return std::vector<unsigned char>{};
}

}  // namespace difrak::hdf5
