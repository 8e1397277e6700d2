#include "base/source_view.hpp"

namespace difrak {

std::expected<std::size_t, IoError> SourceView::read(char* destination, std::size_t n) {
    auto got = source_.read_from(position_, destination, n);
    if (got) position_ += *got;
    return got;
}

std::expected<void, IoError> SourceView::seek(std::uint64_t position) {
    position_ = position;
    return {};
}

}  // namespace difrak
