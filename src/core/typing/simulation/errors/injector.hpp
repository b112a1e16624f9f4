// velmora.typing.simulation.errors.injector: whether a character is
// mistyped, how, and which keys are pressed in its place.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "../../../draws.hpp"

namespace velmora::typing::injector {

enum class ErrorType { none, substitution, transposition, insertion, omission };

// The error_type text of a decision; nullptr for none.
const char* error_type_name(ErrorType type);

// Whether the first draw `u` makes an error: the no-error answer is given
// when u >= error_rate, so an error needs u < error_rate (or a NaN rate).
inline bool makes_error(double u, double error_rate) { return !(u >= error_rate); }

// The error type the second draw picks: 40 % substitution, 30 %
// transposition, 20 % insertion, 10 % omission; each bound belongs to the
// next type.
ErrorType pick_error_type(double r);

// An ErrorDecision over characters: the keys to press now, in order.
struct Decision {
    ErrorType type;
    std::array<char32_t, 2> keys;
    std::size_t n_keys;
    char32_t intended;
};

inline Decision no_error(char32_t intended) { return {ErrorType::none, {intended, 0}, 1, intended}; }

// decide over the default grid: `error_rate` is the profile's, read after
// the first draw; `next` is the following character, if any.
Decision decide(Draws& draws, double error_rate, char32_t intended, std::optional<char32_t> next);

}  // namespace velmora::typing::injector
