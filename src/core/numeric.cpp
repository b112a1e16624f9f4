#include "numeric.hpp"

#include <charconv>
#include <cmath>

namespace velmora::num {

std::string format_fixed(double x, int decimals) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // 309 integer digits at most, plus sign, point and the decimals.
    std::string out(330 + static_cast<std::size_t>(decimals), '\0');
    auto res = std::to_chars(out.data(), out.data() + out.size(), x,
                             std::chars_format::fixed, decimals);
    out.resize(static_cast<std::size_t>(res.ptr - out.data()));
    return out;
}

std::string format_percent(double x, int decimals) {
    return format_fixed(x * 100.0, decimals) + "%";
}

}  // namespace velmora::num
