// Datatype and dataspace messages from their bytes: each class and version, and damaged ones.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hdf5/attribute.hpp"
#include "hdf5/dataspace.hpp"
#include "hdf5/datatype.hpp"
#include "hdf5/link.hpp"

namespace difrak::hdf5 {
namespace {

using Bytes = std::vector<unsigned char>;

// Joins the parts in order into one byte vector, so cat({{1, 2}, {3}}) gives {1, 2, 3}; the cases
// below build nested types by putting a header part before a complete type such as kInt32.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// These complete types are reused as base, member and element types below, and each is expected to
// use all of its bytes: 12 for kInt32, kInt8 and kChar, and 20 for kFloat64.
const Bytes kInt32 = {0x10, 0x08, 0, 0, 4, 0, 0, 0, 0, 0, 32, 0};
const Bytes kInt8 = {0x10, 0x08, 0, 0, 1, 0, 0, 0, 0, 0, 8, 0};
const Bytes kChar = {0x10, 0x00, 0, 0, 1, 0, 0, 0, 0, 0, 8, 0};
const Bytes kFloat64 = {0x11, 0x20, 0x3F, 0, 8, 0, 0, 0, 0, 0, 64, 0, 52, 11, 0, 52, 0xFF, 0x03, 0, 0};

// Each case gives the type's bytes, the class and size it must parse to, and how many bytes the
// parse must report as used, which includes the bytes of any nested base or member types.
TEST(Hdf5Datatype, EachClassGivesItsFieldsAndLength) {
    struct Case {
        const char* name;
        Bytes bytes;
        TypeClass type_class;
        std::uint32_t size;
        std::size_t used;
    };
    const Case cases[] = {
        {"signed integer", kInt32, TypeClass::fixed, 4, 12},
        {"double", kFloat64, TypeClass::floating, 8, 20},
        {"fixed string", {0x13, 0x02, 0, 0, 5, 0, 0, 0}, TypeClass::string, 5, 8},
        {"variable-length string", cat({{0x19, 0x01, 0x01, 0, 16, 0, 0, 0}, kChar}), TypeClass::variable, 16, 20},
        {"variable-length sequence", cat({{0x19, 0x00, 0, 0, 16, 0, 0, 0}, kFloat64}), TypeClass::variable, 16, 28},
        {"array version 2", cat({{0x2A, 0, 0, 0, 24, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, kInt32}),
         TypeClass::array, 24, 40},
        {"array version 3", cat({{0x3A, 0, 0, 0, 24, 0, 0, 0, 2, 2, 0, 0, 0, 3, 0, 0, 0}, kInt32}), TypeClass::array, 24, 29},
        {"enumeration version 3", cat({{0x38, 2, 0, 0, 1, 0, 0, 0}, kInt8, {'F', 'A', 'L', 'S', 'E', 0, 'T', 'R', 'U', 'E', 0, 0, 1}}),
         TypeClass::enumeration, 1, 33},
        {"enumeration version 1",
         cat({{0x18, 2, 0, 0, 1, 0, 0, 0}, kInt8,
              {'F', 'A', 'L', 'S', 'E', 0, 0, 0, 'T', 'R', 'U', 'E', 0, 0, 0, 0, 0, 1}}),
         TypeClass::enumeration, 1, 38},
        {"compound version 3", cat({{0x36, 2, 0, 0, 12, 0, 0, 0, 'a', 0, 0}, kInt32, {'b', 0, 4}, kFloat64}),
         TypeClass::compound, 12, 46},
        {"compound version 1",
         cat({{0x16, 1, 0, 0, 4, 0, 0, 0, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
              Bytes(28, 0), kInt32}),
         TypeClass::compound, 4, 60},
        {"opaque", {0x15, 8, 0, 0, 4, 0, 0, 0, 't', 'a', 'g', 0, 0, 0, 0, 0}, TypeClass::opaque, 4, 16},
        {"reference", {0x17, 0, 0, 0, 8, 0, 0, 0}, TypeClass::reference, 8, 8},
        {"bitfield", {0x14, 0, 0, 0, 1, 0, 0, 0, 0, 0, 8, 0}, TypeClass::bitfield, 1, 12},
    };
    // Every case must parse, and its class, size and used count must all match; the name is
    // printed so a failure shows which case it was.
    for (const auto& c : cases) {
        auto bytes = c.bytes;
        // The extra byte checks that used stops at the end of the type and does not take in the
        // rest of the buffer.
        bytes.push_back(0xEE);  // whatever follows is not the type's
        // The second argument is the byte position that goes into error texts, as "(byte 7)" shows
        // in the damaged cases; it plays no part in a parse that succeeds.
        auto parsed = parse_datatype(bytes, 100);
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().text;
        EXPECT_EQ(parsed->type.type_class, c.type_class) << c.name;
        EXPECT_EQ(parsed->type.size, c.size) << c.name;
        EXPECT_EQ(parsed->used, c.used) << c.name;
    }
    // These parse again to check fields that only some classes fill in: signedness and byte order
    // for an integer, the bit layout and bias for a double, and the base type of a variable-length
    // string.
    auto integer = parse_datatype(kInt32, 0);
    EXPECT_TRUE(integer->type.is_signed);
    EXPECT_FALSE(integer->type.big_endian);
    auto real = parse_datatype(kFloat64, 0);
    EXPECT_EQ(real->type.sign_bit, 63);
    EXPECT_EQ(real->type.exponent_bits, 11);
    EXPECT_EQ(real->type.mantissa_bits, 52);
    EXPECT_EQ(real->type.exponent_bias, 1023u);
    auto text = parse_datatype(cat({{0x19, 0x01, 0x01, 0, 16, 0, 0, 0}, kChar}), 0);
    EXPECT_TRUE(text->type.variable_string);
    EXPECT_EQ(text->type.charset, 1);
    ASSERT_TRUE(text->type.base);
    EXPECT_EQ(text->type.base->size, 1u);
    // cases[7] is "enumeration version 3", whose two names must come back in order with their
    // values.
    auto boolean = parse_datatype(cases[7].bytes, 0);
    EXPECT_EQ(boolean->type.member_names, (std::vector<std::string>{"FALSE", "TRUE"}));
    // Each value has the base type's size, one byte for kInt8, so the values are {0} and {1}.
    EXPECT_EQ(boolean->type.member_values, (std::vector<Bytes>{{0}, {1}}));
}

// Each case must be refused with exactly the expected text, so a different refusal, or one in the
// wrong order, fails the test as well.
TEST(Hdf5Datatype, DamagedOrUnknownTypesAreRefused) {
    // Most cases expect this text, which names byte 7 because 7 is the position passed to
    // parse_datatype below.
    const std::string cut = "a datatype is damaged: its properties reach past its message (byte 7)";
    Bytes nested = kInt32;
    // Each pass puts another header in front of the type it already has, so after 20 passes kInt32
    // sits 20 layers deep, and the parse must stop with the nesting error and not recurse all the
    // way down.
    for (int i = 0; i < 20; ++i) nested = cat({{0x3A, 0, 0, 0, 4, 0, 0, 0, 1, 1, 0, 0, 0}, nested});
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{}, cut},
        {Bytes(kInt32.begin(), kInt32.begin() + 10), cut},
        {{0x00, 0, 0, 0, 4, 0, 0, 0}, "a datatype of version 0 is not read"},
        {{0x50, 0, 0, 0, 4, 0, 0, 0}, "a datatype of version 5 is not read"},
        {{0x1B, 0, 0, 0, 4, 0, 0, 0}, "a datatype is damaged: its class is unknown (byte 7)"},
        {{0x11, 0x41, 0, 0, 4, 0, 0, 0, 0, 0, 32, 0, 23, 8, 0, 23, 127, 0, 0, 0},
         "a floating point type of VAX byte order is not read"},
        {cat({{0x38, 0xE8, 0x03, 0, 1, 0, 0, 0}, kInt8, {'A', 0, 0}}), cut},  // 1000 members named
        {cat({{0x38, 1, 0, 0, 1, 0, 0, 0}, kInt8, {'A', 'B'}}), cut},           // a name without its NUL
        {cat({{0x36, 1, 0, 0, 4, 0, 0, 0, 'a', 'b'}}), cut},
        {cat({{0x3A, 0, 0, 0, 4, 0, 0, 0, 200}, kInt32}), cut},                // 200 dimensions
        {nested, "a datatype is damaged: its types nest too deep (byte 7)"},
        {cat({{0x19, 0x01, 0, 0, 16, 0, 0, 0}}), cut},                         // no base type
    };
    // A case passes only if the parse fails and its error text matches the expected text character
    // for character.
    for (const auto& [bytes, text] : cases) {
        auto parsed = parse_datatype(bytes, 7);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().text, text);
    }
}

// Writes v as eight bytes, least significant first: u64(5) gives 5, 0, 0, 0, 0, 0, 0, 0 and
// u64(0x1234) gives 0x34, 0x12, then six zeros.
Bytes u64(std::uint64_t v) {
    Bytes b;
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return b;
}

// Each case gives the dataspace's bytes, whether it must be null, its dimensions, the element
// count that count() must return and the number of bytes used.
TEST(Hdf5Dataspace, VersionsAndTypes) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool null;
        std::vector<std::uint64_t> dims;
        std::optional<std::uint64_t> count;
        std::size_t used;
    };
    // The expected count is the product of the dimensions: {3, 4} gives 12, {0, 9} gives 0, no
    // dimensions give 1 for a scalar, and a null space gives 0.
    const Case cases[] = {
        {"version 1 scalar", {1, 0, 0, 0, 0, 0, 0, 0}, false, {}, 1, 8},
        {"version 1 with maximum sizes", cat({{1, 2, 1, 0, 0, 0, 0, 0}, u64(3), u64(4), u64(3), u64(~0ull)}), false, {3, 4}, 12, 40},
        {"version 1 with a permutation", cat({{1, 1, 3, 0, 0, 0, 0, 0}, u64(7), u64(7), u64(0)}), false, {7}, 7, 32},
        {"version 2 null", {2, 0, 0, 2}, true, {}, 0, 4},
        {"version 2 scalar", {2, 0, 0, 0}, false, {}, 1, 4},
        {"version 2 simple", cat({{2, 1, 0, 1}, u64(5)}), false, {5}, 5, 12},
        {"version 2 empty", cat({{2, 2, 0, 1}, u64(0), u64(9)}), false, {0, 9}, 0, 20},
        {"a count past 64 bits", cat({{2, 2, 0, 1}, u64(1ull << 40), u64(1ull << 40)}), false, {1ull << 40, 1ull << 40}, std::nullopt, 20},
    };
    // The last case expects count() to give nullopt because 2^40 times 2^40 is 2^80, which does
    // not fit in 64 bits; the dimensions themselves must still be kept.
    for (const auto& c : cases) {
        // Sizes{} is used for every case here; only the last check passes a different Sizes.
        auto parsed = parse_dataspace(c.bytes, Sizes{}, 0);
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().text;
        EXPECT_EQ(parsed->space.null, c.null) << c.name;
        EXPECT_EQ(parsed->space.dims, c.dims) << c.name;
        EXPECT_EQ(parsed->space.count(), c.count) << c.name;
        EXPECT_EQ(parsed->used, c.used) << c.name;
    }
    // With Sizes{8, 4} the single dimension is read from the four bytes 6, 0, 0, 0 at the end of
    // the message, giving 6.
    auto four_byte_lengths = parse_dataspace(Bytes{1, 1, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0}, Sizes{8, 4}, 0);
    ASSERT_TRUE(four_byte_lengths);
    EXPECT_EQ(four_byte_lengths->space.dims, (std::vector<std::uint64_t>{6}));
}

