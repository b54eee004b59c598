#!/usr/bin/env python3
"""Writes the seed corpora of the number fuzz targets into fuzz/corpus/.

The seeds are only starting points: the targets compute what is right
themselves, so nothing here needs to be exact but the inputs' bytes. Run it
again after changing it; it rewrites both folders whole.
"""

import pathlib
import struct
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 1200  # any double's exact expansion fits

HERE = pathlib.Path(__file__).resolve().parent
MAX_READING_SEED = 256  # the run script's -max_len for the reader
MAX_FORMAT_SEED = 64


def double_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def double_of(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def float_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def float_of(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def exact(x):
    """The exact value of a double (or a float widened to one)."""
    return Fraction(x)


def scientific(value, digits=None):
    """A dyadic fraction as d.ddd...e<exp>: exact, or with `digits` digits
    after the point."""
    d = Decimal(value.numerator) / Decimal(value.denominator)
    return format(d.normalize(), "e") if digits is None else format(d, "." + str(digits) + "e")


def significant(value):
    """The significant digits of a positive value's exact decimal expansion."""
    d = Decimal(value.numerator) / Decimal(value.denominator)
    return "".join(map(str, d.normalize().as_tuple().digits))


def half_up(digits, count):
    """digits rounded half up to count of them; True when it carried."""
    if len(digits) <= count:
        return digits.ljust(count, "0"), False
    head = str(int(digits[:count]) + (digits[count] >= "5"))
    return head[:count], len(head) > count


# Number reading seeds: text.

def float_midpoint(bits):
    """Exactly halfway between the floats with patterns bits and bits + 1."""
    low = exact(float_of(bits))
    high = Fraction(2) ** 128 if bits + 1 == 0x7F800000 else exact(float_of(bits + 1))
    return (low + high) / 2


def reading_seeds():
    seeds = {}
    seeds["printf_e.txt"] = (
        "-1.234568e+01 2.500000e-01 0.000000e+00\n"
        "  -0.000000e+00 9.999999e+37 1.175494e-38 3.402823e+38\n")
    seeds["printf_f.txt"] = "12.345678 -0.000100 100.000000 -0.000000 0.500000 3.1415927\n"
    seeds["vertex_line.txt"] = (
        "      vertex   2.2533001E+001 2.0000000E+000 -8.7536196E+000\r\n"
        "    endloop \r\n")
    seeds["long_digits.txt"] = (
        "3.14159265358979323846264338327950288419716939937510582097494459 "
        "0.00000000000000000000000000000000000000000000140129846432481707092\n")
    seeds["range_limits.txt"] = (
        "3.4028235e38 3.4028236e38 -3.40282357e+38 1e39 1.17549435e-38 "
        "1.4e-45 7.0e-46 7.1e-46 -1e-50 1e-99999999999 1e99999999999\n")
    # Exact midpoints (ties to even) and a hair either side of one.
    one_up = float_midpoint(float_bits(1.0))
    seeds["midpoints_near_one.txt"] = " ".join([
        scientific(one_up),
        scientific(float_midpoint(float_bits(1.0) + 1)),
        scientific(one_up - Fraction(1, 10**30), 40),
        scientific(one_up + Fraction(1, 10**30), 40),
        "16777217 16777219 33554434 0.1 0.2 0.3"]) + "\n"
    # Midpoints cut to 17 digits, below and above: short enough for the
    # fast path, too close to a midpoint for its approximation to decide.
    cut = []
    for x in (0.1, 3.0e-10, 7.5e15, 123.456, 6.0e-21):
        midpoint = float_midpoint(float_bits(x))
        value = Decimal(midpoint.numerator) / Decimal(midpoint.denominator)
        last_digit = Decimal(1).scaleb(value.adjusted() - 16)
        for rounding in ("ROUND_FLOOR", "ROUND_CEILING"):
            cut.append(format(value.quantize(last_digit, rounding), "e"))
    seeds["short_midpoints.txt"] = " ".join(cut) + "\n"
    seeds["midpoint_largest.txt"] = (
        str(float_midpoint(0x7F7FFFFF).numerator) + " "
        + str(float_midpoint(0x7F7FFFFF).numerator - 1) + "\n")
    seeds["midpoint_subnormal.txt"] = (
        scientific(float_midpoint(0)) + " " + scientific(float_midpoint(1)) + "\n")
    seeds["odd_lexemes.txt"] = (
        "1e +. -.5e+ 1e+ .e5 -.5e+3x 5. .5 +7 1.e5 00012 1e5e5 1.5.5 1..5 1,5 "
        "1-2 --1 +-1 0x1p3 inf nan - . e\n")
    seeds["signed_zeros.txt"] = "-0 -0.0e5 +0.000 0e-99999 -0e+99999 -.0 0. -00000000000000000000000\n"
    seeds["whitespace.txt"] = "\t\v\f\r\n  -3\r\n\r\n4e-2\f.5\r"
    seeds["digit_counts.txt"] = (
        "1234567890123456789 12345678901234567890 9007199254740993 "
        "9007199254740992e-22 1.9999999999999999999 0.00000000000000000001234567\n")
    seeds["exponent_digits.txt"] = (
        "1e0005 1e-0045 1.5e00038 2e-00000000000000000046 1E+0038 1.000000e+100 "
        "1.000000e-1 1.0000000e+01 1e22 1e23 1e-22 1e-23\n")
    for name, text in seeds.items():
        assert len(text) <= MAX_READING_SEED, name
    return {name: text.encode("ascii") for name, text in seeds.items()}


# Number format seeds: little-endian patterns, 8 bytes a double and 4 a
# float (the target reads every input both ways).

def doubles(values):
    return b"".join(struct.pack("<Q", bits) for bits in values)


def floats(values):
    return b"".join(struct.pack("<I", bits) for bits in values)


def seventeen_digit_carries():
    """Doubles just below a power of ten that 17 digits round up to it."""
    found = []
    for k in range(-300, 309):
        below = double_bits(float(Decimal(10) ** k))
        for bits in (below, below - 1, below - 2):
            value = exact(double_of(bits))
            if value < Fraction(10) ** k and half_up(significant(value), 17)[1]:
                found.append(bits)
    return found


def double_roundings():
    """Doubles below an 8-digit midpoint that the first rounding, to 17
    digits, lifts onto it, so the second rounds up. (No float near 1 can do
    this: its exact digits stop too soon.)"""
    found = []
    for exponent in (-30, -14, -3, 0, 5, 7, 20, 300):
        for prefix in (10000000, 12345678, 99999999, 31415926, 27182818):
            midpoint = (Fraction(prefix) + Fraction(1, 2)) * Fraction(10) ** (exponent - 7)
            nearest = double_bits(float(midpoint))
            for bits in range(nearest - 2, nearest + 2):
                value = exact(double_of(bits))
                digits = significant(value)
                if value < midpoint and half_up(half_up(digits, 17)[0], 8) != half_up(digits, 8):
                    found.append(bits)
    return found


def eight_digit_carries():
    """Floats just below a power of ten that 8 digits round up to it."""
    found = []
    for k in range(-44, 39):
        below = float_bits(float(Fraction(10) ** k))
        for bits in range(below - 2, below + 1):
            value = exact(float_of(bits))
            if 0 < value < Fraction(10) ** k and half_up(significant(value), 8)[1]:
                found.append(bits)
    return found


def format_seeds():
    seeds = {}
    seeds["double_subnormals.bin"] = doubles(
        [0x1, 0x2, 0x000FFFFFFFFFFFFF, 0x0010000000000000, 0x8000000000000001])
    seeds["double_largest.bin"] = doubles(
        [0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF, 0x7FE0000000000000, 0x47EFFFFFE0000000])
    seeds["zeros_and_non_finite.bin"] = doubles(
        [0x0, 0x8000000000000000, 0x7FF0000000000000, 0x7FF8000000000000])
    seeds["powers_of_ten.bin"] = doubles(
        [double_bits(x) for x in (1e-20, 1e-14, 1e-5, 1.0, 1e7, 1e8, 1e22, 1e23)])
    seeds["fast_path_edges.bin"] = doubles([
        double_bits(1e-20) - 1, double_bits(1e-20), double_bits(1e8) - 1, double_bits(1e8),
        double_bits(99999999.5), double_bits(9.9999999e7), double_bits(-1e-20)])
    seeds["seventeen_digit_carries.bin"] = doubles(seventeen_digit_carries()[::2][:8])
    seeds["double_roundings.bin"] = doubles(double_roundings()[:8])
    seeds["float_edges.bin"] = floats([
        0x00000001, 0x007FFFFF, 0x00800000, 0x7F7FFFFF, 0x3F800000, float_bits(0.1),
        float_bits(1e-20), float_bits(1e8), float_bits(1234567.25), 0x80000001, 0x80000000,
        0x7F800000, 0x7FC00000, float_bits(-2.2533001e1), float_bits(8.7536196), 0xBF800000])
    seeds["float_eight_digit_carries.bin"] = floats(eight_digit_carries()[:16])
    for name, data in seeds.items():
        assert 0 < len(data) <= MAX_FORMAT_SEED, name
    return seeds


def write(folder, seeds):
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for name, data in sorted(seeds.items()):
        (folder / name).write_bytes(data)
        print(f"{folder.name}/{name}: {len(data)} bytes")


def main():
    write(HERE / "corpus" / "number_reading_fuzz", reading_seeds())
    write(HERE / "corpus" / "number_format_fuzz", format_seeds())


if __name__ == "__main__":
    main()
