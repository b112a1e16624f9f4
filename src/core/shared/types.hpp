// velmora._shared.types, as the mouse algorithms see it: a point in the plane,
// a sampled path, and a user profile read one field at a time.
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

// The thirteen fields of UserProfile, in declared order.
enum class ProfileField : std::size_t {
    fitts_a,
    fitts_b,
    undershoot_ratio,
    undershoot_noise,
    neuromotor_noise_k,
    curvature_bias,
    curvature_noise,
    submovement_mean,
    submovement_std,
    correction_aggressiveness,
    jitter_amplitude,
    sample_rate,
    speed_factor,
};
inline constexpr std::size_t kProfileFields = 13;

inline constexpr std::array<const char*, kProfileFields> kProfileFieldNames = {
    "fitts_a",          "fitts_b",         "undershoot_ratio",
    "undershoot_noise", "neuromotor_noise_k", "curvature_bias",
    "curvature_noise",  "submovement_mean", "submovement_std",
    "correction_aggressiveness", "jitter_amplitude", "sample_rate",
    "speed_factor",
};

// A profile is the caller's record, read at the moment each value is used:
// a change between two calls shows at the next one, and a field that cannot
// be read fails only when an algorithm reaches it.
class Profile {
public:
    virtual double get(ProfileField f) const = 0;

    double fitts_a() const { return get(ProfileField::fitts_a); }
    double fitts_b() const { return get(ProfileField::fitts_b); }
    double undershoot_ratio() const { return get(ProfileField::undershoot_ratio); }
    double undershoot_noise() const { return get(ProfileField::undershoot_noise); }
    double neuromotor_noise_k() const { return get(ProfileField::neuromotor_noise_k); }
    double curvature_bias() const { return get(ProfileField::curvature_bias); }
    double curvature_noise() const { return get(ProfileField::curvature_noise); }
    double submovement_mean() const { return get(ProfileField::submovement_mean); }
    double submovement_std() const { return get(ProfileField::submovement_std); }
    double correction_aggressiveness() const { return get(ProfileField::correction_aggressiveness); }
    double jitter_amplitude() const { return get(ProfileField::jitter_amplitude); }
    double sample_rate() const { return get(ProfileField::sample_rate); }
    double speed_factor() const { return get(ProfileField::speed_factor); }

protected:
    ~Profile() = default;
};

// A profile held as plain values, starting from UserProfile's defaults.
struct ProfileValues final : Profile {
    std::array<double, kProfileFields> values = {0.127, 0.157, 0.9, 0.05, 0.04, 0.08, 0.04,
                                                 2.8,   0.6,   0.92, 0.4, 100.0, 1.0};

    double get(ProfileField f) const override { return values[static_cast<std::size_t>(f)]; }
    double& operator[](ProfileField f) { return values[static_cast<std::size_t>(f)]; }
};

}  // namespace velmora::mouse
