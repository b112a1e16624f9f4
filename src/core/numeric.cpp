#include "numeric.hpp"

#include <charconv>
#include <cmath>

namespace velmora::num {

std::string format_fixed(double x, int decimals) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // 309 integer digits at most, plus sign, point and the decimals.
    char small[352];
    const std::size_t need = 330 + static_cast<std::size_t>(decimals);
    std::string large(need > sizeof small ? need : 0, '\0');
    char* buf = need > sizeof small ? large.data() : small;
    auto res = std::to_chars(buf, buf + need, x, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

std::string format_percent(double x, int decimals) {
    return format_fixed(x * 100.0, decimals) + "%";
}

}  // namespace velmora::num
