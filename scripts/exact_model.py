#!/usr/bin/env python3
"""Exact-arithmetic reference of the symbol estimator and the order credit.

Produces: on standard output, the C++ initializer text of the model states,
frequency tables and table checksums that tests/model/symbol_estimator_test.cc
holds (`python3 scripts/exact_model.py > /tmp/cases.txt`, then paste the
block in place of the old one). Takes a few minutes.

Every floating-point operation is carried out on exact rationals and rounded
once, to nearest with ties to even, to the working significand of the variant
(64 bits for the extended variant, 53 for the double variant); a stored value
is then rounded to binary64. The estimator below follows the model's operation
order step by step, so it is an independent derivation of what both C++
variants must compute.

The context tree is simulated too, so that most states are grown from data
exactly as the C++ tree grows them.

Before printing, the script checks itself against the model's worked
examples (first byte, second byte, the three-context table, the order-credit
cases, a few tree states). The worked examples agree in both variants, so
they cannot catch a precision slip; the script therefore also finds
  - states in which every y is exactly halfway between two integers, built
    so that every operation is exact (ties to even, in both variants);
  - near-tie states on which the two variants' tables differ;
  - for each plausible slip in the operation order or precision (a wrong
    trust form, a missing or extra store, another order of a product or of
    the total), a near-tie state whose table the slip changes.
The search is deterministic: the same output on every run.
"""

import sys
from dataclasses import dataclass, field
from fractions import Fraction

# ---------------------------------------------------------------- rounding


def round_to_bits(x, bits):
    """x rounded to nearest, ties to even, with a `bits`-bit significand.

    The exponent range is unbounded: no value here comes near the limits of
    binary64 or of the 80-bit format.
    """
    if not isinstance(x, Fraction):
        x = Fraction(x)
    n, d = x.numerator, x.denominator
    if n == 0:
        return x
    negative = n < 0
    if negative:
        n = -n
    # e with 2^e <= n/d < 2^(e + 1)
    e = n.bit_length() - d.bit_length()
    if (n << -e if e < 0 else n) < (d << e if e > 0 else d):
        e -= 1
    shift = bits - 1 - e
    num, den = (n << shift, d) if shift >= 0 else (n, d << -shift)
    q, r = divmod(num, den)
    if 2 * r > den or (2 * r == den and q & 1):
        q += 1
    result = Fraction(q, 1 << shift) if shift >= 0 else Fraction(q << -shift)
    return -result if negative else result


def round_to_integer(x):
    """Nearest integer, ties to even."""
    x = Fraction(x)
    q, r = divmod(x.numerator, x.denominator)  # floor division, r >= 0
    twice = 2 * r
    if twice > x.denominator or (twice == x.denominator and q % 2 == 1):
        q += 1
    return q


def is_halfway(x):
    x = Fraction(x)
    return x.denominator == 2


class Variant:
    """A working precision and the exact form of each step.

    The defaults are the model's; the search builds slipped copies (a wrong
    trust form, a missing or extra store, another order) to find states that
    tell each slip apart from the model.
    """

    def __init__(self, name, bits, trust_through_reciprocal, **slips):
        self.name = name
        self.bits = bits
        self.trust_through_reciprocal = trust_through_reciprocal
        self.weight_recip_first = False  # (recip x h) x q instead of recip x (h x q)
        self.diversity_o_recip_first = False  # (m - d) x (o x recip)
        self.store_term = False  # cc x weight stored before the sum
        self.keep_weight = False  # contextWeight not stored
        self.store_total = False  # massTotal stored after every addition
        self.store_scale = False
        self.store_product = False  # scale x mass stored before + 1
        self.total_descending = False
        for key, value in slips.items():
            assert hasattr(self, key), key
            setattr(self, key, value)

    def slipped(self, label, **slips):
        changed = dict(self.__dict__)
        for key in ("name", "bits", "trust_through_reciprocal"):
            changed.pop(key)
        changed.update(slips)
        trust = changed.pop("trust_through_reciprocal_slip", self.trust_through_reciprocal)
        return Variant(self.name + " " + label, self.bits, trust, **changed)

    def op(self, x):
        """One operation in the working format."""
        return round_to_bits(x, self.bits)

    def store(self, x):
        """A stored value: already rounded to the working format, now binary64."""
        return round_to_bits(x, 53)


EXTENDED = Variant("extended", 64, False)
DOUBLE = Variant("double", 53, True)
VARIANTS = (EXTENDED, DOUBLE)

# ---------------------------------------------------------------- tables

