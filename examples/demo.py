"""A short tour of velmora: generate human-like mouse movements, score them
against a scripted one, and look at the typing data model."""

import numpy as np

import velmora
from velmora._shared import Point
from velmora.mouse import HumanMouse, MouseExecutor, MovementDetector
from velmora.typing import KeystrokeEvent, TypingSession, TypistProfile
from velmora.typing.utils import HandMap, coefficient_of_variation, sample_dwell, word_frequency_rank

print(f"velmora {velmora.__version__}\n")

# Mouse: one movement and a waypoint chain, reproducible from a seed.
mouse = HumanMouse(seed=42)
trajectory = mouse.generate((100, 200), (800, 450), target_width=20)
end = trajectory[-1]
print(f"movement: {len(trajectory)} points in {end.t:.3f} s, ends at ({end.x}, {end.y})")
chain = mouse.generate_batch([(100, 100), (900, 200), (400, 700)])
print(f"chain: {len(chain)} segments, {sum(map(len, chain))} points, {chain[-1][-1].t:.3f} s in all\n")

# Detection: the generated movement against a scripted straight line.
detector = MovementDetector()
scripted = [Point(100 + 7 * i, 200 + 2.5 * i, i / 100) for i in range(101)]
for name, path in (("generated", trajectory), ("scripted", scripted)):
    result = detector.classify(path, target_width=20)
    print(f"{name}: {result.label} ({result.confidence:.1%})")
    for reason in result.explanations:
        print("   ", reason)
print()

# Typing: keystroke records, a session's figures and the keyboard helpers.
np.random.seed(42)  # typing draws use numpy's process-wide generator
events = [KeystrokeEvent.from_press_and_dwell(c, 150.0 * i, sample_dwell()) for i, c in enumerate("hello")]
session = TypingSession(events, "hello")
print(f"typing: {session.words_per_minute:.1f} wpm, {session.keystrokes_per_character} keystrokes per character")
hands = HandMap()
print(f"'J' is typed with the {hands.get_hand('J')} hand; 'a' then space alternates: {hands.is_alternating('a', ' ')}")
print(f"rank of 'The': {word_frequency_rank('The')}; expert error rate: {TypistProfile.expert().error_rate}")
print(f"dwell-time CV: {coefficient_of_variation([e.dwell_ms for e in events]):.3f}\n")

try:
    print("cursor replay available:", MouseExecutor.is_available())
except Exception as e:  # pyautogui installed but no display to talk to
    print("cursor replay unavailable:", type(e).__name__, e)
