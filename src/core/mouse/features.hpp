// velmora.mouse._internal.features: the eighteen scalar features of a
// trajectory, over its sampled path (xs, ys in pixels, ts in seconds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace velmora::mouse {

// The scalar features of one trajectory, in the field order of the record
// velmora._shared.types.FeatureVector, each with its C++ type and its
// annotation in the record: the one list from which the struct, the record
// and the conversions are made. Every field defaults to zero (false).
#define VELMORA_FEATURE_FIELDS(X)                              \
    X(linearity_ratio, double, "float")                        \
    X(max_abs_deviation, double, "float")                      \
    X(avg_deviation, double, "float")                          \
    X(area_under_curve, double, "float")                       \
    X(time_to_peak_velocity_ratio, double, "float")            \
    X(velocity_peak_to_mean_ratio, double, "float")            \
    X(velocity_cv, double, "float")                            \
    X(deceleration_tail_ratio, double, "float")                \
    X(estimated_submovement_count, std::int64_t, "int")        \
    X(has_overshoot, bool, "bool")                             \
    X(correction_distance, double, "float")                    \
    X(x_direction_flips, std::int64_t, "int")                  \
    X(y_direction_flips, std::int64_t, "int")                  \
    X(jitter_density, double, "float")                         \
    X(inter_sample_cv, double, "float")                        \
    X(duration_seconds, double, "float")                       \
    X(distance_pixels, double, "float")                        \
    X(fitts_ratio, double, "float")

// A field that extraction does not reach keeps its default.
struct FeatureVector {
#define VELMORA_FIELD(name, type, annotation) type name{};
    VELMORA_FEATURE_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
};

enum class Feature : std::size_t {
#define VELMORA_FIELD(name, type, annotation) name,
    VELMORA_FEATURE_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
};

struct FeatureInfo {
    const char* name;
    const char* annotation;
    bool count;  // an integer field
};

inline constexpr FeatureInfo kFeatures[] = {
#define VELMORA_FIELD(name, type, annotation) {#name, annotation, std::is_same_v<type, std::int64_t>},
    VELMORA_FEATURE_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
};

// The value of a float field, and of an integer one.
inline double real_value(const FeatureVector& fv, Feature f) {
    switch (f) {
#define VELMORA_FIELD(name, type, annotation) \
    case Feature::name: return static_cast<double>(fv.name);
        VELMORA_FEATURE_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
    }
    return 0.0;
}
inline std::int64_t count_value(const FeatureVector& fv, Feature f) {
    switch (f) {
#define VELMORA_FIELD(name, type, annotation) \
    case Feature::name: return static_cast<std::int64_t>(fv.name);
        VELMORA_FEATURE_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
    }
    return 0;
}

// Per-sample speed in px/s: hypot of numpy.gradient of xs and of ys over ts;
// zeros when there are fewer than 2 times. Needs xs and ys as long as ts.
std::vector<double> velocities(std::span<const double> xs, std::span<const double> ys,
                               std::span<const double> ts);

// ts[i] - ts[0], the times measured from the first sample.
std::vector<double> rebase_times(std::span<const double> ts);

// Observed over predicted movement time, the prediction being
// 0.127 + 0.157 * log2(ratio) with ratio = 2 * distance / target width;
// 1.0 when that prediction is not positive.
double fitts_ratio(double duration, double ratio);

// What the path measures of velmora.mouse._internal.curves and the speed
// estimate gave for one trajectory.
struct PathMeasures {
    std::span<const double> speed;
    double arc;
    std::span<const double> deviations;
};

// The features from the points' coordinates, the re-based times and the
// measures above. Fewer than 3 samples give the default vector. The Fitts
// ratio is left at 0.0 unless distance > 1 and target_width > 0, so a NaN
// width skips it.
FeatureVector extract_from(std::span<const double> xs, std::span<const double> ys,
                           std::span<const double> ts, const PathMeasures& measures,
                           double target_width);

// The whole extraction, from the coordinates and times as the points hold them.
FeatureVector extract_all(std::span<const double> xs, std::span<const double> ys,
                          std::span<const double> ts, double target_width);

}  // namespace velmora::mouse
