// A dataset's elements assembled from its layout: compact bytes, one contiguous block, or chunks
// found through the layout's index, each undone from its filters and copied row by row into its
// place (chunks at the dataset's far edges reach past it: only what lies inside is copied).
// Whatever no chunk covers keeps the fill value.

#include "hdf5/data.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "hdf5/chunk_index.hpp"
#include "hdf5/fill_value.hpp"
#include "hdf5/filters.hpp"
#include "hdf5/layout.hpp"

namespace difrak::hdf5 {

namespace {

// Chunks bigger than this are refused whatever the caller allows (the format's own limit is 4 GiB).
constexpr std::uint64_t kChunkFloor = std::uint64_t{64} << 20;
// Matches the all-bits-set value that DataShape's max_dims uses for an unlimited dimension.
constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};
// Divisor of the inflation check in place: a filtered chunk stored in fewer than chunk_bytes /
// 1100 bytes is refused before it is read.
constexpr std::uint64_t kMostInflation = 1100;

// Returns the earliest message of `type` in header order, or nullptr when there is none; later
// messages of the same type are ignored.
const Message* first(const ObjectHeader& header, std::uint16_t type) {
    for (const auto& message : header.messages)
        if (message.type == type) return &message;
    return nullptr;
}

// Checks before multiplying and leaves `into` unchanged on overflow; a factor of 0 always succeeds
// and gives 0.
bool multiply(std::uint64_t& into, std::uint64_t by) {
    if (by != 0 && into > ~std::uint64_t{0} / by) return false;
    into *= by;
    return true;
}

// Rounds up, so a partial chunk at the edge still counts: an extent of 10 over chunks of 4 gives
// 3, and an extent of 0 gives 0.
std::uint64_t chunks_over(std::uint64_t extent, std::uint64_t chunk) { return extent / chunk + (extent % chunk != 0); }

// Reads one chunked dataset into `out`. run picks the walk for the layout's index, and every chunk
// it finds goes through place, which checks the chunk's position, refuses duplicates through
// seen_, undoes filters into a buffer that is reused across chunks, and copies the rows into their
// positions.
class ChunkedRead {
public:
    ChunkedRead(Storage& storage, Sizes sizes, const Layout& layout, const FilterPipeline& pipeline,
                const DataShape& shape, ChunkGrid grid, std::vector<unsigned char>& out)
        : storage_(storage), sizes_(sizes), layout_(layout), pipeline_(pipeline), shape_(shape), grid_(std::move(grid)),
          out_(out) {
        // seen_ gets one flag per chunk of the current grid. place indexes it by the chunk's
        // row-major number over counts.
        std::uint64_t chunks = 1;
        for (const auto n : grid_.counts) chunks *= n;  // at most the element count: no overflow
        seen_.assign(chunks, false);
        const std::size_t rank = shape_.dims.size();
        out_stride_.assign(rank, shape_.element_size);
        chunk_stride_.assign(rank, shape_.element_size);
        // Row-major strides built from the last dimension back, for example dims {3, 5} with
        // 4-byte elements give out_stride_ {20, 4}. The `rank - 1` start needs rank at least 1,
        // which read_data ensures by refusing scalar datasets stored in chunks.
        for (std::size_t d = rank - 1; d-- > 0;) {
            out_stride_[d] = out_stride_[d + 1] * shape_.dims[d + 1];
            chunk_stride_[d] = chunk_stride_[d + 1] * grid_.chunk[d + 1];
        }
    }