# Transcribed from the model's table of tuned constants, rows 0..9, columns
# 0..7. Factor tables are binary32: each decimal is taken to the nearest
# binary32 value here, and the listed bit patterns are checked below.
WIN_PRIOR_ONE_CHILD = """
0 0 0 0 0 0 0 0
0.28 0 0 0 0 0 0 0
0.28 0.28 0 0 0 0 0 0
1 0.2 0.25 0 0 0 0 0
1 0.2 0.25 2/7 0 0 0 0
0.4 0.4 0.4 0.4 0.45 0 0 0
0.5 0.5 0.5 0.5 0.5 0.4 0 0
0.5 0.5 0.5 0.5 0.5 0.3 0.2 0
0.5 0.5 0.5 0.5 0.5 0.5 0.2 0.3
0.5 0.5 0.5 0.5 999 0.5 0.3 0.25
"""
WIN_PRIOR_MANY_CHILDREN = """
0 0 0 0 0 0 0 0
0.28 0 0 0 0 0 0 0
0.28 0.28 0 0 0 0 0 0
1 0.2 0.25 0 0 0 0 0
1 0.2 0.25 2/7 0 0 0 0
0 0 0.15 0.44 0.44 0 0 0
0 0 0 0.15 0.3 0.5 0 0
0 0 0 0 0.15 0.5 0.15 0
0 0 0 0 0.15 0.5 0.15 0.15
0.15 0.15 0.15 0.15 0.15 0.15 0.15 0.15
"""
DIVERSITY_ONE_CHILD = """
0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0
2 1 6 0 0 0 0 0
3 1 3 6 0 0 0 0
7 2 2 4 6 0 0 0
14 4 2 4 4 8 0 0
16 6 2 4 4 4 8 0
25 6 2 4 4 4 4 12
35 6 2 4 4 4 4 12
"""
DIVERSITY_MANY_CHILDREN = """
0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0
2 0.15 1 0 0 0 0 0
3 0.44 3.8 7 0 0 0 0
7 1.75 99 7 7 0 0 0
14 3.5 0.7 99 7 15 0 0
16 4 0.8 99 99 7 99 0
25 4.5 0.75 99 99 7 99 99
99 4.5 0.75 99 99 99 99 99
"""
DIVERSITY_CAP = """
0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0
550 0 999999 999999 999999 999999 999999 999999
110 0 999999 999999 999999 999999 999999 999999
300 150 999999 999999 999999 999999 999999 999999
330 130 0 999999 999999 999999 999999 999999
700 180 0 999999 999999 999999 999999 999999
750 190 0 999999 999999 999999 999999 999999
2600 160 0 999999 999999 999999 999999 999999
"""


def parse_table(text, to_binary32):
    rows = []
    for line in text.strip().splitlines():
        cells = []
        for word in line.split():
            value = Fraction(word)  # accepts "2/7" and "0.28" exactly
            cells.append(round_to_bits(value, 24) if to_binary32 else int(value))
        rows.append(cells)
    assert len(rows) == 10 and all(len(r) == 8 for r in rows)
    return rows


WPO = parse_table(WIN_PRIOR_ONE_CHILD, True)
WPM = parse_table(WIN_PRIOR_MANY_CHILDREN, True)
DVO = parse_table(DIVERSITY_ONE_CHILD, True)
DVM = parse_table(DIVERSITY_MANY_CHILDREN, True)
CAP = parse_table(DIVERSITY_CAP, False)


def binary32_bits(value):
    """Bit pattern of a normal binary32 value given as an exact rational."""
    import struct

    as_float = float(value)  # exact: value has a 24-bit significand
    assert Fraction(as_float) == value
    return struct.unpack("<I", struct.pack("<f", as_float))[0]


def table_checksum(table):
    """FNV-1a over the cells' 32-bit patterns, row by row, little-endian."""
    h = 0x811C9DC5
    for row in table:
        for cell in row:
            bits = binary32_bits(cell) if isinstance(cell, Fraction) else cell & 0xFFFFFFFF
            for shift in (0, 8, 16, 24):
                h ^= (bits >> shift) & 0xFF
                h = (h * 0x01000193) & 0xFFFFFFFF
    return h


# ---------------------------------------------------------------- model


@dataclass
class Context:
    count: int
    child_count: int
    win_count: int
    children: list  # [(symbol, count)] in list order, head first


@dataclass
class State:
    contexts: list  # ActiveContexts[0 .. n-1], root first
    escape_count: int
    byte_index: int
    note: str = ""


@dataclass
class Table:
    freq: list
    sum: int
    mps: int
    mps_freq: int
    escape_floor: Fraction
    mixed_count: int
    weights: list = field(default_factory=list)
    halfway: list = field(default_factory=list)  # (symbol, y) where y was N + 1/2


def context_weight(v, x, j, n):
    """(h, q, contextWeight) of the context of order j among n; count >= 2."""
    c1 = x.count - 1
    d, r, row, col = x.child_count, x.win_count, min(n, 9), min(j, 7)
    recip = v.op(Fraction(1, c1))
    k = (WPO if d == 1 else WPM)[row][col]
    h = Fraction(1)
    if n >= 3:
        cap = CAP[row][col]
        o = (DVO if d == 1 else DVM)[row][col]
        m = c1 if c1 < cap else cap
        h0 = v.op(m - d)
        if v.diversity_o_recip_first:
            h0 = v.op(h0 * v.op(o * recip))
        else:
            h0 = v.op(v.op(h0 * o) * recip)
        h0 = v.op(h0 + 1)
        if not h0 >= 0:
            h0 = Fraction(0)
        h = v.op(h0 / v.op(o + 1))
    numerator = v.op(k + r)
    denominator = v.op(c1 + k)
    if v.trust_through_reciprocal:
        q = v.op(numerator * v.op(Fraction(1) / denominator))
    else:
        q = v.op(numerator / denominator)
    if v.weight_recip_first:
        weight = v.op(v.op(recip * h) * q)
    else:
        weight = v.op(recip * v.op(h * q))
    if not v.keep_weight:
        weight = v.store(weight)
    return h, q, weight


