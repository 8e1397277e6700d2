// Elements as numbers or texts. Integers of 1 to 8 bytes and IEEE floating point numbers of 2, 4
// and 8 bytes, in either byte order; a variable-length string is stored as its length u32 and
// a global heap ID (the collection's address, the record's index u32).

#include "hdf5/values.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace difrak::hdf5 {

namespace {

// Builds the value from its n bytes, most significant first: bytes 01 02 give 0x0102 big-endian
// and 0x0201 little-endian.
std::uint64_t load(const unsigned char* p, unsigned n, bool big_endian) {
    std::uint64_t value = 0;
    if (big_endian)
        for (unsigned i = 0; i < n; ++i) value = value << 8 | p[i];
    else
        for (unsigned i = n; i-- > 0;) value = value << 8 | p[i];
    return value;
}

// A half has a 5-bit exponent and a 10-bit mantissa. Exponent 0 gives mantissa × 2^-24, so
// mantissa 1 gives 2^-24. A normal value is (1024 + mantissa) × 2^(exponent − 25): 0x3C00 has
// exponent 15 and mantissa 0, giving 1024 × 2^-10 = 1.0.
double half_to_double(std::uint64_t bits) {
    const int exponent = static_cast<int>((bits >> 10) & 0x1F);
    const double mantissa = static_cast<double>(bits & 0x3FF);
    const double sign = (bits & 0x8000) ? -1.0 : 1.0;
    if (exponent == 0) return sign * std::ldexp(mantissa, -24);
    if (exponent == 31) return mantissa == 0 ? sign * INFINITY : NAN;
    return sign * std::ldexp(mantissa + 1024, exponent - 25);
}

// An enumeration with a base type is read by its base's encoding; any other type is read as it is.
const Datatype& numeric(const Datatype& type) {
    return type.type_class == TypeClass::enumeration && type.base ? *type.base : type;
}

// Only the field widths and the sign bit's position are compared with the binary64, binary32 and
// binary16 layouts.
bool ieee(const Datatype& type) {
    if (type.size == 8) return type.exponent_bits == 11 && type.mantissa_bits == 52 && type.sign_bit == 63;
    if (type.size == 4) return type.exponent_bits == 8 && type.mantissa_bits == 23 && type.sign_bit == 31;
    if (type.size == 2) return type.exponent_bits == 5 && type.mantissa_bits == 10 && type.sign_bit == 15;
    return false;
}

// The common element types widened in one tight loop each (which the compiler vectorises): the
// byte order is a template argument, not a test per element.
template <typename Stored, typename Bits, bool Swap>
void widen(const unsigned char* p, std::size_t count, double* out) {
    // Copying each element with `memcpy` reads it whatever its alignment in the stored bytes.
    for (std::size_t i = 0; i < count; ++i) {
        Bits bits;
        std::memcpy(&bits, p + i * sizeof(Bits), sizeof(Bits));
        if constexpr (Swap) bits = std::byteswap(bits);
        out[i] = static_cast<double>(std::bit_cast<Stored>(bits));
    }
}

template <typename Stored, typename Bits>
void widen(const unsigned char* p, std::size_t count, bool big_endian, double* out) {
    // Bytes are swapped only when the stored order differs from the host's.
    if (big_endian != (std::endian::native == std::endian::big))
        widen<Stored, Bits, true>(p, count, out);
    else
        widen<Stored, Bits, false>(p, count, out);
}

// Whether `n` is one of the common types, widened into `out` if so.
bool widen_common(const Datatype& n, const unsigned char* p, std::size_t count, double* out) {
    // Only 8- and 4-byte floats have a fast path here; halves, and integers of 3, 5, 6 or 7 bytes,
    // return false and take the per-element loop in `to_doubles`.
    const bool big = n.big_endian;
    if (n.type_class == TypeClass::floating) {
        if (n.size == 8) widen<double, std::uint64_t>(p, count, big, out);
        else if (n.size == 4) widen<float, std::uint32_t>(p, count, big, out);
        else return false;
        return true;
    }
    const bool sign = n.is_signed;
    switch (n.size) {
        case 1:
            sign ? widen<std::int8_t, std::uint8_t>(p, count, big, out) : widen<std::uint8_t, std::uint8_t>(p, count, big, out);
            return true;
        case 2:
            sign ? widen<std::int16_t, std::uint16_t>(p, count, big, out)
                 : widen<std::uint16_t, std::uint16_t>(p, count, big, out);
            return true;
        case 4:
            sign ? widen<std::int32_t, std::uint32_t>(p, count, big, out)
                 : widen<std::uint32_t, std::uint32_t>(p, count, big, out);
            return true;
        case 8:
            sign ? widen<std::int64_t, std::uint64_t>(p, count, big, out)
                 : widen<std::uint64_t, std::uint64_t>(p, count, big, out);
            return true;
        default: return false;
    }
}

std::unexpected<Failure> too_few(std::size_t stored) {
    return std::unexpected(
        unsupported("stored values are fewer than their dataspace says (" + std::to_string(stored) + " bytes)"));
}

}  // namespace