    std::expected<void, Failure> run() {
        // Every index kind hands its chunks to place, so all of them get the same checks and
        // copying.
        const ChunkVisitor visit = [this](const StoredChunk& chunk) { return place(chunk); };
        const std::uint64_t address = layout_.address;
        // No storage has been allocated, so nothing is read and `out` keeps its fill values.
        if (!layout_.allocated) return {};
        switch (layout_.index) {
        case ChunkIndexKind::btree1: return visit_btree1_chunks(storage_, sizes_, address, grid_, visit);
        // The single chunk sits at the grid's origin. When filtered, its stored size and mask come
        // from the layout; otherwise it is a whole chunk.
        case ChunkIndexKind::single: {
            const std::vector<std::uint64_t> origin(grid_.chunk.size(), 0);
            StoredChunk chunk{address, layout_.single_filtered ? layout_.single_size : grid_.chunk_bytes,
                              layout_.single_mask, origin};
            return place(chunk);
        }
        case ChunkIndexKind::implicit: return implicit();
        case ChunkIndexKind::fixed_array: return visit_fixed_array_chunks(storage_, sizes_, address, grid_, visit);
        case ChunkIndexKind::extensible_array:
            return visit_extensible_array_chunks(storage_, sizes_, address, grid_, visit);
        case ChunkIndexKind::btree2: return visit_btree2_chunks(storage_, sizes_, address, grid_, visit);
        }
        return {};
    }

private:
    // Every chunk of the maximum grid lies one after another from the layout's address.
    std::expected<void, Failure> implicit() {
        // The chunks sit one after another over the maximum grid. The division checks that extent
        // × chunk_bytes fits in the file without computing the product, which could overflow.
        const std::uint64_t extent = array_extent(grid_);
        if (extent > storage_.size() / grid_.chunk_bytes)
            return std::unexpected(damaged("a dataset's chunks reach past the end of the file", storage_.byte_of(layout_.address)));
        std::vector<std::uint64_t> scaled;
        for (std::uint64_t i = 0; i < extent; ++i) {
            // place_of fails only past the grid, so the walk ends there.
            if (!place_of(i, grid_, scaled)) break;
            bool inside = true;
            // Slots of the maximum grid that lie beyond the current dimensions still take up space
            // in the file, so the address below uses i even for the chunks that are skipped.
            for (std::size_t d = 0; d < scaled.size(); ++d) inside = inside && scaled[d] < grid_.counts[d];
            if (!inside) continue;
            StoredChunk chunk{layout_.address + i * grid_.chunk_bytes, grid_.chunk_bytes, 0, scaled};
            if (auto placed = place(chunk); !placed) return placed;
        }
        return {};
    }

    // Turns the chunk's place into its row-major number for seen_. It also marks the chunk as
    // partial when it reaches past the dataset: with dims 10, chunk 4 and place 2, (2 + 1) × 4 =
    // 12 > 10.
    std::expected<void, Failure> place(const StoredChunk& chunk) {
        const std::uint64_t at = storage_.byte_of(chunk.address);
        const std::size_t rank = grid_.chunk.size();
        std::uint64_t linear = 0;
        bool partial = false;
        for (std::size_t d = 0; d < rank; ++d) {
            if (chunk.scaled[d] >= grid_.counts[d])
                return std::unexpected(damaged("a chunk lies outside its dataset", at));
            linear = linear * grid_.counts[d] + chunk.scaled[d];
            partial = partial || (chunk.scaled[d] + 1) * grid_.chunk[d] > shape_.dims[d];
        }
        // A repeated place is refused, so that no chunk's bytes can overwrite another's.
        if (seen_[linear]) return std::unexpected(damaged("a dataset names one chunk twice", at));
        seen_[linear] = true;

        std::span<const unsigned char> elements;
        Block block;
        // Filters are undone unless the layout stores edge chunks unfiltered and this chunk is one
        // of them.
        if (!pipeline_.filters.empty() && !(layout_.unfiltered_edges && partial)) {
            // No filter read here makes more than about 1032 bytes of one (deflate at its best).
            if (grid_.chunk_bytes / kMostInflation > chunk.size)
                return std::unexpected(damaged("a chunk of " + std::to_string(chunk.size) + " bytes cannot hold " +
                                                   std::to_string(grid_.chunk_bytes),
                                               at));
            // The stored bytes are decoded into buffer_, which is sized to one whole chunk.
            // unfilter_ is given the chunk's mask so it can skip the filters the mask names.
            auto stored = storage_.read(chunk.address, chunk.size, "a chunk");
            if (!stored) return std::unexpected(stored.error());
            block = std::move(*stored);
            buffer_.resize(grid_.chunk_bytes);
            if (auto undone = unfilter_.run(pipeline_, chunk.mask, shape_.element_size, block.bytes(), buffer_, at); !undone)
                return undone;
            elements = buffer_;
        } else {
            // Unfiltered bytes are copied in place, so the chunk must hold exactly one whole
            // chunk's bytes.
            if (chunk.size != grid_.chunk_bytes)
                return std::unexpected(damaged("a chunk holds " + std::to_string(chunk.size) + " bytes where " +
                                                   std::to_string(grid_.chunk_bytes) + " are due",
                                               at));
            auto stored = storage_.read(chunk.address, grid_.chunk_bytes, "a chunk");
            if (!stored) return std::unexpected(stored.error());
            block = std::move(*stored);
            // elements points into block, which lives until place returns, after copy has used it.
            elements = block.bytes();
        }
        copy(elements, chunk.scaled);
        return {};
    }

