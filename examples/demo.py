"""A short tour of velmora: generate human-like mouse movements and score
them against a scripted one; type a sentence as a simulated typist would and
score it against scripted keystrokes."""

import os

import numpy as np

import velmora
from velmora._shared import Point
from velmora.mouse import HumanMouse, MouseExecutor, MovementDetector
from velmora.typing import BotClassifier, KeystrokeEvent, SimulationEngine, TypingSession, TypistProfile
from velmora.typing.utils import HandMap, word_frequency_rank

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
    print(f"{name}: {result.label} (human confidence {result.confidence:.1%})")
    for reason in result.explanations:
        print("   ", reason)
print()

# Typing: a sentence typed by a simulated typist, reproducible from a seed.
np.random.seed(42)  # typing draws use numpy's process-wide generator
text = "The quick brown fox jumps over the lazy dog. Then it naps in the warm afternoon sun."
typed = SimulationEngine(TypistProfile.average()).type_text(text)
backspaces = [e.key == "\b" for e in typed]
corrections = sum(b and not (i and backspaces[i - 1]) for i, b in enumerate(backspaces))
session = TypingSession(typed, text)
print(f"typed: {len(typed)} keystrokes for {len(text)} characters, {corrections} corrections "
      f"({sum(backspaces)} backspaces), {session.words_per_minute:.1f} wpm")
hands = HandMap()
print(f"'J' is typed with the {hands.get_hand('J')} hand; rank of 'The': {word_frequency_rank('The')}\n")

# Keystroke detection: the simulated session against a script pressing a key
# every 50 ms without a mistake.
scripted = [KeystrokeEvent(c, 50.0 * i, 50.0 * i + 30.0) for i, c in enumerate(text)]
classifier = BotClassifier()
for name, events in (("simulated", typed), ("scripted", scripted)):
    result = classifier.classify(events)
    print(f"{name}: {result.verdict} (bot probability {result.bot_probability:.2f}, "
          f"confidence {result.confidence})")
    print("    flags:", ", ".join(result.triggered_flags) or "none")
print()

# pyautogui opens an X display as it is imported, and the import fails without one.
try:
    print("cursor replay available:", MouseExecutor.is_available())
except Exception as e:
    if os.environ.get("DISPLAY"):
        why = f"display {os.environ['DISPLAY']} could not be used ({type(e).__name__}: {e})"
    else:
        why = ("no display: set DISPLAY, or start a virtual screen "
               "(Xvfb :99 -screen 0 1280x1024x24 -noreset & export DISPLAY=:99)")
    print("cursor replay unavailable:", why)
