#pragma once
// KeyIndex is declared in <difrak/key_index.hpp>, with the installed interface, because the
// metadata of <difrak/measurement.hpp> hold one.

#include <difrak/key_index.hpp>