    // The chunk's rows that lie inside the dataset, each to its place.
    void copy(std::span<const unsigned char> elements, std::span<const std::uint64_t> scaled) {
        const std::size_t rank = grid_.chunk.size();
        std::vector<std::uint64_t> start(rank), extent(rank), index(rank, 0);
        for (std::size_t d = 0; d < rank; ++d) {
            start[d] = scaled[d] * grid_.chunk[d];
            extent[d] = std::min(grid_.chunk[d], shape_.dims[d] - start[d]);
        }
        const std::size_t row = static_cast<std::size_t>(extent[rank - 1]) * shape_.element_size;
        while (true) {
            // `from` leaves out the last dimension because each row starts at the beginning of its
            // chunk row. `to` adds the row's starting column in the dataset.
            std::uint64_t to = start[rank - 1] * shape_.element_size, from = 0;
            for (std::size_t d = 0; d + 1 < rank; ++d) {
                to += (start[d] + index[d]) * out_stride_[d];
                from += index[d] * chunk_stride_[d];
            }
            std::memcpy(out_.data() + to, elements.data() + from, row);
            // The next row: the odometer over every dimension but the last.
            std::size_t d = rank - 1;
            // Counts index up over every dimension except the last. When all of them wrap, d
            // passes 0 and wraps to the largest size_t, which ends the loop. With rank 1 this
            // happens at once, after the single row.
            while (d-- > 0) {
                if (++index[d] < extent[d]) break;
                index[d] = 0;
            }
            if (d == static_cast<std::size_t>(-1)) break;
        }
    }

    Storage& storage_;
    Sizes sizes_;
    const Layout& layout_;
    const FilterPipeline& pipeline_;
    const DataShape& shape_;
    ChunkGrid grid_;
    std::vector<unsigned char>& out_;
    // One flag per chunk of the current grid, set once that chunk is placed.
    std::vector<bool> seen_;
    // Byte steps per dimension in the output and in a whole chunk; the last dimension's step is
    // the element size.
    std::vector<std::uint64_t> out_stride_, chunk_stride_;
    // Holds one unfiltered chunk, resized to chunk_bytes and reused from chunk to chunk.
    std::vector<unsigned char> buffer_;
    Unfilter unfilter_;
};

// Checks that the layout agrees with the shape, then builds the grid: chunk counts over the
// current and maximum dimensions, and the bytes of one chunk. It reads the filter pipeline and
// then hands the work to ChunkedRead.
std::expected<void, Failure> read_chunked(Storage& storage, Sizes sizes, const ObjectHeader& header, const Layout& layout,
                                          const DataShape& shape, std::uint64_t most_bytes, std::vector<unsigned char>& out) {
    const std::uint64_t at = storage.byte_of(header.address);
    const std::size_t rank = shape.dims.size();
    if (layout.chunk.size() != rank)
        return std::unexpected(damaged("a dataset's chunks have " + std::to_string(layout.chunk.size()) +
                                           " dimensions where the dataset has " + std::to_string(rank),
                                       at));
    if (layout.element_size != shape.element_size)
        return std::unexpected(damaged("a dataset's chunks hold elements of " + std::to_string(layout.element_size) +
                                           " bytes where its type has " + std::to_string(shape.element_size),
                                       at));
    if (!shape.max_dims.empty() && shape.max_dims.size() != rank)
        return std::unexpected(damaged("a dataset's maximum dimensions do not match its dimensions", at));
    ChunkGrid grid;
    grid.chunk = layout.chunk;
    // Starts at the element size and is multiplied by each chunk dimension in the loop below.
    grid.chunk_bytes = shape.element_size;
    for (std::size_t d = 0; d < rank; ++d) {
        // Without maximum dimensions, the current ones serve as the maximum.
        const std::uint64_t max = shape.max_dims.empty() ? shape.dims[d] : shape.max_dims[d];
        if (max < shape.dims[d]) return std::unexpected(damaged("a dataset is larger than its maximum dimensions", at));
        grid.counts.push_back(chunks_over(shape.dims[d], layout.chunk[d]));
        // An unlimited dimension is recorded as 0, the mark that place_of and array_extent look
        // for.
        grid.max_counts.push_back(max == kUnlimited ? 0 : chunks_over(max, layout.chunk[d]));
        // The check runs at each step, so the product is refused as soon as it overflows or passes
        // 0xFFFFFFFF.
        if (!multiply(grid.chunk_bytes, layout.chunk[d]) || grid.chunk_bytes > 0xFFFFFFFFu)
            return std::unexpected(damaged("a dataset's chunks are larger than 4 GiB", at));
    }
    // A chunk is refused only when it is larger than both the caller's limit and kChunkFloor.
    if (grid.chunk_bytes > std::max(most_bytes, kChunkFloor))
        return std::unexpected(unsupported("a dataset's chunks of " + std::to_string(grid.chunk_bytes) +
                                           " bytes are larger than the reader allows"));
    FilterPipeline pipeline;
    // Without a filter message the pipeline stays empty and chunks are read as stored.
    if (const Message* filters = first(header, message_type::kFilters)) {
        auto parsed = parse_filters(filters->body, filters->at);
        if (!parsed) return std::unexpected(parsed.error());
        pipeline = std::move(*parsed);
    }
    grid.filtered = !pipeline.filters.empty();
    // For layouts before version 5 the width stays 0, and the index gives its own width.
    if (layout.version >= 5) grid.size_width = sizes.length;
    if (out.empty()) return {};  // no element: whatever the index holds, nothing is read
    ChunkedRead read(storage, sizes, layout, pipeline, shape, std::move(grid), out);
    return read.run();
}

}  // namespace

