#pragma once
// ReadError and ReadResult are part of the library's public interface: they are declared in
// <difrak/difrak.hpp>.

#include <difrak/difrak.hpp>
