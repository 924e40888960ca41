/*
 * Turns gyroscope and accelerometer samples into a turn rate without sensor drift and an estimate
 * of gravity, and from these into pitch and yaw rates for aiming. Each accepted sample passes
 * through process_motion, which lets calibrate learn the gyroscope's resting offset, subtracts it,
 * and hands the rate to update_gravity. aim_output then reads the stored rate and gravity. Every
 * sample builds on the state left by the one before, so samples must come in time order with dt in
 * seconds. Nothing here takes a lock, so calls on one tracker must not overlap.
 */
#include "veskinput/motion_tracker.h"

#include <algorithm>
#include <cmath>

namespace veskinput {
namespace {

constexpr float pi = 3.14159265358979323846f;
constexpr float degrees_per_radian = 180.0f / pi;

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
// A zero vector comes back unchanged, which avoids a division by zero.
Vec3 normalized(const Vec3& a) {
    const float l = length(a);
    return l > 0.0f ? a * (1.0f / l) : a;
}

// Far beyond any gyroscope (deg/s) or accelerometer (g), and small enough that the squares
// and rotations of the fusion stay finite.
constexpr float max_sample_component = 1.0e6f;

// False for NaN too.
bool is_sensor_reading(const Vec3& v) {
    return std::fabs(v.x) <= max_sample_component && std::fabs(v.y) <= max_sample_component &&
           std::fabs(v.z) <= max_sample_component;
}

float& component(Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
float component(const Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

Vec3 min3(const Vec3& a, const Vec3& b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vec3 max3(const Vec3& a, const Vec3& b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

struct Quaternion {
    float w;
    Vec3 v;
};

Quaternion multiply(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.w - dot(a.v, b.v), b.v * a.w + a.v * b.w + cross(a.v, b.v)};
}

// q⁻¹ · v · q for a unit quaternion q: the vector seen from the frame rotated by q.
Vec3 rotate_inverse(const Vec3& v, const Quaternion& q) {
    const Quaternion conjugate{q.w, q.v * -1.0f};
    return multiply(multiply(conjugate, Quaternion{0.0f, v}), q).v;
}

// A count of 0 marks an empty window: the first sample overwrites the old ranges and means, so a
// reset needs to clear just count and time. Later samples move the mean by their share: a mean of
// 2 after one sample and a new value of 4 give 2 + (4 - 2) / 2 = 3.
void add_to_window(MotionWindow& window, const Vec3& gyro, const Vec3& accel, float dt) {
    if (window.count == 0) {
        window.gyro_min = window.gyro_max = window.gyro_mean = gyro;
        window.accel_min = window.accel_max = window.accel_mean = accel;
        window.accel_start = accel;
        window.count = 1;
    } else {
        window.gyro_min = min3(window.gyro_min, gyro);
        window.gyro_max = max3(window.gyro_max, gyro);
        window.accel_min = min3(window.accel_min, accel);
        window.accel_max = max3(window.accel_max, accel);
        window.count += 1;
        const float share = 1.0f / static_cast<float>(window.count);
        window.gyro_mean = window.gyro_mean + (gyro - window.gyro_mean) * share;
        window.accel_mean = window.accel_mean + (accel - window.accel_mean) * share;
    }
    window.time += dt;
}

// A fixed threshold of 0 or more is set again with each sample; a negative one means the threshold
// is learned. A learned threshold creeps up until confidence is full, while calibrate pulls it
// down to the smallest range seen.
void grow_thresholds(Vec3& thresholds, float fixed, float growth, float confidence, float dt) {
    if (fixed >= 0.0f) {
        thresholds = {fixed, fixed, fixed};
    } else if (confidence < 1.0f) {
        thresholds = thresholds + Vec3{1.0f, 1.0f, 1.0f} * (growth * dt);
    }
}

} // namespace

Vec3 MotionTracker::gyro_offset() const {
    return calibration_count_ > 0 ? offset_sum_ * (1.0f / static_cast<float>(calibration_count_)) : Vec3{};
}

void MotionTracker::process_motion(const Vec3& gyro, const Vec3& accel, float dt) {
    // An all-zero sample counts as no data and leaves the last rate and gravity standing.
    if (gyro.x == 0.0f && gyro.y == 0.0f && gyro.z == 0.0f && accel.x == 0.0f && accel.y == 0.0f &&
        accel.z == 0.0f) {
        return;
    }
    // One NaN, infinite or absurd sample would leave NaN in the estimates for good.
    if (!is_sensor_reading(gyro) || !is_sensor_reading(accel)) {
        return;
    }
    // Runs before the offset is read, so a correction made by this sample already applies to it.
    // Until the first correction the offset is zero and gravity is taken as 1 g.
    calibrate(gyro, accel, dt);
    Vec3 offset;
    float magnitude = 1.0f;
    if (calibration_count_ > 0) {
        offset = offset_sum_ * (1.0f / static_cast<float>(calibration_count_));
        magnitude = gravity_sum_ / static_cast<float>(calibration_count_);
    }
    const Vec3 rate = gyro - offset;
    update_gravity(rate, accel, magnitude, dt);
    calibrated_ = rate;
}

void MotionTracker::grow_relax(float dt) {
    relax_ = std::min(relax_ + settings.relax_growth * dt, settings.relax_limit);
}

void MotionTracker::calibrate(const Vec3& gyro, const Vec3& accel, float dt) {
    add_to_window(window_, gyro, accel, dt);
    grow_thresholds(gyro_thresholds_, settings.fixed_gyro_threshold, settings.threshold_growth, confidence_, dt);
    grow_thresholds(accel_thresholds_, settings.fixed_accel_threshold, settings.threshold_growth, confidence_, dt);

    // A window with few samples has a small range even in motion and would pass for stillness.
    if (window_.count < settings.min_window_samples || window_.time < settings.min_window_time) {
        grow_relax(dt);
        return;
    }

    const Vec3 gyro_range = window_.gyro_max - window_.gyro_min;
    const Vec3 accel_range = window_.accel_max - window_.accel_min;
    // The quietest range seen becomes the threshold, and relax_ sets how far above it still counts
    // as still. With a threshold of 0.5 and a range of 0.3 the threshold drops to 0.3; a relax_ of
    // 1.2 then allows ranges up to 0.36.
    gyro_thresholds_ = min3(gyro_thresholds_, gyro_range);
    accel_thresholds_ = min3(accel_thresholds_, accel_range);
    bool moving = false;
    for (int i = 0; i < 3; ++i) {
        moving = moving || component(gyro_range, i) > component(gyro_thresholds_, i) * relax_ ||
                 component(accel_range, i) > component(accel_thresholds_, i) * relax_;
    }
    if (moving) {
        // Motion after a still spell tightens the test again, but not below 1; motion without one
        // loosens it, so that a noisy sensor can come to count as still.
        if (still_time_ > 0.0f) {
            relax_ = std::max(1.0f, relax_ - settings.relax_drop);
            still_time_ = 0.0f;
        } else {
            grow_relax(dt);
        }
        window_.count = 0;
        window_.time = 0.0f;
        return;
    }
    if (window_.time < settings.correction_delay) {
        grow_relax(dt);
        return;
    }

    // Correction: blend the current offset towards the window's mean.
    still_time_ = std::min(still_time_ + dt, settings.still_time_limit);
    const float n = static_cast<float>(std::max(1, calibration_count_));
    const Vec3 current = offset_sum_ * (1.0f / n);
    float weight = 0.0f;
    // weight is the share of the old offset that is kept. With zero confidence it stays 0 and the
    // mean is taken outright. With a blend of 1 s, still_time_ at its limit and a dt of 1 s it
    // would be 2^-1, or one half. Growing confidence therefore slows later changes.
    const float blend = settings.blend_time * confidence_;
    if (blend > 0.0f) {
        const float k = settings.still_time_limit > 0.0f ? -still_time_ / settings.still_time_limit : -1.0f;
        weight = std::exp2(k * dt / blend);
    }
    const Vec3& mean = window_.gyro_mean;
    Vec3 offset = mean + (current - mean) * weight;
    confidence_ = std::min(1.0f, confidence_ + settings.confidence_growth * dt);

    // Cross-check: a change of gravity direction during the window implies a rotation that
    // the mean must not absorb, except along gravity.
    const Vec3 start = normalized(window_.accel_start);
    const Vec3 now = normalized(accel);
    Vec3 implied = cross(now, start);
    const float implied_squared = dot(implied, implied);
    if (implied_squared > 0.0f) {
        // Rounding can push the dot product just past 1, where acos gives NaN, hence the clamp.
        // The result is in degrees to match the gyroscope: 2 degrees over a 4 s window imply 0.5
        // deg/s.
        const float angle = std::acos(std::clamp(dot(start, now), -1.0f, 1.0f)) * degrees_per_radian;
        implied = implied * (angle / window_.time / std::sqrt(implied_squared));
    }
    for (int i = 0; i < 3; ++i) {
        // Turning about gravity does not change the accelerometer's direction, so an axis lying
        // mostly along gravity keeps the plain mean. On the others, a mean of 3, an implied rate
        // of 1, a current offset of 1 and a weight of 0.5 give 2 + 0.5 * (1 - 2) = 1.5.
        if (std::fabs(component(now, i)) <= 0.7f) {
            const float target = component(mean, i) - component(implied, i);
            component(offset, i) = target + weight * (component(current, i) - target);
        }
    }

    // The old estimate is already blended in, so the sums hold one finished value and a count of 1
    // makes the divisions elsewhere return it as it is.
    offset_sum_ = offset;
    gravity_sum_ = length(window_.accel_mean);
    calibration_count_ = 1;
}

// Turns the old gravity by the gyroscope's rotation, then pulls it towards what the accelerometer
// shows. Gravity points against the measured acceleration, hence the minus sign in target.
void MotionTracker::update_gravity(const Vec3& rate, const Vec3& accel, float magnitude, float dt) {
    const float speed = length(rate) * pi / 180.0f; // rad/s
    const float angle = speed * dt;
    const Vec3 axis = speed > 0.0f ? normalized(rate) : rate;
    const Quaternion step{std::cos(angle * 0.5f), axis * std::sin(angle * 0.5f)};

    // Without a direction from the accelerometer the gyroscope alone carries gravity on; going
    // further would divide by a zero length.
    if (dot(accel, accel) <= 0.0f) {
        gravity_ = rotate_inverse(gravity_, step);
        return;
    }

    // The smoothed value is turned along with the controller, so its distance from the new sample
    // measures shaking and not the turn itself.
    const Vec3 smoothed = rotate_inverse(smoothed_accel_, step);
    const float factor = half_life_ > 0.0f ? std::exp2(-dt / half_life_) : 0.0f;
    // Shakiness jumps up at once and then decays, halving in each half_life_ without new shaking.
    shakiness_ = std::max(length(accel - smoothed), shakiness_ * factor);
    smoothed_accel_ = accel + (smoothed - accel) * factor;

    const Vec3 rotated = rotate_inverse(gravity_, step);
    const Vec3 target = accel * (-magnitude / length(accel));
    const Vec3 error = target - rotated;
    const float error_length = length(error);
    const Vec3 direction = error_length > 0.0f ? error * (1.0f / error_length) : Vec3{};

    float correction;
    // Blends from steady_rate to shaky_rate as shakiness rises between the two levels. If the
    // levels leave no span to divide by, the rate switches at shaky_level instead.
    if (settings.shaky_level > settings.steady_level) {
        const float p = std::clamp((shakiness_ - settings.steady_level) / (settings.shaky_level - settings.steady_level),
                                   0.0f, 1.0f);
        correction = settings.steady_rate + p * (settings.shaky_rate - settings.steady_rate);
    } else {
        correction = shakiness_ < settings.shaky_level ? settings.steady_rate : settings.shaky_rate;
    }

    // Small errors are corrected at no more than this floor, which rises with turning speed, so
    // that the correction is less noticeable. With a floor of 0.2, a correction of 1 and an error
    // halfway between the limits, the rate is 0.2 + 0.5 * 0.8 = 0.6.
    const float floor = std::max(settings.minimum_rate, speed * settings.gyro_rate_factor);
    if (correction > floor) {
        float q;
        if (settings.large_error > settings.small_error) {
            q = std::clamp((error_length - settings.small_error) / (settings.large_error - settings.small_error), 0.0f,
                           1.0f);
        } else {
            q = error_length < settings.large_error ? 0.0f : 1.0f;
        }
        correction = floor + q * (correction - floor);
    }

    const Vec3 delta = direction * (correction * dt);
    // A step as long as the remaining error or longer lands on the target, so gravity cannot
    // overshoot it.
    gravity_ = dot(delta, delta) < dot(error, error) ? rotated + delta : target;
}

void MotionTracker::aim_output(float* pitch_rate, float* yaw_rate) const {
    *pitch_rate = calibrated_.x;
    const float d = gravity_.y * calibrated_.y + gravity_.z * calibrated_.z;
    const float magnitude =
        std::min(std::sqrt(calibrated_.y * calibrated_.y + calibrated_.z * calibrated_.z), 1.41f * std::fabs(d));
    *yaw_rate = d > 0.0f ? -magnitude : magnitude;
}

} // namespace veskinput