TEST(Hdf5Dataspace, DamagedOnesAreRefused) {
    // Byte 9 in the expected texts comes from the position 9 passed to parse_dataspace below.
    const std::string cut = "an object header is damaged: a dataspace's dimensions reach past its message (byte 9)";
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{}, cut},
        {{2, 1}, cut},
        {cat({{2, 2, 0, 1}, u64(5)}), cut},
        {cat({{2, 1, 1, 1}, u64(5)}), cut},  // its maximum size missing
        {cat({{1, 1, 0, 0, 0, 0, 0}}), cut},
        {{2, 0, 0, 3}, "a dataspace is damaged: its type is unknown (byte 9)"},
        {cat({{2, 1, 0, 0}, u64(5)}), "a dataspace is damaged: a scalar or null one has dimensions (byte 9)"},
        {cat({{2, 33, 0, 1}, Bytes(33 * 8, 0)}), "a dataspace is damaged: it has more than 32 dimensions (byte 9)"},
        {{3, 0, 0, 0}, "a dataspace of version 3 is not read"},
    };
    // As with datatypes, both the failure and its exact wording are checked.
    for (const auto& [bytes, text] : cases) {
        auto parsed = parse_dataspace(bytes, Sizes{}, 9);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().text, text);
    }
}

// Copies the characters without any terminating NUL, so the cases add a {0} wherever a NUL has to
// follow.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Each case lists the link's bytes and what it must parse to: its type, name, target path, file
// name, address and optional creation order.
TEST(Hdf5LinkMessage, EachKindOfLinkAndItsFields) {
    struct Case {
        const char* name;
        Bytes bytes;
        Link::Type type;
        std::string link_name, target, file;
        std::uint64_t address;
        std::optional<std::uint64_t> order;
    };
    // The hard link's address is written with u64, so it must come back as 0x1234, and the soft
    // link's order of 5 is also written with u64.
    const Case cases[] = {
        {"hard", cat({{1, 0x00, 3}, text("abc"), u64(0x1234)}), Link::Type::hard, "abc", "", "", 0x1234, std::nullopt},
        {"soft, with its order, character set and a 2-byte name length",
         cat({{1, 0x1D, 1}, u64(5), {1, 1, 0}, text("x"), {4, 0}, text("/a/b")}), Link::Type::soft, "x", "/a/b", "",
         0, 5},
        {"external", cat({{1, 0x08, 64, 1}, text("e"), {9, 0, 0}, text("f.h5"), {0}, text("/p"), {0}}),
         Link::Type::external, "e", "/p", "f.h5", 0, std::nullopt},
        {"user-defined", cat({{1, 0x08, 65, 1}, text("u"), {1, 0, 7}}), Link::Type::other, "u", "", "", 0, std::nullopt},
    };
    // Fields that a kind of link does not use must come back empty or zero; for example a hard
    // link has no target or file, and a soft link has an address of 0.
    for (const auto& c : cases) {
        auto link = parse_link(c.bytes, Sizes{}, 0);
        ASSERT_TRUE(link) << c.name << ": " << link.error().text;
        EXPECT_EQ(link->type, c.type) << c.name;
        EXPECT_EQ(link->name, c.link_name) << c.name;
        EXPECT_EQ(link->target, c.target) << c.name;
        EXPECT_EQ(link->file, c.file) << c.name;
        EXPECT_EQ(link->address, c.address) << c.name;
        EXPECT_EQ(link->order, c.order) << c.name;
    }
}