// A null dataspace becomes one dimension of 0, so its total is 0 bytes.
DataShape data_shape(const Dataspace& space, const Datatype& type) {
    if (space.null) return DataShape{{0}, {}, type.size};
    return DataShape{space.dims, space.max_dims, type.size};
}

std::expected<std::vector<unsigned char>, Failure> read_data(Storage& storage, Sizes sizes, const ObjectHeader& header,
                                                             const DataShape& shape, std::uint64_t most_bytes) {
    const std::uint64_t at = storage.byte_of(header.address);
    // External files are refused before the layout is parsed.
    if (first(header, message_type::kExternalFiles))
        return std::unexpected(unsupported("a dataset whose elements lie in external files is not read"));
    const Message* message = first(header, message_type::kLayout);
    if (!message) return std::unexpected(damaged("a dataset has no data layout message", at));
    auto layout = parse_layout(message->body, sizes, message->at);
    if (!layout) return std::unexpected(layout.error());
    // A size of 0 is refused here, before anything divides by the element size or multiplies by
    // it.
    if (shape.element_size == 0) return std::unexpected(damaged("a dataset's elements have a size of 0", at));

    // The total is the element size times every dimension, so a scalar is one element. Overflow is
    // refused.
    std::uint64_t total = shape.element_size;
    for (const auto n : shape.dims)
        if (!multiply(total, n)) return std::unexpected(damaged("a dataset's size overflows 64 bits", at));
    if (total > most_bytes)
        return std::unexpected(unsupported("a dataset's elements would take " + std::to_string(total) +
                                           " bytes, more than the " + std::to_string(most_bytes) + " allowed"));
    // The fill value is read on every path, so a failure there fails even a contiguous read.
    auto fill = fill_value(header, shape.element_size);
    if (!fill) return std::unexpected(fill.error());

    // A contiguous block read whole is the elements as they are: no buffer of fill values first.
    if (layout->kind == LayoutClass::contiguous && layout->allocated && total != 0) {
        // Storage smaller than the elements is refused; larger storage is accepted and only
        // `total` bytes are read.
        if (layout->has_size && layout->size < total)
            return std::unexpected(damaged("a dataset's storage holds " + std::to_string(layout->size) +
                                               " bytes where " + std::to_string(total) + " are due",
                                           message->at));
        auto block = storage.read(layout->address, total, "a dataset's elements");
        if (!block) return std::unexpected(block.error());
        return std::move(*block).release();
    }

    std::vector<unsigned char> out(static_cast<std::size_t>(total));
    // The vector starts out zeroed, so the fill is copied only when some fill byte is nonzero. An
    // empty fill never reaches the loop, because any_of gives false for it.
    if (std::any_of(fill->begin(), fill->end(), [](unsigned char c) { return c != 0; }))
        for (std::size_t i = 0; i < out.size(); i += fill->size()) std::memcpy(out.data() + i, fill->data(), fill->size());

    switch (layout->kind) {
    case LayoutClass::compact:
        // Compact bytes must match the total exactly; they replace the fill completely.
        if (layout->compact.size() != total)
            return std::unexpected(damaged("a compact dataset holds " + std::to_string(layout->compact.size()) +
                                               " bytes where " + std::to_string(total) + " are due",
                                           message->at));
        std::copy(layout->compact.begin(), layout->compact.end(), out.begin());
        return out;
    case LayoutClass::contiguous:
        return out;  // never written: the fill value (a written block was returned above)
    case LayoutClass::chunked:
        // Refusing scalars here also guarantees ChunkedRead a rank of at least 1.
        if (shape.dims.empty()) return std::unexpected(damaged("a scalar dataset is stored in chunks", message->at));
        if (auto chunked = read_chunked(storage, sizes, header, *layout, shape, most_bytes, out); !chunked)
            return std::unexpected(chunked.error());
        return out;
    }
    return out;
}

}  // namespace difrak::hdf5
