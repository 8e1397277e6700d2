// The archive reader on its own: open, open every entry, read every byte. Every failure must
// have one of the reader's text forms.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/byte_source.hpp"
#include "zip/archive.hpp"

namespace {

void check_form(const difrak::zip::ZipError& error) {
    const std::string text = error.text();
    if (!text.starts_with("invalid Zip archive: ") && !text.starts_with("unsupported Zip archive: "))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto input = difrak::ByteSource::memory(std::span(reinterpret_cast<const char*>(data), size));
    auto archive = difrak::zip::Archive::open(input);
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
                const std::string text = got.error().text();
                if (text != "Invalid checksum" && text != "corrupt deflate stream")
                    __builtin_trap();
                break;
            }
            if (*got == 0) break;
        }
    }
    return 0;
}
