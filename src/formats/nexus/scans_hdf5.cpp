#include "formats/nexus/scans_hdf5.hpp"

// Releases from 1.14 on declare the driver interface apart and version it.
#ifdef H5FD_CLASS_VERSION
#include <H5FDdevelop.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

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

struct SourceFile {
    H5FD_t base;  // first: HDF5 sees the struct as its own H5FD_t
    SourceInfo info;
    haddr_t eoa;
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
    file->info = *info;
    return &file->base;
}

herr_t source_close(H5FD_t* file) {
    delete reinterpret_cast<SourceFile*>(file);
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
        const unsigned index = bytes[at] | bytes[at + 1] << 8;
        const std::uint64_t size = load_length(bytes + at + 8, length_size);
        if (whole && (index > 0 ? size > end - at - record : size > end - at)) return true;
        const std::uint64_t step = index > 0 ? record + ((size + 7) & ~std::uint64_t{7}) : size;  // wraps as HDF5's does
        const std::uint64_t next = at + step;
        if (next <= at) return true;
        at = next;
    }
    return false;
}

// Bytes past the input's end read as zeros, as HDF5's own drivers give them (HDF5 checks the
// address against the end it allocated before it asks).
herr_t source_read(H5FD_t* file, H5FD_mem_t, hid_t, haddr_t address, size_t size, void* buffer) {
    auto& f = *reinterpret_cast<SourceFile*>(file);
    if (address == HADDR_UNDEF || address > kMaxAddress || size > kMaxAddress - address) return -1;
    char* out = static_cast<char*>(buffer);
    std::size_t present = 0;
    if (address < f.info.size) {
        present = static_cast<std::size_t>(std::min<std::uint64_t>(size, f.info.size - address));
        auto got = read_at(*f.info.source, address, out, present);
        if (!got) {
            f.info.reading->io_failure = got.error();
            return -1;
        }
        present = *got;
    }
    std::memset(out + present, 0, size - present);
    // HDF5 reads a global heap collection as raw data, so any read may be one.
    if (heap_is_damaged(reinterpret_cast<const unsigned char*>(out), size, f.info.reading->length_size)) {
        f.info.reading->damaged_heap = address;
        return -1;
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
    Handle create(H5Fget_create_plist(file.file.get()));
    std::size_t address_size = 0, length_size = 0;
    if (!create || H5Pget_sizes(create.get(), &address_size, &length_size) < 0)
        return std::unexpected("the file's sizes of addresses and lengths are unreadable: " + last_error());
    reading.length_size = static_cast<unsigned>(length_size);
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
