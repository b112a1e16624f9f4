/*
 * Decides whether one character is mistyped and which keys are pressed in its place. A first draw
 * is tested against the error rate, a second picks the error type, and a substitution or insertion
 * takes a weighted neighbour key from keyboard_layout. The Decision lists up to two keys in press
 * order, with n_keys of them in use.
 */
#include "injector.hpp"

#include "../../utils/text_metrics.hpp"
#include "keyboard_layout.hpp"

namespace velmora::typing::injector {

const char* error_type_name(ErrorType type) {
    switch (type) {
        case ErrorType::substitution: return "substitution";
        case ErrorType::transposition: return "transposition";
        case ErrorType::insertion: return "insertion";
        case ErrorType::omission: return "omission";
        case ErrorType::none: break;
    }
    return nullptr;
}

ErrorType pick_error_type(double r) {
    if (r < 0.4) return ErrorType::substitution;
    if (r < 0.7) return ErrorType::transposition;
    if (r < 0.9) return ErrorType::insertion;
    return ErrorType::omission;
}

Decision decide(Draws& draws, double error_rate, char32_t intended, std::optional<char32_t> next) {
    if (!makes_error(draws.random(), error_rate)) return no_error(intended);
    const ErrorType type = pick_error_type(draws.random());
    switch (type) {
        case ErrorType::transposition:
            // The following character is pressed first and the intended one second, so "ab" comes
            // out as "ba".
            if (next) return {type, {*next, intended}, 2, intended};
            [[fallthrough]];  // with nothing to swap with, a substitution
        case ErrorType::substitution:
        case ErrorType::insertion: {
            const std::optional<char> adj = keyboard_layout::random_adjacent(draws, ascii_lower(intended));
            // A key off the grid, or one with no ASCII lower case, falls back to no error, and no
            // neighbour draw is made for it.
            if (!adj) return no_error(intended);
            const auto neighbour = static_cast<char32_t>(static_cast<unsigned char>(*adj));
            if (type == ErrorType::insertion) return {type, {neighbour, intended}, 2, intended};
            // The type is named here rather than taken from `type`, so a transposition that fell
            // through is reported as a substitution.
            return {ErrorType::substitution, {neighbour, 0}, 1, intended};
        }
        case ErrorType::omission:
        case ErrorType::none: break;
    }
    return {ErrorType::omission, {0, 0}, 0, intended};
}

}  // namespace velmora::typing::injector
