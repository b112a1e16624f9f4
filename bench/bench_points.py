"""Cost of building Points from C++ against Point(x, y, t) called from Python."""

import pathlib
import subprocess
import sys
import timeit

HERE = pathlib.Path(__file__).resolve().parent
BUILD = HERE.parent / "build" / "bench"


def load_extension():
    import nanobind

    subprocess.run(["cmake", "-S", str(HERE), "-B", str(BUILD), "-G", "Ninja",
                    f"-DPython_EXECUTABLE={sys.executable}", f"-Dnanobind_DIR={nanobind.cmake_dir()}",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(BUILD)], check=True, stdout=subprocess.DEVNULL)
    sys.path.insert(0, str(BUILD))
    import velmora_bench

    return velmora_bench


def best(fn, repeat=7):
    return min(timeit.repeat(fn, number=1, repeat=repeat))


def main():
    from velmora._shared import Point

    ext = load_extension()
    n = 100_000
    assert ext.build_points(Point, 3) == [Point(0.0, 1.0, 0.0), Point(1.0, 2.0, 1e-3), Point(2.0, 3.0, 2e-3)]
    python = best(lambda: [Point(float(i), i + 1.0, i * 1e-3) for i in range(n)])
    called = best(lambda: ext.call_points(Point, n))
    fast = best(lambda: ext.build_points(Point, n))
    print(f"{n:,} Points")
    print(f"  Point(x, y, t) from Python      {python * 1e3:8.2f} ms  ({python / n * 1e9:6.0f} ns each)")
    print(f"  Point(x, y, t) called from C++  {called * 1e3:8.2f} ms  ({called / n * 1e9:6.0f} ns each)")
    print(f"  built from C++ (RecordMaker)    {fast * 1e3:8.2f} ms  ({fast / n * 1e9:6.0f} ns each)")
    print(f"  speed-up over Python: {python / fast:.1f}x")


if __name__ == "__main__":
    main()
