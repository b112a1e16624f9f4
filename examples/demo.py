"""A short tour of velmora."""

import velmora
from velmora._shared import Point, UserProfile
from velmora._shared.rng import make_rng

print(f"velmora {velmora.__version__}")
print(Point(10.0, 20.0, 0.0))
print(UserProfile(speed_factor=1.2))
rng = make_rng(42)
print("seeded generator, first draws:", rng.standard_normal(3))
