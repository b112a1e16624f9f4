"""Shared test helpers for the mouse generator.

`RecordingRng` is a generator look-alike that logs every draw; `reference_*`
is a plain numpy program of the generation pipeline, step by step, that the
library must agree with.
"""

import numpy as np


class RecordingRng:
    """Logs each draw as (method, args, kwargs).

    Scalar draws (normal without size, uniform, random, choice) answer from
    `script` while it lasts; everything else comes from a real numpy
    generator made from `seed`, so a recorder over seed s yields exactly the
    stream of default_rng(s). With `central=True` scalar draws answer the
    middle of their distribution instead (normal: its mean).
    """

    def __init__(self, seed=0, script=(), central=False):
        self.gen = np.random.default_rng(seed)
        self.script = list(script)
        self.central = central
        self.calls = []

    @property
    def names(self):
        return [c[0] for c in self.calls]

    def _scalar(self, name, args, middle):
        self.calls.append((name, args, {}))
        if self.script:
            return self.script.pop(0)
        if self.central:
            return middle
        return getattr(self.gen, name)(*args)

    def normal(self, loc=0.0, scale=1.0, size=None):
        if size is not None:
            self.calls.append(("normal", (loc, scale), {"size": size}))
            return self.gen.normal(loc, scale, size=size)
        return self._scalar("normal", (loc, scale), loc)

    def uniform(self, low=0.0, high=1.0):
        return self._scalar("uniform", (low, high), (low + high) / 2)

    def random(self):
        return self._scalar("random", (), 0.5)

    def choice(self, options):
        return self._scalar("choice", (list(options),), options[0])

    def standard_normal(self, size):
        self.calls.append(("standard_normal", (size,), {}))
        return self.gen.standard_normal(size)


# --- the reference pipeline -------------------------------------------------

def _movement_duration(distance, target_width, p):
    if distance < 1.0:
        return 0.05
    width = max(target_width, 0.5)
    id_ = float(np.log2(2.0 * distance / width))
    return max(0.06, (p.fitts_a + p.fitts_b * id_) / p.speed_factor)


def _plan(dx_total, dy_total, total, p, rng):
    distance = float(np.hypot(dx_total, dy_total))
    n_subs = int(np.clip(round(rng.normal(p.submovement_mean, p.submovement_std)), 1, 5))
    subs, rem_dx, rem_dy, current = [], dx_total, dy_total, 0.0
    speed_bias = np.clip((distance / max(total, 0.01) - 600.0) / 2000.0, -0.05, 0.1)
    mean = p.undershoot_ratio + speed_bias
    for i in range(n_subs):
        if i == n_subs - 1:
            sdx, sdy = rem_dx, rem_dy
        elif i == 0:
            ratio = float(np.clip(rng.normal(mean, p.undershoot_noise), 0.7, 1.08))
            sdx, sdy = dx_total * ratio, dy_total * ratio
            noise_std = p.neuromotor_noise_k * (distance * ratio / (total * 0.65))
            sdx += rng.normal(0, noise_std * abs(dx_total) / (distance + 1e-9))
            sdy += rng.normal(0, noise_std * abs(dy_total) / (distance + 1e-9))
        else:
            ratio = float(np.clip(rng.normal(p.correction_aggressiveness, 0.06), 0.6, 0.99))
            sdx, sdy = rem_dx * ratio, rem_dy * ratio
        if i == 0:
            frac = rng.uniform(0.55, 0.7)
        else:
            frac = rng.uniform(0.5, 0.8) * (1.0 - current / total)
        dur = max(0.04, total * frac)
        if i > 0:
            overlap = rng.uniform(0.05, 0.2) * dur
            current = max(current - overlap, current - 0.05)
        subs.append((sdx, sdy, current, dur))
        current += dur
        rem_dx -= sdx
        rem_dy -= sdy
        if abs(rem_dx) < 0.5 and abs(rem_dy) < 0.5:
            break
    return subs


def _compose(subs, total, sx, sy, rate):
    n = max(10, int(total * rate))
    ts = np.linspace(0.0, total, n)
    xs, ys = np.zeros(n), np.zeros(n)
    for dx, dy, onset, dur in subs:
        end_t = onset + dur
        mask = (ts >= onset) & (ts <= end_t)
        if not mask.any():
            continue
        tau = np.clip((ts[mask] - onset) / dur, 0.0, 1.0)
        pos = 10.0 * tau**3 - 15.0 * tau**4 + 6.0 * tau**5
        xs[mask] += dx * pos
        ys[mask] += dy * pos
        after = ts > end_t
        xs[after] += dx
        ys[after] += dy
    return xs + sx, ys + sy, ts


