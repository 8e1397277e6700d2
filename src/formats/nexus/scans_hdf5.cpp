#include "formats/nexus/scans_hdf5.hpp"

// Releases from 1.14 on declare the driver interface apart and version it.
#ifdef H5FD_CLASS_VERSION
#include <H5FDdevelop.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/byte_input.hpp"

namespace difrak::scans::hdf5 {
namespace {

std::mutex& library_mutex() {
    static std::mutex mutex;
    return mutex;
}

// ---- The driver: HDF5's reads served by a ByteSource ------------------------------------------

// What H5Pset_driver copies into the access list, and the driver's open finds there.
struct SourceInfo {
    ByteSource* source;
    std::uint64_t size;
    Reading* reading;
};

// What the driver learns of the file as HDF5 reads it, for the checks below.
struct Structure {
    // The file's sizes of addresses and lengths, from its superblock (0 until it is found).
    unsigned offset_size = 0;
    unsigned length_size = 0;
    // The continuation blocks named by the object header messages checked so far, by where they
    // start in the input: their length and the format of the header they continue.
    struct Continuation {
        std::uint64_t length;
        bool version2;
        bool creation_order;  // version 2: each message gives its creation order
    };
    std::unordered_map<haddr_t, Continuation> continuations;
    // Where HDF5 reads the rest of an object header it read in part: those bytes were checked
    // with the header's first block, and start no header.
    std::unordered_set<haddr_t> rests;
    // The record indexes of each global heap collection read whole so far, by where it starts in
    // the input; and the records that attributes' values name in collections not read yet, with
    // the byte of the attribute's message.
    std::unordered_map<haddr_t, std::vector<unsigned>> heap_records;
    struct Reference {
        unsigned index;
        haddr_t message;
    };
    std::unordered_map<haddr_t, std::vector<Reference>> pending_references;
};

struct SourceFile {
    H5FD_t base;  // first: HDF5 sees the struct as its own H5FD_t
    SourceInfo info;
    haddr_t eoa;
    Structure* structure;  // owned; a pointer keeps the struct standard-layout, as the casts need
};

// File addresses HDF5 may use: those an off_t reaches, as its own POSIX driver allows.
constexpr haddr_t kMaxAddress = static_cast<haddr_t>(std::numeric_limits<std::int64_t>::max());

H5FD_t* source_open(const char*, unsigned flags, hid_t access, haddr_t maxaddr) {
    if ((flags & (H5F_ACC_RDWR | H5F_ACC_TRUNC | H5F_ACC_CREAT)) != 0) return nullptr;
    if (maxaddr == 0 || maxaddr == HADDR_UNDEF || maxaddr > kMaxAddress) return nullptr;
    const auto* info = static_cast<const SourceInfo*>(H5Pget_driver_info(access));
    if (info == nullptr || info->source == nullptr) return nullptr;
    auto* file = new (std::nothrow) SourceFile{};
    if (file == nullptr) return nullptr;
    file->structure = new (std::nothrow) Structure{};
    if (file->structure == nullptr) {
        delete file;
        return nullptr;
    }
    file->info = *info;
    return &file->base;
}

herr_t source_close(H5FD_t* file) {
    auto* f = reinterpret_cast<SourceFile*>(file);
    delete f->structure;
    delete f;
    return 0;
}

herr_t source_query(const H5FD_t*, unsigned long* flags) {
    // Small metadata reads gathered into larger ones, and raw data sieved, as HDF5's own POSIX
    // driver has them: a file is read in fewer, larger pieces.
    if (flags != nullptr)
        *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA |
                 H5FD_FEAT_DATA_SIEVE | H5FD_FEAT_AGGREGATE_SMALLDATA;
    return 0;
}

haddr_t source_get_eoa(const H5FD_t* file, H5FD_mem_t) {
    return reinterpret_cast<const SourceFile*>(file)->eoa;
}

herr_t source_set_eoa(H5FD_t* file, H5FD_mem_t, haddr_t address) {
    if (address > kMaxAddress) return -1;
    reinterpret_cast<SourceFile*>(file)->eoa = address;
    return 0;
}

haddr_t source_get_eof(const H5FD_t* file, H5FD_mem_t) {
    return reinterpret_cast<const SourceFile*>(file)->info.size;
}

std::uint64_t load_length(const unsigned char* p, unsigned size) {
    std::uint64_t value = 0;
    for (unsigned i = size; i-- > 0;) value = value << 8 | p[i];
    return value;
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

void note_damage(Reading& reading, Damaged damaged) {
    if (!reading.damaged) reading.damaged = damaged;
}

// ---- The file's sizes --------------------------------------------------------------------------

constexpr std::string_view kSignature = "\x89HDF\r\n\x1a\n";

// The sizes of addresses and lengths, from the superblock at the file's base address (versions 0
// and 1 give them at bytes 13 and 14, versions 2 and 3 at bytes 9 and 10). Left unknown while the
// superblock is not found there; the checks that need them wait until it is.
std::expected<void, IoError> find_sizes(SourceFile& f) {
    Structure& structure = *f.structure;
    if (structure.length_size != 0) return {};
    std::array<char, 16> bytes{};
    auto got = read_at(*f.info.source, f.base.base_addr, bytes.data(), bytes.size());
    if (!got) return std::unexpected(got.error());
    if (*got < bytes.size() || std::string_view(bytes.data(), kSignature.size()) != kSignature) return {};
    const unsigned version = static_cast<unsigned char>(bytes[8]);
    const std::size_t at = version <= 1 ? 13 : version <= 3 ? 9 : 0;
    if (at == 0) return {};
    const unsigned offsets = static_cast<unsigned char>(bytes[at]), lengths = static_cast<unsigned char>(bytes[at + 1]);
    if (offsets < 1 || offsets > 8 || lengths < 1 || lengths > 8) return {};
    structure.offset_size = offsets;
    structure.length_size = lengths;
    return {};
}

// ---- Global heap collections -------------------------------------------------------------------

// A global heap collection ("GCOL", version, 3 reserved bytes, its size, then records of index
// u16, references u16, 4 reserved bytes, size, data padded to 8) as HDF5 1.10 walks it: by each
// record's size, the header's included for index 0 (free space) and not for the others. The
// library trusts those sizes: a step of 0 hangs it, and a record reaching past the collection
// has it copy that many bytes from the heap block. This walks the same way and tells whether a
// step would stand still or go back, or, when the whole collection is here, a record overruns it.
bool heap_is_damaged(const unsigned char* bytes, std::size_t n, unsigned length_size) {
    constexpr std::size_t kFixed = 8;  // signature, version, reserved
    if (length_size == 0 || length_size > 8 || n < kFixed + length_size || std::memcmp(bytes, "GCOL", 4) != 0)
        return false;
    const std::uint64_t declared = load_length(bytes + kFixed, length_size);
    const bool whole = declared <= n;
    const std::uint64_t end = std::min<std::uint64_t>(declared, n);
    const std::uint64_t record = 8 + length_size;
    for (std::uint64_t at = kFixed + length_size; at < end && at + record <= end;) {
        const auto index = static_cast<unsigned>(load_length(bytes + at, 2));
        const std::uint64_t size = load_length(bytes + at + 8, length_size);
        if (whole && (index > 0 ? size > end - at - record : size > end - at)) return true;
        const std::uint64_t step = index > 0 ? record + ((size + 7) & ~std::uint64_t{7}) : size;  // wraps as HDF5's does
        const std::uint64_t next = at + step;
        if (next <= at) return true;
        at = next;
    }
    return false;
}

// The indexes of the records of a collection that heap_is_damaged passed, walked the same way;
// nothing when the collection is not all in `bytes`.
std::optional<std::vector<unsigned>> heap_record_indexes(const unsigned char* bytes, std::size_t n, unsigned length_size) {
    constexpr std::size_t kFixed = 8;
    if (length_size == 0 || length_size > 8 || n < kFixed + length_size) return std::nullopt;
    const std::uint64_t declared = load_length(bytes + kFixed, length_size);
    if (declared > n) return std::nullopt;
    const std::uint64_t record = 8 + length_size;
    std::vector<unsigned> indexes;
    for (std::uint64_t at = kFixed + length_size; at < declared && at + record <= declared;) {
        const auto index = static_cast<unsigned>(load_length(bytes + at, 2));
        const std::uint64_t size = load_length(bytes + at + 8, length_size);
        if (index > 0) indexes.push_back(index);
        const std::uint64_t next = at + (index > 0 ? record + ((size + 7) & ~std::uint64_t{7}) : size);
        if (next <= at) break;
        at = next;
    }
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

bool holds_record(const std::vector<unsigned>& indexes, unsigned index) {
    return std::binary_search(indexes.begin(), indexes.end(), index);
}

// ---- Object headers ----------------------------------------------------------------------------
//
// HDF5 1.10 trusts the sizes an object header's messages give: an attribute whose datatype
// claims more bytes than its message holds has it copy its values from past the message's end.
// The driver checks each object header block before HDF5 decodes it:
//   version 1   1, 0, message count u16, reference count u32, size of the messages u32, 4
//               reserved; then messages: type u16, size u16, flags, 3 reserved, data
//   version 2   "OHDR", 2, flags (bits 0-1: the size of the messages is 1 << bits bytes long;
//               bit 2: each message gives its creation order; bit 4: 4 bytes of attribute
//               thresholds; bit 5: 16 bytes of times), the size of the messages; then messages:
//               type, size u16, flags, [creation order u16], data; then a checksum
//   continuation a block a continuation message (type 0x10: address, length) names: version 1
//               messages alone; version 2 "OCHK", messages, checksum
// Each message must fit its block (a gap smaller than a message's prefix may end a version 2
// block), and an attribute or dataspace message must hold its parts. HDF5 reads these blocks
// and a few other structures, all with a signature of letters, as object header data; a first
// block larger than HDF5's first guess it reads in two.

constexpr unsigned kDataspaceMessage = 0x01;
constexpr unsigned kAttributeMessage = 0x0C;
constexpr unsigned kContinuationMessage = 0x10;
constexpr unsigned kSharedFlag = 0x02;  // the message's data refers to a message kept elsewhere

// A dataspace's encoding of `n` bytes (version 1: version, rank, flags, 5 reserved; version 2:
// version, rank, flags, type, where 2 is null, without elements; then the rank's sizes, as many
// maxima when flag 1 is set, and for version 1 as many permutations when flag 2 is). It fits when
// its dimensions do; a version HDF5 does not know, HDF5 refuses itself. The elements it holds,
// where known.
struct SpaceFit {
    bool fits;
    std::optional<std::uint64_t> elements;
};
SpaceFit dataspace_fit(const unsigned char* p, std::uint64_t n, unsigned length_size) {
    if (n == 0) return {false, std::nullopt};
    const unsigned version = p[0];
    if (version != 1 && version != 2) return {true, std::nullopt};
    const std::uint64_t fixed = version == 1 ? 8 : 4;
    if (n < fixed) return {false, std::nullopt};
    const unsigned rank = p[1], flags = p[2];
    const unsigned lists = 1 + (flags & 1) + (version == 1 ? (flags >> 1 & 1) : 0);
    if (std::uint64_t{rank} * lists * length_size > n - fixed) return {false, std::nullopt};
    if (version == 2 && p[3] > 1) return {true, p[3] == 2 ? std::optional<std::uint64_t>(0) : std::nullopt};
    std::uint64_t elements = 1;
    for (unsigned i = 0; i < rank; ++i)
        elements = saturating_product(elements, load_length(p + fixed + std::uint64_t{i} * length_size, length_size));
    return {true, elements};
}

// A value of variable length (datatype class 9) is kept in the global heap; the attribute holds
// its length u32, the heap collection's address and the record's index u32. Index 0 is the
// collection's free space, whose size counts its own 16-byte header: HDF5 1.10 reading it as a
// record copies 16 bytes past the collection. An index the collection has no record of has it
// read through a pointer it never set. A collection read already is asked now; the others keep
// the reference until HDF5 reads them (source_read).
constexpr unsigned kVariableLengthClass = 9;

std::optional<Damage> heap_reference_damage(const unsigned char* values, std::uint64_t count, haddr_t base,
                                            haddr_t message, Structure& structure) {
    const std::uint64_t element = 4 + structure.offset_size + 4;
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* v = values + i * element;
        const std::uint64_t collection = load_length(v + 4, structure.offset_size);
        if (collection == 0) continue;  // an empty value
        const auto index = static_cast<unsigned>(load_length(v + 4 + structure.offset_size, 4));
        if (index == 0) return Damage::free_space;
        if (collection > kMaxAddress - base) continue;  // HDF5 refuses the address on its own
        const auto read = structure.heap_records.find(base + collection);
        if (read == structure.heap_records.end())
            structure.pending_references[base + collection].push_back({index, message});
        else if (!holds_record(read->second, index))
            return Damage::no_record;
    }
    return std::nullopt;
}

// An attribute message of `size` bytes: version, flags (bit 0: the datatype, bit 1: the dataspace
// is shared, a reference to one kept elsewhere; version 1 has a reserved byte), the sizes of its
// name, datatype and dataspace (u16 each), for version 3 the name's encoding; then the three
// parts (for version 1 each padded to 8) and the values: the dataspace's elements times the
// datatype's size (the datatype's bytes 4-7). HDF5 copies the name up to its NUL, then the
// values by that product.
std::optional<Damage> attribute_damage(const unsigned char* m, std::uint64_t size, haddr_t base, haddr_t message,
                                       Structure& structure) {
    if (size == 0) return Damage::attribute;
    const unsigned version = m[0];
    if (version < 1 || version > 3) return std::nullopt;
    std::uint64_t at = version == 3 ? 9 : 8;
    if (size < at) return Damage::attribute;
    const unsigned flags = version == 1 ? 0 : m[1];
    const std::uint64_t name = load_length(m + 2, 2), type = load_length(m + 4, 2), space = load_length(m + 6, 2);
    const auto padded = [&](std::uint64_t n) { return version == 1 ? (n + 7) / 8 * 8 : n; };
    if (name == 0 || padded(name) > size - at || std::memchr(m + at, 0, name) == nullptr) return Damage::attribute;
    at += padded(name);
    const std::uint64_t type_at = at;
    if (padded(type) > size - at) return Damage::attribute;
    at += padded(type);
    const std::uint64_t space_at = at;
    if (padded(space) > size - at) return Damage::attribute;
    at += padded(space);
    const bool shared_type = (flags & 1) != 0, shared_space = (flags & 2) != 0;
    // A datatype starts with its class and version, 3 bytes of bit fields and its size.
    if (!shared_type && type < 8) return Damage::attribute;
    if (shared_space) return std::nullopt;
    const SpaceFit fit = dataspace_fit(m + space_at, space, structure.length_size);
    if (!fit.fits) return Damage::attribute;
    const unsigned type_version = m[type_at] >> 4;
    if (shared_type || !fit.elements || type_version < 1 || type_version > 4) return std::nullopt;
    const std::uint64_t element = load_length(m + type_at + 4, 4);
    if (saturating_product(*fit.elements, element) > size - at) return Damage::attribute;
    if ((m[type_at] & 0x0F) == kVariableLengthClass && element == 4 + structure.offset_size + 4)
        return heap_reference_damage(m + at, *fit.elements, base, message, structure);
    return std::nullopt;
}

struct BlockFormat {
    bool version2;
    bool creation_order;
};

// The messages in [begin, end) of a block whose bytes start at `address` in the input: the first
// damage; the continuation blocks the messages name are noted in the structure.
std::optional<Damaged> check_messages(const unsigned char* bytes, std::size_t begin, std::size_t end,
                                      haddr_t address, haddr_t base, BlockFormat format, Structure& structure) {
    const std::size_t prefix = format.version2 ? (format.creation_order ? 6 : 4) : 8;
    for (std::size_t at = begin; at <= end && end - at >= prefix;) {
        const unsigned char* m = bytes + at;
        const auto type = static_cast<unsigned>(format.version2 ? m[0] : load_length(m, 2));
        const std::uint64_t size = load_length(m + (format.version2 ? 1 : 2), 2);
        const unsigned flags = m[format.version2 ? 3 : 4];
        if (size > end - at - prefix) return Damaged{address + at, Damage::message};
        const unsigned char* data = m + prefix;
        if ((flags & kSharedFlag) == 0) {
            if (type == kAttributeMessage)
                if (const auto damage = attribute_damage(data, size, base, address + at, structure))
                    return Damaged{address + at, *damage};
            if (type == kDataspaceMessage && !dataspace_fit(data, size, structure.length_size).fits)
                return Damaged{address + at, Damage::dataspace};
            if (type == kContinuationMessage && size >= structure.offset_size + structure.length_size) {
                const std::uint64_t target = load_length(data, structure.offset_size);
                const std::uint64_t undefined = structure.offset_size == 8 ? ~std::uint64_t{0}
                                                                        : (std::uint64_t{1} << 8 * structure.offset_size) - 1;
                if (target != undefined && target <= kMaxAddress - base)
                    structure.continuations.insert_or_assign(
                        base + target, Structure::Continuation{load_length(data + structure.offset_size, structure.length_size),
                                                            format.version2, format.creation_order});
            }
        }
        at += prefix + size;
    }
    return std::nullopt;
}

// The `length` bytes from `address`: those HDF5 read (`n` of them) when they are all there, else
// read from the source into `spare`; null where the block reaches past the input's end, which
// HDF5 refuses on its own.
std::expected<const unsigned char*, IoError> block_bytes(SourceFile& f, haddr_t address, const unsigned char* bytes,
                                                         std::size_t n, std::uint64_t length,
                                                         std::vector<unsigned char>& spare) {
    if (length <= n) return bytes;
    if (address > f.info.size || length > f.info.size - address) return nullptr;
    spare.resize(static_cast<std::size_t>(length));
    auto got = read_at(*f.info.source, address, reinterpret_cast<char*>(spare.data()), spare.size());
    if (!got) return std::unexpected(got.error());
    std::fill(spare.begin() + static_cast<std::ptrdiff_t>(*got), spare.end(), 0);
    return spare.data();
}

// Checks `n` bytes of object header data HDF5 read from `address`, before it decodes them.
std::expected<std::optional<Damaged>, IoError> check_object_data(SourceFile& f, haddr_t address,
                                                                 const unsigned char* bytes, std::size_t n) {
    if (auto found = find_sizes(f); !found) return std::unexpected(found.error());
    Structure& structure = *f.structure;
    if (structure.length_size == 0 || structure.rests.contains(address)) return std::nullopt;
    const haddr_t base = f.base.base_addr;
    std::vector<unsigned char> spare;
    if (const auto c = structure.continuations.find(address); c != structure.continuations.end()) {
        const Structure::Continuation block = c->second;
        if (block.version2 && (block.length < 8 || n < 4 || std::memcmp(bytes, "OCHK", 4) != 0)) return std::nullopt;
        auto whole = block_bytes(f, address, bytes, n, block.length, spare);
        if (!whole) return std::unexpected(whole.error());
        if (*whole == nullptr) return std::nullopt;
        const auto end = static_cast<std::size_t>(block.version2 ? block.length - 4 : block.length);
        return check_messages(*whole, block.version2 ? 4 : 0, end, address, base,
                              {block.version2, block.creation_order}, structure);
    }
    // A first block: its prefix, where its messages start and how many bytes they take, and the
    // size of the whole (a version 2 block ends with its checksum).
    std::size_t begin = 0;
    std::uint64_t size = 0, image = 0;
    BlockFormat format{false, false};
    if (n >= 6 && std::memcmp(bytes, "OHDR", 4) == 0 && bytes[4] == 2) {
        const unsigned flags = bytes[5];
        const unsigned width = 1U << (flags & 3);
        begin = std::size_t{6} + ((flags & 0x20) != 0 ? 16U : 0U) + ((flags & 0x10) != 0 ? 4U : 0U);
        if (n < begin + width) return std::nullopt;
        size = load_length(bytes + begin, width);
        begin += width;
        format = {true, (flags & 0x04) != 0};
        if (size > kMaxAddress - begin - 4) return std::nullopt;
        image = begin + size + 4;
    } else if (n >= 16 && bytes[0] == 1 && bytes[1] == 0) {
        begin = 16;
        size = load_length(bytes + 8, 4);
        image = begin + size;
    } else {
        return std::nullopt;
    }
    auto whole = block_bytes(f, address, bytes, n, image, spare);
    if (!whole) return std::unexpected(whole.error());
    if (*whole == nullptr) return std::nullopt;
    if (image > n) structure.rests.insert(address + n);
    return check_messages(*whole, begin, static_cast<std::size_t>(begin + size), address, base, format, structure);
}

// A collection read whole: its records kept for the attributes checked later, and the references
// waiting for it checked now; the first that names no record of it.
std::optional<Damaged> check_heap_references(Structure& structure, haddr_t address, const unsigned char* bytes,
                                             std::size_t n) {
    auto indexes = heap_record_indexes(bytes, n, structure.length_size);
    if (!indexes) return std::nullopt;
    std::optional<Damaged> damaged;
    if (const auto pending = structure.pending_references.find(address); pending != structure.pending_references.end()) {
        for (const auto& reference : pending->second) {
            if (!holds_record(*indexes, reference.index)) {
                damaged = Damaged{reference.message, Damage::no_record};
                break;
            }
        }
        structure.pending_references.erase(pending);
    }
    structure.heap_records.insert_or_assign(address, std::move(*indexes));
    return damaged;
}

// Bytes past the input's end read as zeros, as HDF5's own drivers give them (HDF5 checks the
// address against the end it allocated before it asks).
herr_t source_read(H5FD_t* file, H5FD_mem_t type, hid_t, haddr_t address, size_t size, void* buffer) {
    auto& f = *reinterpret_cast<SourceFile*>(file);
    if (address == HADDR_UNDEF || address > kMaxAddress || size > kMaxAddress - address) return -1;
    char* out = static_cast<char*>(buffer);
    Reading& reading = *f.info.reading;
    std::size_t present = 0;
    if (address < f.info.size) {
        present = static_cast<std::size_t>(std::min<std::uint64_t>(size, f.info.size - address));
        auto got = read_at(*f.info.source, address, out, present);
        if (!got) {
            reading.io_failure = got.error();
            return -1;
        }
        present = *got;
    }
    std::memset(out + present, 0, size - present);
    const auto* bytes = reinterpret_cast<const unsigned char*>(out);
    // HDF5 reads a global heap collection as raw data, so any read may be one.
    if (size >= 4 && std::memcmp(bytes, "GCOL", 4) == 0) {
        if (auto found = find_sizes(f); !found) {
            reading.io_failure = found.error();
            return -1;
        }
        if (heap_is_damaged(bytes, size, f.structure->length_size)) {
            note_damage(reading, {address, Damage::heap});
            return -1;
        }
        try {
            if (auto damaged = check_heap_references(*f.structure, address, bytes, size)) {
                note_damage(reading, *damaged);
                return -1;
            }
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    if (type == H5FD_MEM_OHDR) {
        try {
            auto checked = check_object_data(f, address, bytes, size);
            if (!checked) {
                reading.io_failure = checked.error();
                return -1;
            }
            if (*checked) {
                note_damage(reading, **checked);
                return -1;
            }
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    return 0;
}

herr_t source_write(H5FD_t*, H5FD_mem_t, hid_t, haddr_t, size_t, const void*) { return -1; }

hid_t source_driver() {
    static const hid_t driver = [] {
        H5FD_class_t c{};
#ifdef H5FD_CLASS_VERSION
        c.version = H5FD_CLASS_VERSION;
        c.value = static_cast<H5FD_class_value_t>(0x1D1F);  // user drivers start at 256
#endif
        c.name = "difrak_byte_source";
        c.maxaddr = kMaxAddress;
        c.fc_degree = H5F_CLOSE_STRONG;
        c.fapl_size = sizeof(SourceInfo);
        c.open = source_open;
        c.close = source_close;
        c.query = source_query;
        c.get_eoa = source_get_eoa;
        c.set_eoa = source_set_eoa;
        c.get_eof = source_get_eof;
        c.read = source_read;
        c.write = source_write;
        const H5FD_mem_t map[H5FD_MEM_NTYPES] = H5FD_FLMAP_DICHOTOMY;
        std::copy(std::begin(map), std::end(map), std::begin(c.fl_map));
        return H5FDregister(&c);
    }();
    return driver;
}

herr_t refuse_external_link(const char*, const char*, const char*, const char*, unsigned*, hid_t,
                            void*) {
    return -1;
}

herr_t innermost_message(unsigned position, const H5E_error2_t* error, void* data) {
    if (position == 0 && error->desc != nullptr) {
        try {
            *static_cast<std::string*>(data) = error->desc;
        } catch (...) {
            return -1;
        }
    }
    return 0;
}

// ---- Names -----------------------------------------------------------------------------------

// "entry2" before "entry10": runs of digits compare by value, the rest byte by byte.
bool natural_less(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t i_end = i, j_end = j;
            while (i_end < a.size() && digit(a[i_end])) ++i_end;
            while (j_end < b.size() && digit(b[j_end])) ++j_end;
            std::size_t i_lead = i, j_lead = j;
            while (i_lead + 1 < i_end && a[i_lead] == '0') ++i_lead;
            while (j_lead + 1 < j_end && b[j_lead] == '0') ++j_lead;
            const std::string_view x(a.data() + i_lead, i_end - i_lead);
            const std::string_view y(b.data() + j_lead, j_end - j_lead);
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = i_end;
            j = j_end;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    return a < b;
}

struct ChildNames {
    std::vector<std::string>* names;
    std::size_t limit;
};

herr_t collect_name(hid_t, const char* name, const H5L_info_t*, void* data) {
    auto& out = *static_cast<ChildNames*>(data);
    if (out.names->size() >= out.limit) return 1;
    try {
        out.names->emplace_back(name);
    } catch (...) {
        return -1;
    }
    return 0;
}

// ---- Texts -----------------------------------------------------------------------------------

// A fixed-length string's text: up to its first NUL, without the padding of space-padded ones.
std::string fixed_text(const char* bytes, std::size_t size, H5T_str_t padding) {
    std::size_t length = 0;
    while (length < size && bytes[length] != '\0') ++length;
    if (padding == H5T_STR_SPACEPAD)
        while (length > 0 && bytes[length - 1] == ' ') --length;
    return std::string(bytes, length);
}

// Texts from an attribute or a dataset, read whole by `read(memory type, buffer)`.
template <typename Read>
std::optional<std::vector<std::string>> read_texts(hid_t type, hid_t space, std::size_t limit,
                                                   Read read) {
    if (type < 0 || space < 0 || H5Tget_class(type) != H5T_STRING) return std::nullopt;
    const hssize_t count = H5Sget_simple_extent_npoints(space);
    if (count < 0 || static_cast<std::uint64_t>(count) > limit) return std::nullopt;
    const auto n = static_cast<std::size_t>(count);
    std::vector<std::string> texts;
    texts.reserve(n);
    if (H5Tis_variable_str(type) > 0) {
        Handle memory(H5Tcopy(H5T_C_S1));
        if (!memory || H5Tset_size(memory.get(), H5T_VARIABLE) < 0) return std::nullopt;
        H5Tset_cset(memory.get(), H5Tget_cset(type));
        std::vector<char*> pointers(n, nullptr);
        if (read(memory.get(), pointers.data()) < 0) return std::nullopt;
        for (const char* p : pointers) texts.emplace_back(p != nullptr ? p : "");
#if H5_VERSION_GE(1, 12, 0)
        H5Treclaim(memory.get(), space, H5P_DEFAULT, pointers.data());
#else
        H5Dvlen_reclaim(memory.get(), space, H5P_DEFAULT, pointers.data());
#endif
        return texts;
    }
    const std::size_t size = H5Tget_size(type);
    // A text of metadata is short; a larger one is no name or unit this reader looks for.
    constexpr std::size_t kMaxTextBytes = 1 << 20;
    if (size == 0 || size > kMaxTextBytes || n * size > kMaxTextBytes) return std::nullopt;
    std::vector<char> bytes(n * size);
    if (read(type, bytes.data()) < 0) return std::nullopt;
    const H5T_str_t padding = H5Tget_strpad(type);
    for (std::size_t i = 0; i < n; ++i) texts.push_back(fixed_text(bytes.data() + i * size, size, padding));
    return texts;
}

Handle open_attribute(hid_t object, const char* name) {
    if (H5Aexists(object, name) <= 0) return {};
    return Handle(H5Aopen(object, name, H5P_DEFAULT));
}

}  // namespace

Library::Library() : lock_(library_mutex()) {
    // Failures are told through last_error(), never printed.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    H5Eclear2(H5E_DEFAULT);
}

std::string last_error() {
    std::string message;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, innermost_message, &message);
    H5Eclear2(H5E_DEFAULT);
    return message;
}

std::expected<OpenFile, std::string> open(ByteSource& source, Reading& reading) {
    auto size = source.size();
    if (!size) {
        reading.io_failure = size.error();
        return std::unexpected(std::string("the input's size is not known"));
    }
    const hid_t driver = source_driver();
    if (driver < 0) return std::unexpected("HDF5 refused the reading driver: " + last_error());
    Handle access(H5Pcreate(H5P_FILE_ACCESS));
    const SourceInfo info{&source, *size, &reading};
    if (!access || H5Pset_driver(access.get(), driver, &info) < 0 ||
        H5Pset_fclose_degree(access.get(), H5F_CLOSE_STRONG) < 0)
        return std::unexpected("HDF5 refused the file access settings: " + last_error());
    OpenFile file;
    file.links = Handle(H5Pcreate(H5P_LINK_ACCESS));
    if (!file.links || H5Pset_elink_cb(file.links.get(), refuse_external_link, nullptr) < 0)
        return std::unexpected("HDF5 refused the link access settings: " + last_error());
    file.file = Handle(H5Fopen("input", H5F_ACC_RDONLY, access.get()));
    if (!file.file) return std::unexpected(last_error());
    return file;
}

Object child(const OpenFile& file, hid_t parent, const std::string& name) {
    Object object;
    if (name.empty() || H5Lexists(parent, name.c_str(), file.links.get()) <= 0) {
        H5Eclear2(H5E_DEFAULT);
        return object;
    }
    H5L_info_t link{};
    if (H5Lget_info(parent, name.c_str(), &link, file.links.get()) >= 0 && link.type == H5L_TYPE_EXTERNAL) {
        object.kind = Kind::external;
        return object;
    }
    object.handle = Handle(H5Oopen(parent, name.c_str(), file.links.get()));
    if (!object.handle) {
        object.kind = Kind::unreadable;
        object.error = last_error();
        return object;
    }
    switch (H5Iget_type(object.handle.get())) {
        case H5I_GROUP: object.kind = Kind::group; break;
        case H5I_DATASET: object.kind = Kind::dataset; break;
        default: object.kind = Kind::other; break;
    }
    return object;
}

std::vector<std::string> children(hid_t group, std::size_t limit) {
    std::vector<std::string> names;
    H5_index_t index = H5_INDEX_NAME;
    if (Handle create(H5Gget_create_plist(group)); create) {
        unsigned order = 0;
        if (H5Pget_link_creation_order(create.get(), &order) >= 0 && (order & H5P_CRT_ORDER_INDEXED) != 0)
            index = H5_INDEX_CRT_ORDER;
    }
    ChildNames out{&names, limit};
    hsize_t at = 0;
    if (H5Literate(group, index, H5_ITER_INC, &at, collect_name, &out) < 0) H5Eclear2(H5E_DEFAULT);
    if (index == H5_INDEX_NAME) std::sort(names.begin(), names.end(), natural_less);
    return names;
}

std::optional<std::vector<std::string>> attribute_texts(hid_t object, const char* name,
                                                        std::size_t limit) {
    Handle attribute = open_attribute(object, name);
    if (!attribute) return std::nullopt;
    Handle type(H5Aget_type(attribute.get()));
    Handle space(H5Aget_space(attribute.get()));
    auto texts = read_texts(type.get(), space.get(), limit, [&](hid_t memory, void* buffer) {
        return H5Aread(attribute.get(), memory, buffer);
    });
    if (!texts) H5Eclear2(H5E_DEFAULT);
    return texts;
}

std::optional<std::string> attribute_text(hid_t object, const char* name) {
    auto texts = attribute_texts(object, name, 1);
    if (!texts || texts->size() != 1) return std::nullopt;
    return std::move(texts->front());
}

std::optional<std::vector<std::string>> dataset_texts(hid_t dataset, std::size_t limit) {
    Handle type(H5Dget_type(dataset));
    Handle space(H5Dget_space(dataset));
    auto texts = read_texts(type.get(), space.get(), limit, [&](hid_t memory, void* buffer) {
        return H5Dread(dataset, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer);
    });
    if (!texts) H5Eclear2(H5E_DEFAULT);
    return texts;
}

std::optional<double> attribute_number(hid_t object, const char* name) {
    Handle attribute = open_attribute(object, name);
    if (!attribute) return std::nullopt;
    Handle type(H5Aget_type(attribute.get()));
    Handle space(H5Aget_space(attribute.get()));
    const H5T_class_t kind = type ? H5Tget_class(type.get()) : H5T_NO_CLASS;
    if (kind != H5T_INTEGER && kind != H5T_FLOAT) return std::nullopt;
    const hssize_t count = space ? H5Sget_simple_extent_npoints(space.get()) : -1;
    if (count < 1 || count > 64) return std::nullopt;
    std::vector<double> values(static_cast<std::size_t>(count));
    if (H5Aread(attribute.get(), H5T_NATIVE_DOUBLE, values.data()) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return std::nullopt;
    }
    return values.front();
}

std::optional<std::string> attribute_word(hid_t object, const char* name) {
    if (auto text = attribute_text(object, name)) return text;
    const auto number = attribute_number(object, name);
    if (!number || *number != std::floor(*number) || std::abs(*number) > 1e15) return std::nullopt;
    return std::to_string(static_cast<long long>(*number));
}

std::expected<std::vector<std::uint64_t>, std::string> numeric_shape(hid_t dataset) {
    Handle type(H5Dget_type(dataset));
    const H5T_class_t kind = type ? H5Tget_class(type.get()) : H5T_NO_CLASS;
    if (kind != H5T_INTEGER && kind != H5T_FLOAT) {
        H5Eclear2(H5E_DEFAULT);
        return std::unexpected(std::string(kind == H5T_STRING ? "holds texts, not numbers"
                                                              : "holds no plain numbers"));
    }
    if (Handle create(H5Dget_create_plist(dataset)); create) {
        // Both would have HDF5 open other files by the names this one gives.
        if (H5Pget_layout(create.get()) == H5D_VIRTUAL)
            return std::unexpected(std::string("is a virtual dataset, whose values other files hold"));
        if (H5Pget_external_count(create.get()) > 0)
            return std::unexpected(std::string("keeps its values in external files"));
    }
    Handle space(H5Dget_space(dataset));
    const int rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
    if (rank < 0 || rank > H5S_MAX_RANK) {
        H5Eclear2(H5E_DEFAULT);
        return std::unexpected(std::string("has no shape HDF5 can read: ") + last_error());
    }
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
    if (rank > 0 && H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr) < 0)
        return std::unexpected("has no shape HDF5 can read: " + last_error());
    return std::vector<std::uint64_t>(dims.begin(), dims.end());
}

std::expected<Numbers, std::string> read_numbers(hid_t dataset, std::uint64_t input_size) {
    auto dims = numeric_shape(dataset);
    if (!dims) return std::unexpected(dims.error());
    // Values never written read as the fill value, which a small pattern may lean on.
    constexpr std::uint64_t kUnstored = 1 << 20;
    Handle type(H5Dget_type(dataset));
    const std::uint64_t value_size = std::max<std::size_t>(type ? H5Tget_size(type.get()) : 1, 1);
    const std::uint64_t stored = std::min<std::uint64_t>(H5Dget_storage_size(dataset), input_size);
    const std::uint64_t limit = (stored * kMostInflation + kUnstored) / value_size;
    std::uint64_t count = 1;
    for (const std::uint64_t d : *dims) {
        if (d != 0 && count > limit / d) {
            std::string shape;
            for (const std::uint64_t e : *dims) shape += (shape.empty() ? "" : " x ") + std::to_string(e);
            return std::unexpected("declares " + shape + " values, more than its " + std::to_string(stored) +
                                   " stored bytes can hold");
        }
        count *= d;
    }
    Numbers numbers{std::move(*dims), std::vector<double>(static_cast<std::size_t>(count))};
    if (count != 0 &&
        H5Dread(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, numbers.values.data()) < 0)
        return std::unexpected("cannot be read: " + last_error());
    return numbers;
}

}  // namespace difrak::scans::hdf5
