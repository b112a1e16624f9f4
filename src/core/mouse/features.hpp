// velmora.mouse._internal.features: the eighteen scalar features of a
// trajectory, over its sampled path (xs, ys in pixels, ts in seconds).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::mouse {

// The scalar features of one trajectory, in the field order of the record
// velmora._shared.types.FeatureVector; a field that extraction does not reach
// keeps its default.
struct FeatureVector {
    double linearity_ratio = 0.0;
    double max_abs_deviation = 0.0;
    double avg_deviation = 0.0;
    double area_under_curve = 0.0;
    double time_to_peak_velocity_ratio = 0.0;
    double velocity_peak_to_mean_ratio = 0.0;
    double velocity_cv = 0.0;
    double deceleration_tail_ratio = 0.0;
    std::int64_t estimated_submovement_count = 0;
    bool has_overshoot = false;
    double correction_distance = 0.0;
    std::int64_t x_direction_flips = 0;
    std::int64_t y_direction_flips = 0;
    double jitter_density = 0.0;
    double inter_sample_cv = 0.0;
    double duration_seconds = 0.0;
    double distance_pixels = 0.0;
    double fitts_ratio = 0.0;
};

// Per-sample speed in px/s: hypot of numpy.gradient of xs and of ys over ts;
// zeros when there are fewer than 2 times. Needs xs and ys as long as ts.
std::vector<double> velocities(std::span<const double> xs, std::span<const double> ys,
                               std::span<const double> ts);

// ts[i] - ts[0], the times measured from the first sample.
std::vector<double> rebase_times(std::span<const double> ts);

// Direction reversals among the moves larger than 0.05 px.
std::int64_t flips(std::span<const double> delta);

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