TEST(Hdf5LinkMessage, DamagedLinksAreRefused) {
    // Byte 3 in the expected texts comes from the position 3 passed to parse_link and
    // parse_link_info below.
    const std::string cut = "an object header is damaged: a link reaches past its message (byte 3)";
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{1}, cut},
        {{1, 0x00, 0}, cut},                                             // a name of no bytes
        {cat({{1, 0x00, 9}, text("abc"), u64(1)}), cut},                 // a name past the message
        {cat({{1, 0x00, 3}, text("abc"), {1, 2, 3}}), cut},              // an address cut short
        {cat({{1, 0x08, 1, 1}, text("s"), {9, 0}, text("/a")}), cut},    // a soft link's path cut short
        {cat({{1, 0x08, 64, 1}, text("e"), {4, 0, 0}, text("f.h5")}), cut},  // a file name without its NUL
        {cat({{1, 0x08, 64, 1}, text("e"), {0, 0}}), cut},                // an external link of no value
        {cat({{2, 0x00, 1}, text("a"), u64(1)}), "a link message of version 2 is not read"},
    };
    // Each damaged link must be refused with exactly its expected text.
    for (const auto& [bytes, message] : cases) {
        auto link = parse_link(bytes, Sizes{}, 3);
        ASSERT_FALSE(link) << message;
        EXPECT_EQ(link.error().text, message);
    }
    // These four bytes must be refused as a link info message that runs past its end.
    auto info = parse_link_info(Bytes{0, 1, 0, 0}, Sizes{}, 3);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().text, "an object header is damaged: a link info message reaches past its message (byte 3)");
}

