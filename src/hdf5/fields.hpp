#pragma once
// Little-endian fields read one after another from a block of bytes already in memory, with the
// file's sizes of addresses ("offsets") and lengths. A read past the block's end gives 0 and
// leaves the fields failed for good: a parser reads a whole structure, then checks `ok()` once.
//
//   Fields f(block, sizes);
//   const auto version = f.u8();
//   const auto address = f.offset();
//   if (!f.ok()) return damaged("a symbol table node is cut short", at);

#include <cstddef>
#include <cstdint>
#include <span>

namespace difrak::hdf5 {

// Sizes the superblock gives: of a file address and of a length, in bytes (2, 4 or 8).
struct Sizes {
    unsigned offset = 8;
    unsigned length = 8;
};

// The address every byte of an offset set: no address (HDF5's "undefined address").
inline bool undefined_address(std::uint64_t address, unsigned size) {
    return size >= 8 ? address == ~std::uint64_t{0} : address == (std::uint64_t{1} << (8 * size)) - 1;
}

class Fields {
public:
    explicit Fields(std::span<const unsigned char> bytes, Sizes sizes = {}) : bytes_(bytes), sizes_(sizes) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(uint(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(uint(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(uint(4)); }
    std::uint64_t u64() { return uint(8); }
    // An unsigned number of n bytes (0 to 8).
    std::uint64_t uint(unsigned n) {
        if (n > 8 || n > bytes_.size() - position_) {
            fail();
            return 0;
        }
        std::uint64_t value = 0;
        for (unsigned i = n; i-- > 0;) value = value << 8 | bytes_[position_ + i];
        position_ += n;
        return value;
    }
    std::uint64_t offset() { return uint(sizes_.offset); }
    std::uint64_t length() { return uint(sizes_.length); }
    bool undefined(std::uint64_t address) const { return undefined_address(address, sizes_.offset); }

    // The next n bytes (empty and failed when fewer are left).
    std::span<const unsigned char> take(std::size_t n) {
        if (n > bytes_.size() - position_) {
            fail();
            return {};
        }
        const auto part = bytes_.subspan(position_, n);
        position_ += n;
        return part;
    }
    void skip(std::size_t n) { take(n); }
    // Moves to byte `position` of the block (failed past its end).
    void seek(std::size_t position) {
        if (position > bytes_.size()) fail();
        else position_ = position;
    }

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }
    std::span<const unsigned char> rest() const { return bytes_.subspan(position_); }
    bool ok() const { return ok_; }
    Sizes sizes() const { return sizes_; }

private:
    void fail() {
        ok_ = false;
        position_ = bytes_.size();
    }
    std::span<const unsigned char> bytes_;
    Sizes sizes_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace difrak::hdf5