def _smooth(signal, window):
    return np.convolve(signal, np.ones(window) / window, mode="same")


def reference_generate(p, rng, start, end, target_width=10.0):
    """One movement as (xs, ys, ts) arrays."""
    sx, sy, ex, ey = float(start[0]), float(start[1]), float(end[0]), float(end[1])
    distance = float(np.hypot(ex - sx, ey - sy))
    if distance < 1.0:
        return np.array([sx, ex]), np.array([sy, ey]), np.array([0.0, 0.05])
    base = _movement_duration(distance, target_width, p)
    total = max(0.06, base + float(rng.normal(0, 0.2 * base)))
    subs = _plan(ex - sx, ey - sy, total, p, rng)
    xs, ys, ts = _compose(subs, total, sx, sy, p.sample_rate)
    n = len(xs)
    # curvature
    raw = float(rng.normal(p.curvature_bias, p.curvature_noise))
    if abs(raw) < 0.05:
        raw = 0.05 if raw >= 0 else -0.05
    amount = distance * float(np.clip(raw, -0.13, 0.13))
    if distance >= 2.0 and abs(amount) >= 0.1:
        px, py = -(ey - sy) / distance, (ex - sx) / distance
        peak = float(np.clip(rng.normal(0.35, 0.07), 0.15, 0.6))
        t = np.linspace(0.0, 1.0, n)
        left = np.sin(np.pi * t / (2 * peak)) ** 2
        right = np.cos(np.pi * (t - peak) / (2 * (1 - peak))) ** 2
        prof = np.where(t <= peak, left, right)
        xs, ys = xs + (px * amount) * prof, ys + (py * amount) * prof
    # neuromotor noise
    speed = np.hypot(np.gradient(xs, ts), np.gradient(ys, ts))
    noise_std = p.neuromotor_noise_k * speed * float(np.mean(np.diff(ts)))
    window = max(3, min(25, n // 5))
    nx = _smooth(rng.standard_normal(n) * noise_std, window)
    ny = _smooth(rng.standard_normal(n) * noise_std, window)
    taper = np.sin(np.linspace(0, np.pi, n)) ** 2
    xs, ys = xs + nx * taper, ys + ny * taper
    # micro-jitter
    if p.jitter_amplitude >= 0.01:
        env = np.zeros(n)
        start_idx = int(0.7 * n)
        env[start_idx:] = np.linspace(0.0, 1.0, n - start_idx)
        window = max(2, n // 60)
        jx = _smooth(rng.standard_normal(n), window) * p.jitter_amplitude * env
        jy = _smooth(rng.standard_normal(n), window) * p.jitter_amplitude * env
        xs, ys = xs + jx, ys + jy
    # irregular timing
    dt = ts[1] - ts[0]
    intervals = np.full(n - 1, dt) + rng.normal(0.0, 0.1 * dt, size=n - 1)
    intervals = np.maximum(intervals, 0.2 * dt)
    intervals *= total / intervals.sum()
    ts = np.concatenate([[0.0], np.cumsum(intervals)])
    ts[-1] = total
    xs[-1], ys[-1] = ex, ey
    return xs, ys, ts


def reference_batch(p, rng, waypoints, target_width=10.0):
    """A waypoint chain as a list of (xs, ys, ts)."""
    result, offset = [], 0.0
    for a, b in zip(waypoints, waypoints[1:]):
        dist = float(np.hypot(b[0] - a[0], b[1] - a[1]))
        legs = [(a, b)]
        pauses = [(0.05, 0.15)]
        if dist > 400.0 and rng.random() < 0.3:
            split = float(rng.uniform(0.4, 0.6))
            jitter = float(rng.uniform(-8.0, 8.0))
            mid = (a[0] + (b[0] - a[0]) * split + -(b[1] - a[1]) / (dist + 1e-9) * jitter,
                   a[1] + (b[1] - a[1]) * split + (b[0] - a[0]) / (dist + 1e-9) * jitter)
            legs = [(a, mid), (mid, b)]
            pauses = [(0.08, 0.2), (0.05, 0.15)]
        for (s, e), pause in zip(legs, pauses):
            xs, ys, ts = reference_generate(p, rng, s, e, target_width)
            if offset > 0.0:
                ts = ts + offset
            result.append((xs, ys, ts))
            offset = ts[-1] + float(rng.uniform(*pause))
    return result


def as_arrays(trajectory):
    """(xs, ys, ts) of a list of Points."""
    return tuple(np.array([getattr(pt, f) for pt in trajectory]) for f in "xyt")