// These are the same bytes as the "version 1 scalar" dataspace case, which parses to no dimensions
// and a count of 1.
const Bytes kScalar = {1, 0, 0, 0, 0, 0, 0, 0};

TEST(Hdf5AttributeMessage, VersionsOneToThree) {
    // v1 has 6 zero bytes after "ab" and 4 zero bytes after kInt32 that v2 and v3 do not have, yet
    // all three must give the same attribute.
    const Bytes v1 = cat({{1, 0, 3, 0, 12, 0, 8, 0}, text("ab"), Bytes(6, 0), kInt32, Bytes(4, 0), kScalar, {7, 0, 0, 0}});
    const Bytes v2 = cat({{2, 0, 3, 0, 12, 0, 8, 0}, text("ab"), {0}, kInt32, kScalar, {7, 0, 0, 0}});
    const Bytes v3 = cat({{3, 0, 3, 0, 12, 0, 8, 0, 1}, text("ab"), {0}, kInt32, kScalar, {7, 0, 0, 0}});
    // Each version must give the name "ab", the integer type and scalar space, and stored bytes of
    // 7, 0, 0, 0, which is one element of the 4-byte type.
    for (const auto& bytes : {v1, v2, v3}) {
        auto parsed = parse_attribute(bytes, Sizes{}, 0);
        // The leading byte is different in each message, so printing it shows which of the three
        // failed.
        ASSERT_TRUE(parsed) << int{bytes[0]} << ": " << parsed.error().text;
        EXPECT_EQ(parsed->name, "ab");
        EXPECT_EQ(parsed->attribute.type.type_class, TypeClass::fixed);
        EXPECT_TRUE(parsed->attribute.space.dims.empty());
        EXPECT_EQ(parsed->attribute.stored, (Bytes{7, 0, 0, 0}));
    }
    // A null dataspace: no values at all.
    auto empty = parse_attribute(cat({{3, 0, 2, 0, 12, 0, 4, 0, 0}, text("n"), {0}, kInt32, {2, 0, 0, 2}}), Sizes{}, 0);
    // A null dataspace has a count of 0, so no value bytes are stored even though the type is 4
    // bytes long.
    ASSERT_TRUE(empty) << empty.error().text;
    EXPECT_TRUE(empty->attribute.stored.empty());
}