def estimate(v, state):
    """The frequency table of one byte, in variant v."""
    contexts = state.contexts
    n = len(contexts)
    floor_product = v.op(state.escape_count * Fraction(1, 1024))
    escape_floor = v.store(v.op(floor_product / (state.byte_index + 1)))
    mass = [escape_floor] * 256
    mixed = 0
    weights = []
    root_count = contexts[0].count if n else 1
    if root_count - 1 > 0:
        mixed = n
        for j, x in enumerate(contexts):
            c1 = x.count - 1
            if c1 <= 0:
                # A wrapped count: the context adds no mass but keeps its
                # place in the row and in mixedCount.
                weights.append(None)
                continue
            h, q, weight = context_weight(v, x, j, n)
            weights.append((h, q, weight))
            for symbol, cc in x.children:
                term = v.op(cc * weight)
                if v.store_term:
                    term = v.store(term)
                mass[symbol] = v.store(v.op(term + mass[symbol]))
    total = Fraction(0)
    for s in (range(255, -1, -1) if v.total_descending else range(256)):
        total = v.op(total + mass[s])
        if v.store_total:
            total = v.store(total)
    scale = v.op(Fraction(1 << 22) / total) if total > 0 else Fraction(0)
    if v.store_scale:
        scale = v.store(scale)
    freq, halfway = [], []
    total_freq, best, mps = 0, 0, 0
    y_of = {}
    for s in range(256):
        y = y_of.get(mass[s])
        if y is None:
            product = v.op(scale * mass[s])
            if v.store_product:
                product = v.store(product)
            y = y_of[mass[s]] = v.op(product + 1)
        if is_halfway(y):
            halfway.append((s, y))
        f = round_to_integer(y)
        freq.append(f)
        total_freq += f
        if f > best:
            best, mps = f, s
    return Table(freq, total_freq, mps, best, escape_floor, mixed, weights, halfway)


def credit(v, contexts, byte, escape_floor):
    """Index of the credited context, or None for an escape."""
    best_estimate = escape_floor
    best_order = None
    for m in range(len(contexts) - 1, -1, -1):
        x = contexts[m]
        c1 = x.count - 1
        f = Fraction(0) if c1 <= 0 else v.store(v.op(Fraction(1, c1)))
        for symbol, cc in x.children:
            if symbol == byte:
                estimate_ = v.op(cc * f)
                if estimate_ > best_estimate:
                    best_estimate = v.store(estimate_)
                    best_order = m
                break
    return best_order


# ---------------------------------------------------------------- tree

COUNT_MODULUS = 1 << 24


class Node:
    """A context: its count, its children (head first) or, while lazy, the
    position of the byte that followed its first occurrence."""

    def __init__(self, symbol, lazy):
        self.symbol = symbol
        self.count = 1
        self.child_count = 0
        self.win_count = 0
        self.children = []
        self.lazy = lazy


def grow_tree(data, max_order):
    """ActiveContexts after feeding `data` and preparing the next byte, with a
    budget that never runs out (the growth rule throughout)."""
    root = Node(0, None)
    active = [root]
    order_count = 1

    def prepare():
        nonlocal order_count
        for x in active[:order_count]:
            if x.lazy is not None:
                q = x.lazy
                x.children = [Node(data[q], q + 1)]
                x.child_count += 1
                x.lazy = None
        order_count = min(order_count, max_order)

    for pos, b in enumerate(data):
        prepare()
        n = order_count
        order_count = n + 1
        for k in range(n - 1, -1, -1):
            parent = active[k]
            child = next((c for c in parent.children if c.symbol == b), None)
            if child is None:
                child = Node(b, pos + 1)
                parent.child_count += 1
            else:
                child.count = (child.count + 1) % COUNT_MODULUS
                parent.children.remove(child)
            parent.children.insert(0, child)
            if len(active) <= k + 1:
                active.append(child)
            else:
                active[k + 1] = child
            if child.count < 2 or child.count >= 1 << 23:
                order_count = k + 1
        active[0] = root
        root.count = (root.count + 1) % COUNT_MODULUS
    prepare()
    return active[:order_count]


