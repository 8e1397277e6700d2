#pragma once
// Pattern is part of the library's public interface: it is declared in <difrak/difrak.hpp>.

#include <difrak/difrak.hpp>