// Integers of 1 to 8 bytes count as numbers, and floats only in the IEEE layouts `ieee` accepts.
bool is_number(const Datatype& type) {
    const auto& n = numeric(type);
    if (n.type_class == TypeClass::fixed) return n.size >= 1 && n.size <= 8;
    if (n.type_class == TypeClass::floating) return ieee(n);
    return false;
}

std::expected<std::vector<double>, Failure> to_doubles(const Datatype& type, std::span<const unsigned char> stored,
                                                       std::uint64_t count) {
    if (!is_number(type)) return std::unexpected(unsupported("values of this datatype are not numbers this reader reads"));
    const auto& n = numeric(type);
    const unsigned size = n.size;
    // Dividing rather than multiplying avoids overflow. Ten stored bytes of 4-byte integers hold 2
    // values, so a count of 3 fails; bytes past `count` are ignored.
    if (count > stored.size() / size) return too_few(stored.size());
    std::vector<double> values;
    if (n.type_class == TypeClass::floating || n.type_class == TypeClass::fixed) {
        values.resize(static_cast<std::size_t>(count));
        // When the fast path declines, the vector is cleared and refilled element by element
        // below.
        if (widen_common(n, stored.data(), values.size(), values.data())) return values;
        values.clear();
    }
    values.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto bits = load(stored.data() + i * size, size, n.big_endian);
        if (n.type_class == TypeClass::fixed) {
            // A signed value narrower than 8 bytes with its top bit set is sign-extended: 3 bytes
            // FF FF FE give 0xFFFFFE, and setting every bit from 24 upward makes it −2.
            if (n.is_signed && size < 8 && (bits >> (8 * size - 1)) != 0) {
                values.push_back(static_cast<double>(static_cast<std::int64_t>(bits | ~std::uint64_t{0} << (8 * size))));
            } else if (n.is_signed) {
                values.push_back(static_cast<double>(static_cast<std::int64_t>(bits)));
            } else {
                values.push_back(static_cast<double>(bits));
            }
        } else if (size == 8) {
            values.push_back(std::bit_cast<double>(bits));
        } else if (size == 4) {
            values.push_back(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits))));
        } else {
            // Only 2-byte floats reach this branch, since `is_number` accepts no other float size.
            values.push_back(half_to_double(bits));
        }
    }
    return values;
}

bool is_string(const Datatype& type) {
    return type.type_class == TypeClass::string || (type.type_class == TypeClass::variable && type.variable_string);
}

std::expected<std::vector<std::string>, Failure> to_texts(Storage& storage, Sizes sizes, const Datatype& type,
                                                          std::span<const unsigned char> stored, std::uint64_t count,
                                                          GlobalHeaps* heaps) {
    if (!is_string(type)) return std::unexpected(unsupported("values of this datatype are not texts this reader reads"));
    // A fixed string takes the type's size. A variable-length string is a u32 length, a collection
    // address and a u32 index: 16 bytes with 8-byte addresses.
    const std::size_t size = type.type_class == TypeClass::string ? type.size : 8 + std::size_t{sizes.offset};
    // A count of zero gives no texts whatever the element size; a zero-size fixed string with a
    // nonzero count fails as too few.
    if (size == 0 || count > stored.size() / size) {
        if (count == 0) return std::vector<std::string>{};
        return too_few(stored.size());
    }
    GlobalHeaps own;
    // Records are looked up through the caller's heaps when given, otherwise through a set that
    // lasts only for this call.
    if (heaps == nullptr) heaps = &own;
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto element = stored.subspan(static_cast<std::size_t>(i * size), size);
        if (type.type_class == TypeClass::string) {
            const auto* begin = reinterpret_cast<const char*>(element.data());
            const auto* nul = static_cast<const char*>(std::memchr(begin, 0, size));
            // The text ends at the first NUL, or fills the whole element when there is none; under
            // padding 2, trailing spaces are then dropped.
            std::string_view text(begin, nul ? static_cast<std::size_t>(nul - begin) : size);
            if (type.padding == 2)
                while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
            texts.emplace_back(text);
            continue;
        }
        Fields f(element, sizes);
        const std::uint32_t length = f.u32();
        const auto collection = f.offset();
        const std::uint32_t index = f.u32();
        // A zero length with collection 0 or undefined is an empty text, and no heap is read for
        // it.
        if (length == 0 && (collection == 0 || f.undefined(collection))) {
            texts.emplace_back();
            continue;
        }
        auto record = heaps->record(storage, sizes, collection, index);
        if (!record) return std::unexpected(record.error());
        // The stored length must fit inside the record, and the text takes the record's first
        // `length` bytes.
        if (length > record->size())
            return std::unexpected(damaged("the global heap of texts is damaged: its records' sizes do not fit it",
                                           storage.byte_of(collection)));
        texts.emplace_back(reinterpret_cast<const char*>(record->data()), length);
    }
    return texts;
}

}  // namespace difrak::hdf5