@dataclass
class DataState:
    """A state grown from data, then edited: ("win", order, value),
    ("rootCount", value), ("count", order, value), ("childCount", order,
    symbol, value) and ("addChild", order, symbol, count), which puts a new
    child at the head of the list."""
    pieces: list  # [(text, repeat)]
    max_order: int
    edits: list
    escape_count: int
    byte_index: int

    def data(self):
        return b"".join(text.encode("latin-1") * repeat for text, repeat in self.pieces)

    def contexts(self):
        active = grow_tree(self.data(), self.max_order)
        for edit in self.edits:
            kind = edit[0]
            if kind == "win":
                active[edit[1]].win_count = edit[2]
            elif kind == "rootCount":
                active[0].count = edit[1]
            elif kind == "count":
                active[edit[1]].count = edit[2]
            elif kind == "childCount":
                next(c for c in active[edit[1]].children if c.symbol == edit[2]).count = edit[3]
            elif kind == "addChild":
                x = active[edit[1]]
                assert all(c.symbol != edit[2] for c in x.children)
                child = Node(edit[2], 0)
                child.count = edit[3]
                x.children.insert(0, child)
                x.child_count += 1
            else:
                raise ValueError(kind)
        return [Context(x.count, x.child_count, x.win_count,
                        [(c.symbol, c.count) for c in x.children]) for x in active]

    def state(self):
        return State(self.contexts(), self.escape_count, self.byte_index)


# ---------------------------------------------------------------- self-check

THREE_CONTEXTS = State(
    [
        Context(100, 4, 20, [(65, 50), (66, 30), (67, 15), (68, 4)]),
        Context(31, 2, 5, [(65, 25), (66, 5)]),
        Context(6, 1, 2, [(65, 5)]),
    ],
    escape_count=7,
    byte_index=99,
)


def check(condition, what):
    if not condition:
        sys.exit("self-check failed: " + what)


def near(value, decimal, digits):
    return abs(float(value) - decimal) <= 0.5 * 10.0 ** (-digits)


def self_check_tree():
    def active_after(data, max_order):
        return grow_tree(data, max_order)

    xyzxy = active_after(b"xyzx", 256)
    check(len(xyzxy) == 2 and xyzxy[0].count == 5, "xyzxy contexts")
    check([(c.symbol, c.count) for c in xyzxy[0].children] == [(120, 2), (122, 1), (121, 1)], "xyzxy root")
    check([(c.symbol, c.count) for c in xyzxy[1].children] == [(121, 1)], "xyzxy order 1")
    for i in range(0, 40):
        check(len(active_after(b"a" * i, 256)) == (1 if i == 0 else i), "repeated a at %d" % i)
        check(len(active_after(b"a" * i, 3)) == min(max(i, 1), 3), "maxOrder 3 at %d" % i)
        check(len(active_after(b"a" * i, 0)) == 0, "maxOrder 0")


def self_check():
    self_check_tree()
    listed_bits = {
        "0.15": 0x3E19999A, "0.2": 0x3E4CCCCD, "0.28": 0x3E8F5C29, "0.3": 0x3E99999A,
        "0.4": 0x3ECCCCCD, "0.44": 0x3EE147AE, "0.45": 0x3EE66666, "0.7": 0x3F333333,
        "0.8": 0x3F4CCCCD, "3.8": 0x40733333, "2/7": 0x3E924925,
    }
    for text, bits in listed_bits.items():
        check(binary32_bits(round_to_bits(Fraction(text), 24)) == bits, "binary32 of " + text)
    check(WPO[9][4] == 999, "prior 999")

    for v in VARIANTS:
        first = estimate(v, State([Context(1, 0, 0, [])], 1, 0))
        check(first.escape_floor == Fraction(1, 1024), "first byte floor")
        check(first.freq == [16385] * 256 and first.sum == 4194560, "first byte table")
        check(first.mps == 0 and first.mps_freq == 16385 and first.mixed_count == 0, "first mps")

        no_context = estimate(v, State([], 37, 1000))
        check(no_context.freq == [16385] * 256 and no_context.mixed_count == 0, "order 0")

        for b in range(256):
            second = estimate(v, State([Context(2, 1, 0, [(b, 1)])], 2, 1))
            others = [f for s, f in enumerate(second.freq) if s != b]
            check(second.freq[b] == 1966081 and others == [8739] * 255, "second byte %d" % b)
            check(second.sum == 4194526 and second.mps == b, "second byte sum %d" % b)
        _, q, _ = second.weights[0]
        check(near(q, 0.2187500007, 10), "second byte trust factor")

        three = estimate(v, THREE_CONTEXTS)
        check(three.escape_floor == v.store(Fraction(7, 102400)), "three-context floor")
        expected = {65: 3365617, 66: 501435, 67: 179471, 68: 48150}
        for s in range(256):
            check(three.freq[s] == expected.get(s, 396), "three-context freq %d" % s)
        check(three.sum == 4194465 and three.mps == 65 and three.mps_freq == 3365617, "three sum")
        worked = [(0.973064, 0.21, 0.00206408), (0.860870, 0.172185, 0.00494097),
                  (0.828571, 0.428571, 0.0710204)]
        for (h, q, w), (dh, dq, dw) in zip(three.weights, worked):
            check(near(h, dh, 6) and near(q, dq, 6), "three-context factors")
            check(abs(float(w) / dw - 1) < 1e-5, "three-context weight")

        floor = three.escape_floor
        contexts = THREE_CONTEXTS.contexts
        for byte, order in ((65, 2), (66, 0), (67, 0), (68, 0), (69, None)):
            check(credit(v, contexts, byte, floor) == order, "credit of %d" % byte)
        root = Context(100, 2, 0, [(1, 60), (2, 39)])
        equal = [root, Context(5, 2, 0, [(9, 2), (1, 2)]), Context(3, 1, 0, [(9, 1)])]
        check(credit(v, equal, 9, floor) == 2, "equal estimates")
        differ = [root, Context(11, 2, 0, [(9, 5), (1, 5)]), Context(3, 1, 0, [(9, 1)])]
        check(credit(v, differ, 9, floor) == (1 if v is EXTENDED else 2), "variants differ")
        reverse = [root, Context(3, 1, 0, [(9, 1)]), Context(11, 2, 0, [(9, 5), (1, 5)])]
        check(credit(v, reverse, 9, floor) == 2, "reversed case")


