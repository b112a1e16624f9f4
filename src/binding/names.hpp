// Attribute names used on every call, interned once per name: name<"x">().
#pragma once

#include <algorithm>
#include <cstddef>

#include "records.hpp"

namespace velmora::binding {

template <std::size_t N>
struct NameLiteral {
    char text[N];
    constexpr NameLiteral(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <NameLiteral L>
nb::handle name() {
    static const nb::handle h = intern(L.text);
    return h;
}

}  // namespace velmora::binding