// Byte 5 in the expected texts comes from the position 5 passed to parse_attribute below.
TEST(Hdf5AttributeMessage, DamagedAttributesAreRefused) {
    const std::string cut =
        "an object header is damaged: an attribute's name, datatype, dataspace or values reach past its message (byte 5)";
    // This is the same v3 message that parses in the test above, so each copy below differs from a
    // good message by one byte or one cut.
    const Bytes v3 = cat({{3, 0, 3, 0, 12, 0, 8, 0, 1}, text("ab"), {0}, kInt32, kScalar, {7, 0, 0, 0}});
    auto name_too_long = v3;
    // Only this byte differs from the good message, and the result must be the cut error.
    name_too_long[2] = 0xFF;
    auto type_too_long = v3;
    // As above, only this one byte changes, and the result must be the cut error.
    type_too_long[4] = 0xFF;
    auto more_elements = v3;
    // 9 bytes of header, 3 for "ab" and its NUL and 12 for kInt32 bring the index to the start of
    // kScalar; one more byte lands on its second byte.
    more_elements[9 + 3 + 12 + 1] = 1;  // a simple dataspace of rank 1 whose size is cut off
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{3, 0}, cut},
        {name_too_long, cut},
        {type_too_long, cut},
        {Bytes(v3.begin(), v3.end() - 1), cut},  // a value's last byte missing
        {more_elements, "an object header is damaged: a dataspace's dimensions reach past its message (byte 5)"},
        {cat({{2, 1, 3, 0, 12, 0, 8, 0}, text("ab"), {0}, kInt32, kScalar, {7, 0, 0, 0}}),
         "an attribute's shared datatype or dataspace is not read"},
        {cat({{4, 0, 3, 0, 12, 0, 8, 0}}), "an attribute message of version 4 is not read"},
    };
    // Each damaged attribute must be refused with exactly its expected text.
    for (const auto& [bytes, message] : cases) {
        auto parsed = parse_attribute(bytes, Sizes{}, 5);
        ASSERT_FALSE(parsed) << message;
        EXPECT_EQ(parsed.error().text, message);
    }
}

}  // namespace
}  // namespace difrak::hdf5