# ---------------------------------------------------------------- searches


def best_approximations(target, max_denominator):
    """Convergents and semiconvergents p/q of target with q <= max_denominator."""
    a = Fraction(target)
    h0, h1, k0, k1 = 0, 1, 1, 0
    out = []
    while True:
        ai = a.numerator // a.denominator
        for t in range(max(1, ai // 2), ai + 1):  # semiconvergents, then the convergent
            h, k = t * h1 + h0, t * k1 + k0
            if k > max_denominator:
                return out
            out.append(Fraction(h, k))
        h0, h1, k0, k1 = h1, ai * h1 + h0, k1, ai * k1 + k0
        frac = a - ai
        if frac == 0:
            return out
        a = 1 / frac


def floor_candidates(state, symbol, targets=6):
    """States whose y for `symbol` lies within 2^-24 of some N + 1/2.

    The context weights do not depend on the floor mass F, so y is a known
    function of F, monotonic on 0 < F <= 2^-10; for a few half-integers in
    its range the F that gives each is solved for exactly and approximated
    by escapeCount x 2^-10 / (i + 1) with i + 1 below 2^31 and
    escapeCount <= i + 1. So close to a tie, the last bits that each variant
    rounds differently decide the integer. Yields (escapeCount, i).
    """
    contexts = state.contexts()
    probe = estimate(DOUBLE, State(contexts, 1, 1 << 20))
    weights = [w[2] if w else Fraction(0) for w in probe.weights]
    total_weight = sum(w * cc for w, x in zip(weights, contexts) for _, cc in x.children)
    own = sum(w * cc for w, x in zip(weights, contexts) for s, cc in x.children if s == symbol)

    def y_at(f):
        return (1 << 22) * (f + own) / (256 * f + total_weight) + 1

    low, high = sorted((y_at(Fraction(1, 1 << 40)), y_at(Fraction(1, 1024))))
    first, last = int(low) + 1, int(high) - 1
    if last <= first:
        return
    step = max(1, (last - first) // targets)
    halves = [Fraction(2 * N + 1, 2) for N in range(first, last, step)][:targets]
    for half in halves:
        # 2^22 (F + own) / (256 F + W) = half - 1
        target = half - 1
        f_needed = (target * total_weight - (1 << 22) * own) / ((1 << 22) - 256 * target)
        if not 0 < f_needed <= Fraction(1, 1024):
            continue
        for ratio in best_approximations(1024 * f_needed, (1 << 31) - 1):
            e, q = ratio.numerator, ratio.denominator
            if not (1 <= e <= q and q >= 2):
                continue
            f = Fraction(e, 1024 * q)
            y = (1 << 22) * (f + own) / (256 * f + total_weight) + 1
            if abs(y - half) <= Fraction(1, 1 << 24):
                yield e, q - 1


# Small trees grown from text, 1 to 3 contexts, with some credits given.
SEARCH_FAMILIES = [
    DataState([("aaaaaaabbb", 1)], 1, [("win", 0, 3)], 1, 1),
    DataState([("the cat sat on the mat. the hat. th", 1)], 2, [("win", 0, 9), ("win", 1, 2)], 1, 1),
    DataState([("abracadabra abracadabra abra", 1)], 3,
              [("win", 0, 10), ("win", 1, 4), ("win", 2, 1)], 1, 1),
]


SLIPS = [
    # (case name, variant, slipped copy, what the slip is)
    ("PinsExtendedTrustQuotient", EXTENDED,
     EXTENDED.slipped("trust via reciprocal", trust_through_reciprocal_slip=True),
     "the extended trust factor taken through a reciprocal"),
    ("PinsDoubleTrustReciprocal", DOUBLE,
     DOUBLE.slipped("trust as one quotient", trust_through_reciprocal_slip=False),
     "the double trust factor taken as one quotient"),
    ("PinsExtendedWeightOrder", EXTENDED, EXTENDED.slipped("(recip h) q", weight_recip_first=True),
     "the extended weight formed as (recip x h) x q"),
    ("PinsDoubleWeightOrder", DOUBLE, DOUBLE.slipped("(recip h) q", weight_recip_first=True),
     "the double weight formed as (recip x h) x q"),
    ("PinsExtendedDiversityOrder", EXTENDED,
     EXTENDED.slipped("o recip first", diversity_o_recip_first=True),
     "the extended diversity term formed as (m - d) x (o x recip)"),
    ("PinsDoubleDiversityOrder", DOUBLE, DOUBLE.slipped("o recip first", diversity_o_recip_first=True),
     "the double diversity term formed as (m - d) x (o x recip)"),
    ("PinsExtendedStoredWeight", EXTENDED, EXTENDED.slipped("weight kept", keep_weight=True),
     "the extended contextWeight kept unstored"),
    ("PinsExtendedUnstoredTerm", EXTENDED, EXTENDED.slipped("term stored", store_term=True),
     "the extended cc x weight stored before its sum"),
    ("PinsExtendedUnstoredTotal", EXTENDED, EXTENDED.slipped("total stored", store_total=True),
     "the extended massTotal stored after each addition"),
    ("PinsExtendedUnstoredScale", EXTENDED, EXTENDED.slipped("scale stored", store_scale=True),
     "the extended scale stored"),
    ("PinsExtendedUnstoredProduct", EXTENDED, EXTENDED.slipped("product stored", store_product=True),
     "the extended scale x mass stored before + 1"),
    ("PinsExtendedTotalOrder", EXTENDED, EXTENDED.slipped("descending total", total_descending=True),
     "the extended massTotal summed from value 255 down"),
    ("PinsDoubleTotalOrder", DOUBLE, DOUBLE.slipped("descending total", total_descending=True),
     "the double massTotal summed from value 255 down"),
]


SLIP_TEXTS = [
    ([("aaaaaaabbb", 1)], 1),
    ([("the cat sat on the mat. the hat. th", 1)], 2),
    ([("abracadabra abracadabra abra", 1)], 3),
    ([("she sells sea shells by the sea shore; she sells sea sh", 1)], 4),
]
WEIGHT_SLIPS = ("Trust", "WeightOrder", "DiversityOrder", "StoredWeight")


def slip_families(model, slip, weight_slip):
    """Trees grown from text with some credits given. A slip in the weights
    shows only where it changes some context's stored weight, which does not
    depend on F: for those, win counts (and, from order 3 on, counts) are
    varied until it does."""
    for pieces, max_order in SLIP_TEXTS:
        base = DataState(pieces, max_order, [("win", j, j + 1) for j in range(max_order)], 1, 1)
        if not weight_slip:
            yield base
            continue
        contexts = base.contexts()
        n = len(contexts)
        for j, x in enumerate(contexts):
            if x.count < 2:
                continue
            # From order 3 on, a context's term is small beside the lower
            # orders' in every value it shares with them: give it a value of
            # its own ('Q') so that its weight decides that value's mass.
            variations = [("win", r) for r in range(0, 20000)]
            if j >= 3:
                variations = [("count", c) for c in range(3, 20000)]
            found = 0
            original = (x.count, x.win_count, x.child_count)
            for kind, value in variations:
                x.count, x.win_count, x.child_count = original
                if kind == "win":
                    x.win_count = value
                else:
                    x.count = value
                    x.child_count += 1
                if context_weight(model, x, j, n)[2] != context_weight(slip, x, j, n)[2]:
                    if kind == "win":
                        edits = [e for e in base.edits if e[1] != j] + [("win", j, value)]
                    else:
                        edits = base.edits + [("count", j, value), ("addChild", j, 81, max(1, value // 2))]
                    yield DataState(pieces, max_order, edits, 1, 1)
                    found += 1
                    if found == 12:
                        break
            x.count, x.win_count, x.child_count = original


def find_slip_cases():
    """For each slip, the first near-tie state whose table it changes."""
    found = []
    for name, model, slip, what in SLIPS:
        weight_slip = any(word in name for word in WEIGHT_SLIPS)
        case = None
        for family in slip_families(model, slip, weight_slip):
            contexts = family.contexts()
            # Values held by few contexts first: one context's slip shows there.
            holders = {}
            for x in contexts:
                for symbol, _ in x.children:
                    holders[symbol] = holders.get(symbol, 0) + 1
            symbols = sorted(holders, key=lambda symbol: (holders[symbol], symbol)) + [0]
            for symbol in symbols:
                for e, i in floor_candidates(family, symbol):
                    candidate = DataState(family.pieces, family.max_order, family.edits, e, i)
                    good, bad = estimate(model, candidate.state()), estimate(slip, candidate.state())
                    if good.freq != bad.freq:
                        case = (name, what, model, candidate, good, bad)
                        break
                if case:
                    break
            if case:
                break
        check(case is not None, "no state tells apart " + what)
        print("found:", name, file=sys.stderr)
        found.append(case)
    return found


def find_differing_states():
    """For each family, the first near-tie state where the variants' tables differ."""
    found = []
    for family in SEARCH_FAMILIES:
        contexts = family.contexts()
        symbols = [0] + sorted({s for x in contexts for s, _ in x.children})
        case = None
        for symbol in symbols:
            for e, i in floor_candidates(family, symbol):
                candidate = DataState(family.pieces, family.max_order, family.edits, e, i)
                ext, dbl = estimate(EXTENDED, candidate.state()), estimate(DOUBLE, candidate.state())
                if ext.freq[symbol] != dbl.freq[symbol]:
                    case = (candidate, ext, dbl, symbol)
                    break
            if case:
                break
        check(case is not None, "no differing state in a family")
        found.append(case)
    return found


def exact_tie_states():
    """Root-only states in which every operation is exact and every y is N + 1/2.

    With count - 1 = 2^15 and winCount = 2^15 the trust factor is 1 and the
    weight 2^-15; children counts adding up to 2^15 - e, i + 1 = 2^13 and an
    odd escapeCount e make the floor e x 2^-23, the mass total exactly 1 and
    scale 2^22. Then y = e/2 + 1 for a value no context holds and
    e/2 + 128 cc + 1 for a child of count cc: all exactly halfway.
    e = 1 rounds every y up to the even integer, e = 3 every y down. The
    children come from data; root's count and winCount are then set.
    """
    states = []
    for e in (1, 3):
        pieces = [("e", (1 << 15) - e - 20000), (" ", 12000), ("t", 8000)]
        edits = [("rootCount", (1 << 15) + 1), ("win", 0, 1 << 15)]
        states.append(DataState(pieces, 1, edits, e, (1 << 13) - 1))
    return states


def data_cases():
    """Trees grown from data, for the estimator the programs run."""
    cases = []
    for name, state in zip(("HalfwayRoundsUpToEven", "HalfwayRoundsDownToEven"), exact_tie_states()):
        ext, dbl = estimate(EXTENDED, state.state()), estimate(DOUBLE, state.state())
        check(ext.freq == dbl.freq, "exact ties agree")
        for table in (ext, dbl):
            check(len(table.halfway) == 256, "every y halfway")
        cases.append((name, "every y is exactly N + 1/2 (escapeCount %d)" % state.escape_count,
                      state, ext, dbl))
    for state, ext, dbl, symbol in find_differing_states():
        n = len(state.contexts())
        cases.append(("VariantsDifferWith%dContexts" % n, "value %d: extended %d, double %d" % (
            symbol, ext.freq[symbol], dbl.freq[symbol]), state, ext, dbl))
    for name, what, model, state, good, bad in find_slip_cases():
        other = DOUBLE if model is EXTENDED else EXTENDED
        tables = (good, estimate(other, state.state()))
        if model is DOUBLE:
            tables = tables[::-1]
        changed = [s for s in range(256) if good.freq[s] != bad.freq[s]]
        cases.append((name, "%s would give value %d freq %d, not %d" % (
            what, changed[0], bad.freq[changed[0]], good.freq[changed[0]]), state) + tables)
    phrase = DataState([("to be or not to be, that is the question. ", 3), ("to be or no", 1)], 12,
                       [("win", 0, 40), ("win", 1, 6), ("win", 5, 1)], 40, 137)
    contexts = phrase.contexts()
    check(len(contexts) >= 9 and contexts[4].child_count == 1 and contexts[4].win_count == 0,
          "order 4 with one child, never credited")
    cases.append(("PriorOf999WithTwelveContexts", "order 4 (one child, never credited) has prior 999",
                  phrase, estimate(EXTENDED, phrase.state()), estimate(DOUBLE, phrase.state())))
    for count in (0, 1):
        wrapped = DataState([("abcabcabcabcabcabcab", 1)], 5, [("count", 3, count), ("win", 0, 4)], 9, 19)
        check(len(wrapped.contexts()) == 5, "five contexts")
        cases.append(("Order3CountWrappedTo%d" % count,
                      "order 3's count wrapped to %d: no mass from it, row 5 stays" % count,
                      wrapped, estimate(EXTENDED, wrapped.state()), estimate(DOUBLE, wrapped.state())))
    return cases


# ---------------------------------------------------------------- output


def cpp_state(state):
    parts = []
    for x in state.contexts:
        kids = ", ".join("{%d, %d}" % c for c in x.children)
        parts.append("{%d, %d, %d, {%s}}" % (x.count, x.child_count, x.win_count, kids))
    return "{{%s}, %d, %du}" % (", ".join(parts), state.escape_count, state.byte_index)


def cpp_table(contexts, table):
    listed = sorted({s for x in contexts for s, _ in x.children})
    rest_values = {table.freq[s] for s in range(256) if s not in listed}
    assert len(rest_values) <= 1
    rest = rest_values.pop() if rest_values else 0
    kids = ", ".join("{%d, %d}" % (s, table.freq[s]) for s in listed)
    return "{%d, {%s}, %d, %d, %d}" % (rest, kids, table.sum, table.mps, table.mps_freq)


def cpp_string(text):
    out = []
    for ch in text:
        if ch in "\\\"":
            out.append("\\" + ch)
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        else:
            out.append("\\x%02x" % ord(ch))
    return '"' + "".join(out) + '"'


def cpp_edit(edit):
    kind = edit[0]
    if kind == "win":
        return "winCount(%d, %d)" % edit[1:]
    if kind == "rootCount":
        return "rootCount(%d)" % edit[1]
    if kind == "count":
        return "count(%d, %d)" % edit[1:]
    if kind == "childCount":
        return "childCount(%d, %d, %d)" % edit[1:]
    return "addChild(%d, %d, %d)" % edit[1:]


def cpp_data_state(state):
    pieces = ", ".join("{%s, %d}" % (cpp_string(t), r) for t, r in state.pieces)
    edits = ", ".join(cpp_edit(e) for e in state.edits)
    return "{{%s}, %d, {%s}, %d, %du}" % (pieces, state.max_order, edits, state.escape_count,
                                           state.byte_index)


def reference_cases():
    """States built node by node, for the plain reference evaluation."""
    cases = []
    base = THREE_CONTEXTS.contexts
    for order, count in ((1, 0), (1, 1), (2, 1), (2, 0)):
        contexts = [Context(x.count, x.child_count, x.win_count, list(x.children)) for x in base]
        contexts[order].count = count
        cases.append(("WrappedCountOrder%dAt%d" % (order, count),
                      "order %d's count wrapped to %d: it adds no mass, row 3 stays" % (order, count),
                      State(contexts, 7, 99)))
    # An order-2 context with one child and count 2 next to tree-like contexts:
    # with 3 to 5 contexts its diversity factor is 1 / (o + 1).
    for n in (3, 4, 5):
        contexts = [Context(50, 3, 10, [(101, 25), (116, 15), (32, 9)]),
                    Context(20, 2, 4, [(101, 12), (116, 7)]),
                    Context(2, 1, 0, [(120, 1)])]
        for j in range(3, n):
            contexts.append(Context(4, 1, 1, [(101, 3)]))
        cases.append(("DiversityOfOneChildAtCount2With%dContexts" % n,
                      "%d contexts: order 2's diversity factor is 1/(o+1)" % n,
                      State(contexts, 5, 200)))
    # Nine contexts: the order-4 context with one child has prior 999.
    contexts = [Context(500, 5, 50, [(101, 200), (116, 150), (32, 100), (97, 40), (110, 9)])]
    contexts += [Context(60, 2, 10, [(101, 40), (32, 19)]),
                 Context(30, 2, 6, [(32, 20), (101, 9)]),
                 Context(12, 2, 2, [(32, 8), (116, 3)]),
                 Context(3, 1, 0, [(120, 2)]),
                 Context(3, 1, 1, [(32, 2)]),
                 Context(3, 1, 1, [(32, 2)]),
                 Context(3, 1, 0, [(32, 2)]),
                 Context(3, 1, 0, [(32, 2)])]
    cases.append(("PriorOf999AtRow9Column4",
                  "9 contexts: order 4 (one child, never credited) has prior 999",
                  State(contexts, 40, 499)))
    return cases


def main():
    self_check()
    print("// Generated by `python3 scripts/exact_model.py` (exact rational arithmetic);")
    print("// regenerate rather than edit, through the checksums, then run")
    print("// scripts/check_format.sh --fix. A table is {rest, {{value, freq}...}, sum,")
    print("// mps, mpsFreq}, `rest` being the freq of every value not listed; each")
    print("// case gives the extended table, then the double one.")
    print("//")
    print("// Node-built states {contexts {count, childCount, winCount, {{value,")
    print("// count}...}}, escapeCount, byteIndex}:")
    print("const ReferenceCase kReferenceCases[] = {")
    for name, note, state in reference_cases():
        ext, dbl = estimate(EXTENDED, state), estimate(DOUBLE, state)
        if name.startswith("Diversity"):
            o = DVO[len(state.contexts)][2]
            for v, table in ((EXTENDED, ext), (DOUBLE, dbl)):
                check(table.weights[2][0] == v.op(Fraction(1) / (o + 1)), "h = 1/(o+1)")
        print("    // %s" % note)
        print("    {\"%s\",\n     %s,\n     %s,\n     %s}," % (
            name, cpp_state(state), cpp_table(state.contexts, ext), cpp_table(state.contexts, dbl)))
    print("};")
    print("// Trees grown from data {{{text, repeat}...}, maxOrder, {edits}, escapeCount,")
    print("// byteIndex}:")
    print("const DataCase kDataCases[] = {")
    for name, note, state, ext, dbl in data_cases():
        contexts = state.contexts()
        print("    // %s" % note)
        print("    {\"%s\",\n     %s,\n     %s,\n     %s}," % (
            name, cpp_data_state(state), cpp_table(contexts, ext), cpp_table(contexts, dbl)))
    print("};")
    print("// FNV-1a over each cell's 32-bit pattern, row by row.")
    for name, table in (("WinPriorOneChild", WPO), ("WinPriorManyChildren", WPM),
                        ("DiversityOneChild", DVO), ("DiversityManyChildren", DVM),
                        ("DiversityCap", CAP)):
        print("constexpr std::uint32_t k%sChecksum = 0x%08X;" % (name, table_checksum(table)))


if __name__ == "__main__":
    main()
