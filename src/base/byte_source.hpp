#pragma once
// ByteSource (a file or a block of memory) is part of the library's public interface: it is
// declared in <difrak/difrak.hpp>.

#include <difrak/difrak.hpp>
