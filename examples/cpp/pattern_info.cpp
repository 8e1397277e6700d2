// Prints how many points a diffraction file holds and the range of its positions.
#include <algorithm>
#include <cstdio>

#include <difrak/difrak.hpp>

int main(int argc, char** argv) {
    if (argc != 2) return std::fprintf(stderr, "usage: %s FILE\n", argv[0]), 2;
    const difrak::ReadResult pattern = difrak::read(argv[1]);
    if (!pattern) return std::fprintf(stderr, "%s: %s\n", argv[1], pattern.error().message().c_str()), 1;
    std::printf("%zu points", pattern->x.size());
    if (!pattern->x.empty()) {
        const auto [low, high] = std::ranges::minmax(pattern->x);
        std::printf(", x from %g to %g", low, high);
    }
    std::printf("\n");
}
