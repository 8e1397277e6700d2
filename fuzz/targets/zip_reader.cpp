// The archive reader on its own: open, open every entry, read every byte. Every failure must
// have one of the reader's text forms.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "zip/archive.hpp"

namespace {

class FuzzSource final : public difrak::zip::Source {
public:
    FuzzSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::expected<std::uint64_t, difrak::zip::IoFailure> size() override { return size_; }

    std::expected<std::size_t, difrak::zip::IoFailure> read_at(std::uint64_t offset, char* destination,
                                                               std::size_t n) override {
        if (offset >= size_) return 0;
        const std::size_t count = std::min<std::size_t>(n, size_ - static_cast<std::size_t>(offset));
        if (count != 0) std::memcpy(destination, data_ + offset, count);
        return count;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

void check_form(const difrak::zip::ZipError& error) {
    const std::string text = error.text();
    if (!text.starts_with("invalid Zip archive: ") && !text.starts_with("unsupported Zip archive: "))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = difrak::zip::Archive::open(std::make_unique<FuzzSource>(data, size));
    if (!archive) {
        check_form(archive.error());
        return 0;
    }
    char buffer[4096];
    for (std::size_t i = 0; i < archive->count(); ++i) {
        auto entry = archive->open_entry(i);
        if (!entry) {
            check_form(entry.error());
            continue;
        }
        if (archive->find(entry->name()) != i) __builtin_trap();
        for (;;) {
            auto got = entry->read(buffer, sizeof buffer);
            if (!got) {
                if (got.error().text != "Invalid checksum" && got.error().text != "corrupt deflate stream")
                    __builtin_trap();
                break;
            }
            if (*got == 0) break;
        }
    }
    return 0;
}
