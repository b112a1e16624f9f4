// Which of the library's two ways of doing a thing each call took, counted
// for the test suite: a test that means to exercise one road must fail when
// its call took the other, whatever ran before it in the process. The counts
// are read through velmora._roads(); the library itself never reads them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::binding {

// The road, and the name the tests read it under.
#define VELMORA_ROADS(X)                                                \
    X(typed_in_core, "typed in the core")                               \
    X(typed_written_out, "typed written out")                           \
    X(drawn_in_c, "drawn in C")                                         \
    X(drawn_through_python, "drawn through Python")                     \
    X(analysed_in_one_pass, "analysed in one pass")                     \
    X(analysed_through_objects, "analysed through objects")             \
    X(built_directly, "built directly")                                 \
    X(built_by_calling_the_class, "built by calling the class")

enum class Road : std::size_t {
#define VELMORA_ROAD(road, name) road,
    VELMORA_ROADS(VELMORA_ROAD)
#undef VELMORA_ROAD
        count
};

// Under the interpreter's lock, as every caller is.
inline std::array<std::uint64_t, static_cast<std::size_t>(Road::count)> road_counts{};

// `n` more of `road`: characters typed, draws made, analyses run, records built.
inline void took(Road road, std::uint64_t n = 1) { road_counts[static_cast<std::size_t>(road)] += n; }

}  // namespace velmora::binding
