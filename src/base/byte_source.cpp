#include "base/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace difrak {

std::expected<ByteSource, IoError> ByteSource::open_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::unexpected(IoError::nul_in_path());
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(IoError::from_os(errno));
    ByteSource source;
    source.fd_ = fd;
    return source;
}

ByteSource ByteSource::memory(std::span<const char> bytes) {
    ByteSource source;
    source.memory_ = bytes;
    return source;
}

ByteSource::ByteSource(ByteSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), memory_(other.memory_), position_(other.position_) {}

ByteSource& ByteSource::operator=(ByteSource&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        memory_ = other.memory_;
        position_ = other.position_;
    }
    return *this;
}

ByteSource::~ByteSource() { close(); }

void ByteSource::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<std::size_t, IoError> ByteSource::read(char* destination, std::size_t n) {
    if (fd_ < 0) {
        const std::size_t count = std::min(n, memory_.size() - position_);
        if (count != 0) std::memcpy(destination, memory_.data() + position_, count);
        position_ += count;
        return count;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, destination, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(IoError::from_os(errno));
    }
}

std::expected<std::size_t, IoError> ByteSource::read_from(std::uint64_t position, char* destination,
                                                          std::size_t n) const {
    if (fd_ < 0) {
        if (position >= memory_.size()) return 0;
        const std::size_t count = std::min<std::size_t>(n, memory_.size() - static_cast<std::size_t>(position));
        if (count != 0) std::memcpy(destination, memory_.data() + position, count);
        return count;
    }
    for (;;) {
        const ssize_t got = ::pread(fd_, destination, n, static_cast<off_t>(position));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(IoError::from_os(errno));
    }
}

std::expected<void, IoError> ByteSource::seek(std::uint64_t position) {
    if (fd_ < 0) {
        position_ = static_cast<std::size_t>(std::min<std::uint64_t>(position, memory_.size()));
        return {};
    }
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0)
        return std::unexpected(IoError::from_os(errno));
    return {};
}

std::expected<std::uint64_t, IoError> ByteSource::size() const {
    if (fd_ < 0) return memory_.size();
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::unexpected(IoError::from_os(errno));
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::span<const char>> ByteSource::remaining_memory() const {
    if (fd_ >= 0) return std::nullopt;
    return memory_.subspan(position_);
}

}  // namespace difrak
