#include "hdf5/superblock.hpp"

#include <array>
#include <cstring>

namespace difrak::hdf5 {

namespace {

constexpr std::array<unsigned char, 8> kSignature = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};

bool valid_size(unsigned size) { return size == 2 || size == 4 || size == 8; }

// The byte where the signature is: 0, or a power of two from 512 within the input.
std::expected<std::uint64_t, Failure> find_signature(Storage& storage) {
    for (std::uint64_t at = 0; at < storage.size() && storage.size() - at >= kSignature.size();
         at = at == 0 ? 512 : at * 2) {
        auto block = storage.read(at, kSignature.size(), "the superblock");
        if (!block) return std::unexpected(block.error());
        if (std::memcmp(block->bytes().data(), kSignature.data(), kSignature.size()) == 0) return at;
    }
    return std::unexpected(damaged("not an HDF5 file: no HDF5 signature at byte 0 or at a power of two from 512", 0));
}

}  // namespace

std::expected<Superblock, Failure> read_superblock(Storage& storage) {
    storage.set_base(0);
    const auto at = find_signature(storage);
    if (!at) return std::unexpected(at.error());
    // The longest superblock (version 1 with 8-byte sizes) takes 8 + 16 + 4 + 4*8 + 40 bytes.
    auto block = storage.read_up_to(*at, 128, "the superblock");
    if (!block) return std::unexpected(block.error());
    Fields f(block->bytes());
    f.skip(kSignature.size());
    Superblock super;
    super.version = f.u8();
    const auto cut = [&] { return std::unexpected(damaged("the superblock is cut short", *at)); };
    if (!f.ok()) return cut();
    if (super.version > 3)
        return std::unexpected(unsupported("the superblock's version " + std::to_string(super.version) + " is not read"));
    if (super.version <= 1) {
        f.skip(4);  // versions of the free space storage, root group entry, reserved, shared header
        super.sizes.offset = f.u8();
        super.sizes.length = f.u8();
        f.skip(1 + 2 + 2 + 4);  // reserved, leaf and internal node K, consistency flags
        if (super.version == 1) f.skip(4);  // indexed storage node K, reserved
    } else {
        super.sizes.offset = f.u8();
        super.sizes.length = f.u8();
        f.skip(1);  // consistency flags
    }
    if (!f.ok()) return cut();
    if (!valid_size(super.sizes.offset) || !valid_size(super.sizes.length))
        return std::unexpected(damaged("the superblock is damaged: its sizes of addresses and lengths are not 2, 4 or 8", *at));
    Fields g(f.rest(), super.sizes);
    g.offset();  // the base address the file was written with: the signature's byte is what counts
    if (super.version <= 1) {
        g.offset();  // free space info
        g.offset();  // end of file
        g.offset();  // driver info
        g.length();  // the root entry's link name offset: written with the size of lengths
        super.root_address = g.offset();
    } else {
        g.offset();  // superblock extension
        g.offset();  // end of file
        super.root_address = g.offset();
    }
    if (!g.ok()) return cut();
    if (g.undefined(super.root_address))
        return std::unexpected(damaged("the superblock is damaged: it names no root group", *at));
    super.base = *at;
    storage.set_base(super.base);
    return super;
}

}  // namespace difrak::hdf5
