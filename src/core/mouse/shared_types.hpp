// The records of velmora._shared.types as the mouse algorithms see them: a
// point in the plane, a sampled path, and a user profile read one field at a
// time.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace velmora::mouse {

struct Vec2 {
    double x, y;
};

// A sampled path: element i of each array is sample i.
struct Path {
    std::vector<double> xs, ys, ts;
};

// The new x and y of a path that a perturbing step returns.
struct XY {
    std::vector<double> xs, ys;
};

// The fields of UserProfile, in declared order, with their defaults: the one
// list from which the record, its field names and its readers are made.
#define VELMORA_PROFILE_FIELDS(X)          \
    X(fitts_a, 0.127)                      \
    X(fitts_b, 0.157)                      \
    X(undershoot_ratio, 0.9)               \
    X(undershoot_noise, 0.05)              \
    X(neuromotor_noise_k, 0.04)            \
    X(curvature_bias, 0.08)                \
    X(curvature_noise, 0.04)               \
    X(submovement_mean, 2.8)               \
    X(submovement_std, 0.6)                \
    X(correction_aggressiveness, 0.92)     \
    X(jitter_amplitude, 0.4)               \
    X(sample_rate, 100.0)                  \
    X(speed_factor, 1.0)

enum class ProfileField : std::size_t {
#define VELMORA_FIELD(name, value) name,
    VELMORA_PROFILE_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
};

struct ProfileFieldInfo {
    const char* name;
    double default_value;
};

inline constexpr ProfileFieldInfo kProfileFields[] = {
#define VELMORA_FIELD(name, value) {#name, value},
    VELMORA_PROFILE_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
};
inline constexpr std::size_t kProfileFieldCount = std::size(kProfileFields);

// A profile is the caller's record, read at the moment each value is used:
// a change between two calls shows at the next one, and a field that cannot
// be read fails only when an algorithm reaches it.
class Profile {
public:
    virtual double get(ProfileField f) const = 0;

#define VELMORA_FIELD(name, value) \
    double name() const { return get(ProfileField::name); }
    VELMORA_PROFILE_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD

protected:
    ~Profile() = default;
};

}  // namespace velmora::mouse
