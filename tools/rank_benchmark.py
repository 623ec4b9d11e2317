#!/usr/bin/python3
"""Measures how often quorva-cli's --rank puts the true formula first.

Each compound of a list of real metabolite formulas (bench/data/metabolite-formulas.tsv,
columns `formula` and `monoisotopic_mass` of the neutral molecule: 1 200 with only C, H, N,
O, P, S and 300 with Cl or Br, 100-900 Da, from HMDB 4.0 as Debian's openms-common ships it;
for evaluation only) is simulated as an ion,
[M+H]+ and [M-H]-, with none of the program's code or element table:

  * fine structure: every isotope configuration of the ion (per element a multinomial
    expansion, then the elements convolved), pruned below 1e-8 of the strongest line;
    masses and abundances from Debian's python3-periodictable (the NIST table);
  * profile: each line a Gaussian of FWHM m/R, summed on a grid of FWHM/20 per
    nominal-mass cluster; a centroid at each local maximum (apex by a parabola through the
    three grid points around it, intensity = area of the profile between the minima on
    either side);
  * measurement: the m/z of every centroid of one pattern moves by the same error, as on an
    instrument (calibration drift, space charge): a calibration offset (each of --offset,
    0, +3, -5 and +8 ppm) plus a shared Gaussian error (sd 1.5 ppm, --shared-error-ppm);
    each centroid adds its own small Gaussian error (sd 0.5 ppm, --peak-error-ppm). Each
    intensity is multiplied by (1 + e), e ~ N(0, sigma), for every sigma of --noise (3, 8
    and 15 %), and peaks under 1 % of the highest are dropped. The random numbers come
    from a fixed seed and the compound, so a case is the same whatever --limit or --jobs;
    the offsets and noise levels share their draws (only the offset and sigma differ).

Then quorva-cli lists the candidates within --tolerance-ppm plus the offset's size of the
measured monoisotopic centroid (Charge=+1 or -1, RDB=-0.5, C 1-80, H 0-150, N 0-10, O 0-30, P 0-4, S 0-4,
Cl 0-6, Br 0-4, every other slot 0) and ranks them against the measured pattern
(--format json --explain --pattern FILE --rank). A case counts as top-1 when the first row
is the true ion formula (compared by element counts), top-3 when it is among the first
three rows, and "missing" when the true ion is not among the candidates at all.

Usage (Debian's Python, which has python3-numpy and python3-periodictable):

    /usr/bin/python3 tools/rank_benchmark.py --cli build/cli/quorva-cli
    /usr/bin/python3 tools/rank_benchmark.py --cli /path/to/quorva-cli --every 10 --jobs 2 \\
        --json /tmp/rank.json --cli-arg=--mass-accuracy --cli-arg=2

The table goes to stdout: per compound set (CHNOPS, Cl/Br), ion, calibration offset and noise
level the number of cases, top-1 %, top-3 %, how often the truth was missing from the candidates and the
median number of candidates; --json OUT writes the same figures and every case. Compare two
binaries by running the tool once with each (--cli) and the same options.

With Debian's libcdk-java (apt-get install libcdk-java) and a JDK, --cdk ranks the same
candidates with CDK's IsotopePatternGenerator and IsotopePatternSimilarity
(tools/CdkRankCandidates.java, compiled into a temporary folder) and shows its top-1 and
top-3 beside quorva-cli's.
"""

import argparse
import concurrent.futures
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

try:
    import numpy as np
    import periodictable
except ImportError as error:  # pragma: no cover - depends on the machine
    sys.exit(f"rank_benchmark: {error}; run it with /usr/bin/python3 after "
             "'apt-get install python3-numpy python3-periodictable'")

ELECTRON_MASS = 0.000548579909  # u
SIGMA_PER_FWHM = 1.0 / (2.0 * math.sqrt(2.0 * math.log(2.0)))
PRUNE_RELATIVE = 1e-8
GRID_STEPS_PER_FWHM = 20
PROFILE_HALF_WIDTH_FWHM = 4.0
DROP_BELOW_RELATIVE = 0.01

ION_TYPES = {
    # name: (change of H count, charge)
    "[M+H]+": (1, 1),
    "[M-H]-": (-1, -1),
}
ION_CODES = {"[M+H]+": 1, "[M-H]-": 2}
SETS = ("CHNOPS", "Cl/Br")

# Slot names of quorva-cli's range keys, in its slot order.
SLOT_KEYS = ("C", "C13", "H", "D", "N", "N15", "O", "F", "Na", "Si", "P", "S", "Cl", "Br")
DEFAULT_RANGES = {"C": (1, 80), "H": (0, 150), "N": (0, 10), "O": (0, 30), "P": (0, 4),
                  "S": (0, 4), "Cl": (0, 6), "Br": (0, 4)}
# The symbols the program writes for the isotope slots, and the element each stands for.
SLOT_SYMBOLS = {"C13": "[13]C", "D": "D", "N15": "[15]N"}

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_DATA = os.path.join(REPO_ROOT, "bench", "data", "metabolite-formulas.tsv")
CDK_SOURCE = os.path.join(REPO_ROOT, "tools", "CdkRankCandidates.java")
CDK_JAR_DIR = "/usr/share/java"
CDK_JARS = ("cdk-interfaces", "cdk-core", "cdk-data", "cdk-silent", "cdk-formula", "cdk-standard",
            "cdk-valencycheck", "cdk-atomtype", "cdk-dict", "vecmath", "guava", "beam-core",
            "beam-func")

# ---------------------------------------------------------------------------------------
# Formulas

_FORMULA_TOKEN = re.compile(r"(\[\d+\][A-Z][a-z]*|[A-Z][a-z]*)(\d*)")


def parse_formula(text):
    """Element counts of a formula such as "C7H10NO2" or "C6[13]C2H5Cl" (zeros dropped).

    Raises ValueError for text that is not a sequence of symbols and counts.
    """
    counts = {}
    position = 0
    for match in _FORMULA_TOKEN.finditer(text):
        if match.start() != position:
            break
        symbol, digits = match.group(1), match.group(2)
        counts[symbol] = counts.get(symbol, 0) + (int(digits) if digits else 1)
        position = match.end()
    if position != len(text) or not text:
        raise ValueError(f"not a formula: {text!r}")
    return {symbol: n for symbol, n in counts.items() if n != 0}


def hill_formula(counts):
    """Hill order text (C, H, then the rest alphabetically)."""
    order = sorted(counts, key=lambda s: (s != "C", s != "H", s))
    if "C" not in counts:
        order = sorted(counts)
    return "".join(s + (str(counts[s]) if counts[s] != 1 else "") for s in order if counts[s])


def ion_counts(neutral, ion):
    """Element counts of the ion, or None when the neutral cannot form it (no H to lose)."""
    delta_h, _ = ION_TYPES[ion]
    counts = dict(neutral)
    h = counts.get("H", 0) + delta_h
    if h < 0:
        return None
    counts["H"] = h
    return {s: n for s, n in counts.items() if n != 0}


def compound_set(counts):
    return "Cl/Br" if ("Cl" in counts or "Br" in counts) else "CHNOPS"


# ---------------------------------------------------------------------------------------
# Isotope data and fine structure

_ISOTOPE_CACHE = {}


def isotopes_of(symbol):
    """[(mass, abundance fraction), ...] of the element's stable isotopes, most abundant first."""
    if symbol not in _ISOTOPE_CACHE:
        element = periodictable.elements.symbol(symbol)
        found = [(element[a].mass, element[a].abundance / 100.0)
                 for a in element.isotopes if element[a].abundance > 0]
        if not found:
            raise ValueError(f"no stable isotope of {symbol}")
        total = sum(p for _, p in found)
        found = sorted(((m, p / total) for m, p in found), key=lambda mp: -mp[1])
        _ISOTOPE_CACHE[symbol] = found
    return _ISOTOPE_CACHE[symbol]


def monoisotopic_mass(counts):
    """Neutral monoisotopic mass: the lightest isotope of each element."""
    return sum(n * min(m for m, _ in isotopes_of(s)) for s, n in counts.items())


def _log_binomial_pmf(n, k, log_p, log_q):
    return (math.lgamma(n + 1) - math.lgamma(k + 1) - math.lgamma(n - k + 1)
            + k * log_p + (n - k) * log_q)


def element_lines(isotopes, n, prune=PRUNE_RELATIVE):
    """Mass and probability of every isotope configuration of n atoms of one element.

    The multinomial is walked as a chain of binomials (how many atoms take the first
    isotope, then how many of the rest take the second, ...). The product so far bounds
    every configuration below it, so a branch under prune x (a lower bound of the largest
    probability) is cut. Lines under prune x the largest are dropped at the end.
    """
    if n == 0:
        return np.zeros(1), np.ones(1)
    masses = [m for m, _ in isotopes]
    probs = [p for _, p in isotopes]
    k = len(isotopes)
    # A lower bound of the most probable configuration: the greedy chain of binomial modes.
    log_floor = 0.0
    remaining, tail = n, 1.0
    for i in range(k - 1):
        q = probs[i] / tail if tail > 0 else 1.0
        q = min(max(q, 0.0), 1.0)
        mode = min(remaining, int(math.floor((remaining + 1) * q)))
        log_floor += _log_binomial_pmf(remaining, mode, _safe_log(q), _safe_log(1.0 - q))
        remaining -= mode
        tail -= probs[i]
    cut = log_floor + math.log(prune)

    out_mass, out_logp = [], []

    def walk(i, remaining, mass, logp, tail):
        if i == k - 1:
            out_mass.append(mass + remaining * masses[i])
            out_logp.append(logp)
            return
        q = min(max(probs[i] / tail, 0.0), 1.0) if tail > 0 else 1.0
        log_q, log_r = _safe_log(q), _safe_log(1.0 - q)
        for c in range(remaining, -1, -1):
            lp = logp + _log_binomial_pmf(remaining, c, log_q, log_r)
            if lp < cut:
                continue
            walk(i + 1, remaining - c, mass + c * masses[i], lp, tail - probs[i])

    walk(0, n, 0.0, 0.0, 1.0)
    mass = np.array(out_mass)
    prob = np.exp(np.array(out_logp))
    keep = prob >= prune * prob.max()
    return mass[keep], prob[keep]


def _safe_log(x):
    return math.log(x) if x > 0 else -math.inf


def fine_structure(counts, prune=PRUNE_RELATIVE):
    """(masses, probabilities) of the neutral-atom fine structure, pruned below prune x max."""
    mass, prob = np.zeros(1), np.ones(1)
    for symbol in sorted(counts):
        n = counts[symbol]
        if n <= 0:
            continue
        em, ep = element_lines(isotopes_of(symbol), n, prune)
        mass = (mass[:, None] + em[None, :]).ravel()
        prob = (prob[:, None] * ep[None, :]).ravel()
        keep = prob >= prune * prob.max()
        mass, prob = mass[keep], prob[keep]
    order = np.argsort(mass)
    return mass[order], prob[order]


def ion_lines(counts, charge):
    """Fine structure of an ion of these element counts on the m/z scale."""
    mass, prob = fine_structure(counts)
    mz = (mass - charge * ELECTRON_MASS) / abs(charge)
    return mz, prob


# ---------------------------------------------------------------------------------------
# Profile and centroids


def centroids(mz, prob, resolution):
    """Centroids of the profile of the lines: [(m/z, area, cluster)], by m/z.

    Lines are grouped by nominal distance from the lightest (cluster 0 holds the
    monoisotopic line); each cluster's profile is summed on its own grid.
    """
    if len(mz) == 0:
        return []
    cluster_of = np.rint(mz - mz[0]).astype(int)
    found = []
    for cluster in np.unique(cluster_of):
        in_cluster = cluster_of == cluster
        cm, cp = mz[in_cluster], prob[in_cluster]
        fwhm = cm.min() / resolution
        step = fwhm / GRID_STEPS_PER_FWHM
        lo = cm.min() - PROFILE_HALF_WIDTH_FWHM * fwhm
        hi = cm.max() + PROFILE_HALF_WIDTH_FWHM * fwhm
        x = lo + step * np.arange(int(math.ceil((hi - lo) / step)) + 1)
        sigma = (cm / resolution) * SIGMA_PER_FWHM
        y = np.zeros_like(x)
        for start in range(0, len(cm), 2048):  # bounds the memory of the line x grid table
            m, p, s = cm[start:start + 2048], cp[start:start + 2048], sigma[start:start + 2048]
            z = (x[None, :] - m[:, None]) / s[:, None]
            y += (p[:, None] / (s[:, None] * math.sqrt(2 * math.pi)) * np.exp(-0.5 * z * z)).sum(0)
        for apex_mz, area in profile_peaks(x, y, step):
            found.append((apex_mz, area, int(cluster)))
    found.sort()
    return found


def profile_peaks(x, y, step):
    """[(apex m/z, area)] of each local maximum of a profile sampled on an even grid.

    The apex is the vertex of the parabola through the maximum and its two neighbours; the
    area is the profile's sum x step between the minima on either side (a minimum sample
    between two peaks goes to the left one).
    """
    n = len(y)
    maxima = [i for i in range(1, n - 1) if y[i] > 0 and y[i] > y[i - 1] and y[i] >= y[i + 1]]
    peaks = []
    for j, i in enumerate(maxima):
        left = 0 if j == 0 else maxima[j - 1] + int(np.argmin(y[maxima[j - 1]:i + 1]))
        right = n - 1 if j == len(maxima) - 1 else i + int(np.argmin(y[i:maxima[j + 1] + 1]))
        start = left + 1 if j > 0 else left
        area = float(y[start:right + 1].sum() * step)
        y0, y1, y2 = y[i - 1], y[i], y[i + 1]
        denom = y0 - 2 * y1 + y2
        offset = 0.5 * (y0 - y2) / denom if denom != 0 else 0.0
        peaks.append((float(x[i] + offset * step), area))
    return peaks


# ---------------------------------------------------------------------------------------
# Measurement


def case_rng(seed, set_name, index, ion):
    return np.random.default_rng([seed, SETS.index(set_name), index, ION_CODES[ion]])


def measure(peaks, rng, shared_error_ppm, peak_error_ppm, offsets, noise_levels):
    """Measured patterns, one per calibration offset and noise level:
    {(offset ppm, sigma): [(m/z, relative intensity %, cluster)]}.

    Every centroid's m/z moves by offset + the shared error (one draw, sd
    shared_error_ppm) + its own error (sd peak_error_ppm), all in ppm. The standard normal
    draws are shared by the offsets and noise levels; peaks under 1 % of the highest are
    dropped after the noise.
    """
    count = len(peaks)
    shared_z = rng.standard_normal()
    peak_z = rng.standard_normal(count)
    noise_z = rng.standard_normal(count)
    out = {}
    for offset in offsets:
        for sigma in noise_levels:
            rows = []
            for (mz, area, cluster), zp, zn in zip(peaks, peak_z, noise_z):
                error_ppm = offset + shared_error_ppm * shared_z + peak_error_ppm * zp
                rows.append((mz * (1.0 + error_ppm * 1e-6), max(area * (1.0 + sigma * zn), 0.0),
                             cluster))
            top = max(i for _, i, _ in rows)
            kept = [(m, 100.0 * i / top, c) for m, i, c in rows if i >= DROP_BELOW_RELATIVE * top]
            kept.sort()
            out[(offset, sigma)] = kept
    return out


def monoisotopic_peak(pattern):
    """The lightest kept peak of the monoisotopic cluster, or None."""
    for mz, intensity, cluster in pattern:
        if cluster == 0:
            return mz, intensity
    return None


# ---------------------------------------------------------------------------------------
# Cases


def read_compounds(path):
    """[(formula text, counts, neutral mass)] of a TSV file with `formula` and `monoisotopic_mass`."""
    compounds = []
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\r\n").split("\t")
        try:
            fi, mi = header.index("formula"), header.index("monoisotopic_mass")
        except ValueError:
            raise SystemExit(f"{path}: needs the columns formula and monoisotopic_mass")
        for number, line in enumerate(f, start=2):
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            try:
                counts = parse_formula(fields[fi])
                mass = float(fields[mi])
            except (ValueError, IndexError) as error:
                raise SystemExit(f"{path}:{number}: {error}")
            compounds.append((fields[fi], counts, mass))
    return compounds


def build_cases(compounds, args):
    """Simulated cases: one per compound, ion, offset and noise level (of the first --limit per
    set)."""
    per_set = {name: [] for name in SETS}
    for compound in compounds:
        per_set[compound_set(compound[1])].append(compound)
    cases, skipped = [], []
    for set_name in SETS:
        # The index is the compound's place in its set, so a case draws the same random
        # numbers in a full run and in one cut down by --every or --limit.
        chosen = list(enumerate(per_set[set_name]))[::args.every]
        if args.limit is not None:
            chosen = chosen[:args.limit]
        for index, (text, counts, listed_mass) in chosen:
            computed = monoisotopic_mass(counts)
            if abs(computed - listed_mass) > 2e-3:
                print(f"warning: {text}: listed mass {listed_mass} but {computed:.6f} computed",
                      file=sys.stderr)
            for ion in args.ions:
                ion_formula = ion_counts(counts, ion)
                if ion_formula is None:
                    skipped.append({"set": set_name, "formula": text, "ion": ion,
                                    "reason": "no H to lose"})
                    continue
                charge = ION_TYPES[ion][1]
                mz, prob = ion_lines(ion_formula, charge)
                peaks = centroids(mz, prob, args.resolution)
                rng = case_rng(args.seed, set_name, index, ion)
                measured = measure(peaks, rng, args.shared_error_ppm, args.peak_error_ppm,
                                   args.offset, args.noise)
                for (offset, sigma), pattern in measured.items():
                    mono = monoisotopic_peak(pattern)
                    if mono is None:
                        skipped.append({"set": set_name, "formula": text, "ion": ion,
                                        "offset": offset, "noise": sigma,
                                        "reason": "monoisotopic peak dropped"})
                        continue
                    cases.append({
                        "set": set_name, "index": index, "formula": text, "ion": ion,
                        "offset": offset, "noise": sigma, "charge": charge,
                        "tolerance_ppm": args.tolerance_ppm + abs(offset),
                        "truth": hill_formula(ion_formula),
                        "truth_counts": ion_formula, "exact_mz": float(mz[0]),
                        "mz": mono[0], "pattern": [(m, i) for m, i, _ in pattern],
                    })
    return cases, skipped


# ---------------------------------------------------------------------------------------
# quorva-cli


def range_arguments(ranges):
    args = []
    for key in SLOT_KEYS:
        lo, hi = ranges.get(key, (0, 0))
        args += [f"{key}_min={lo}", f"{key}_max={hi}"]
    return args


def tolerance_mmu(mz, tolerance_ppm):
    return mz * tolerance_ppm * 1e-6 * 1000.0


def case_tolerance(case, args):
    """The search tolerance of a case in ppm: --tolerance-ppm plus the offset's size."""
    return case.get("tolerance_ppm", args.tolerance_ppm)


def cli_command(case, args, pattern_path):
    return ([args.cli, f"Mass={case['mz']:.6f}", f"Charge={case['charge']}",
             f"Tolerance={tolerance_mmu(case['mz'], case_tolerance(case, args)):.6f}",
             f"RDB={args.rdb:g}"]
            + range_arguments(args.ranges)
            + ["--format", "json", "--explain", "--resolution", f"{args.resolution:g}",
               "--pattern", pattern_path, "--rank"]
            + list(args.cli_arg))


def write_pattern(path, pattern):
    with open(path, "w", encoding="ascii") as f:
        for mz, intensity in pattern:
            f.write(f"{mz:.6f}\t{intensity:.4f}\n")


def run_case(case, args, workdir, number):
    """Runs quorva-cli on one case; returns the candidate formulas in rank order."""
    pattern_path = os.path.join(workdir, f"pattern-{number}.txt")
    write_pattern(pattern_path, case["pattern"])
    command = cli_command(case, args, pattern_path)
    done = subprocess.run(command, capture_output=True, text=True, timeout=args.timeout,
                          cwd=args.cli_cwd)
    os.unlink(pattern_path)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}\nexit status {done.returncode}: {done.stderr.strip()}")
    return candidate_rows(done.stdout)


def candidate_rows(json_text):
    """[(formula, score)] of quorva-cli's JSON rows in their order ("No matches" gives [])."""
    rows = json.loads(json_text)["rows"]
    out = []
    for row in rows:
        facts = row[4] if len(row) > 4 else None
        if facts is None and row[0] == "No matches":
            continue
        out.append((row[0], facts.get("score") if isinstance(facts, dict) else None))
    return out


def truth_rank(formulas, truth_counts):
    """1-based position of the formula with the truth's element counts, or None."""
    for position, formula in enumerate(formulas, start=1):
        try:
            if parse_formula(formula) == truth_counts:
                return position
        except ValueError:
            continue
    return None


def missing_reason(case, args):
    """Why the true ion cannot be a candidate: outside a range, under the RDB minimum,
    or beyond the tolerance; None when it should have been listed."""
    counts = case["truth_counts"]
    for symbol, n in counts.items():
        lo, hi = args.ranges.get(symbol, (0, 0))
        if not lo <= n <= hi:
            return f"{symbol}{n} outside {symbol} {lo}-{hi}"
    rdb = 1.0 + 0.5 * sum(n * RDB_FACTOR.get(s, 0) for s, n in counts.items())
    if rdb < args.rdb:
        return f"RDB {rdb:g} under {args.rdb:g}"
    ppm = (case["mz"] - case["exact_mz"]) / case["exact_mz"] * 1e6
    tolerance = case_tolerance(case, args)
    if abs(ppm) > tolerance:
        return f"mass error {ppm:+.2f} ppm beyond {tolerance:g} ppm"
    return None


def missing_kind(reason):
    if "outside" in reason:
        return "outside an element range"
    if reason.startswith("RDB"):
        return "RDB under the minimum"
    if reason.startswith("mass error"):
        return "mass error beyond the tolerance"
    return reason


# valence - 2 of the elements: RDB = 1 + sum(n x (valence - 2)) / 2
RDB_FACTOR = {"C": 2, "H": -1, "N": 1, "O": 0, "P": 1, "S": 0, "Cl": -1, "Br": -1, "F": -1,
              "Na": -1, "Si": 2}


# ---------------------------------------------------------------------------------------
# CDK


def cdk_classpath():
    jars = []
    for name in CDK_JARS:
        path = os.path.join(CDK_JAR_DIR, name + ".jar")
        if os.path.exists(path):
            jars.append(path)
    if not any(j.endswith("cdk-formula.jar") for j in jars):
        return None
    return jars


def run_cdk(cases, rankings, args, workdir):
    """CDK's ranking of the candidates quorva-cli listed: {case number: [formulas]}, or a reason."""
    jars = cdk_classpath()
    if jars is None:
        return None, "libcdk-java is not installed (apt-get install libcdk-java)"
    if shutil.which("javac") is None or shutil.which("java") is None:
        return None, "no JDK (apt-get install default-jdk-headless)"
    classes = os.path.join(workdir, "cdk-classes")
    os.makedirs(classes, exist_ok=True)
    compiled = subprocess.run(["javac", "-nowarn", "-cp", ":".join(jars), "-d", classes, CDK_SOURCE],
                              capture_output=True, text=True)
    if compiled.returncode != 0:
        return None, "javac failed: " + compiled.stderr.strip()
    # One request file and one JVM per job. The cases of one compound and ion (its noise
    # levels, with the same candidates) go to the same file, one after another, so CDK
    # makes their candidates' patterns once.
    shares, compounds = [], {}
    for case in cases:
        key = (case["set"], case["index"], case["ion"])
        shares.append(compounds.setdefault(key, len(compounds) % args.jobs))
    requests = [os.path.join(workdir, f"cdk-cases-{j}.tsv") for j in range(args.jobs)]
    files = [open(path, "w", encoding="ascii") for path in requests]
    try:
        for number, case in enumerate(cases):
            formulas = [formula for formula, _ in rankings[number]]
            if not formulas:
                continue
            tolerance_da = case["mz"] * case_tolerance(case, args) * 1e-6
            pattern = ";".join(f"{m:.6f},{i:.4f}" for m, i in case["pattern"])
            files[shares[number]].write(
                f"{number}\t{case['charge']}\t{tolerance_da:.9f}\t"
                f"{case['mz'] / args.resolution:.9f}\t{pattern}\t{' '.join(formulas)}\n")
    finally:
        for f in files:
            f.close()
    processes = [subprocess.Popen(["java", "-cp", ":".join([classes] + jars), "CdkRankCandidates", path],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                 for path in requests]
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(processes)) as pool:
        outputs = list(pool.map(lambda process: process.communicate(), processes))
    ranked = {}
    for process, (stdout, stderr) in zip(processes, outputs):
        if process.returncode != 0:
            return None, "CDK run failed: " + stderr.strip()[-2000:]
        for line in stdout.splitlines():
            number, _, formulas = line.partition("\t")
            ranked[int(number)] = formulas.split() if formulas else []
    return ranked, None


# ---------------------------------------------------------------------------------------
# Summary


def summarise(cases, outcomes, cdk=None):
    groups = []
    offsets = sorted({c.get("offset", 0.0) for c in cases}, key=lambda o: (abs(o), o))
    keys = [(set_name, ion, offset, sigma) for set_name in SETS for ion in ION_TYPES
            for offset in offsets for sigma in sorted({c["noise"] for c in cases})]
    for set_name, ion, offset, sigma in keys:
        members = [k for k, c in enumerate(cases)
                   if c["set"] == set_name and c["ion"] == ion and c["noise"] == sigma
                   and c.get("offset", 0.0) == offset]
        if not members:
            continue
        ranks = [outcomes[k]["rank"] for k in members]
        n = len(members)
        group = {
            "set": set_name, "ion": ion, "offset": offset, "noise": sigma, "n": n,
            "top1_pct": 100.0 * sum(r == 1 for r in ranks) / n,
            "top3_pct": 100.0 * sum(r is not None and r <= 3 for r in ranks) / n,
            "missing": sum(r is None for r in ranks),
            "missing_pct": 100.0 * sum(r is None for r in ranks) / n,
            "median_candidates": statistics.median(outcomes[k]["candidates"] for k in members),
            "failed": sum("error" in outcomes[k] for k in members),
        }
        if cdk is not None:
            cdk_ranks = [outcomes[k].get("cdk_rank") for k in members]
            group["cdk_top1_pct"] = 100.0 * sum(r == 1 for r in cdk_ranks) / n
            group["cdk_top3_pct"] = 100.0 * sum(r is not None and r <= 3 for r in cdk_ranks) / n
        groups.append(group)
    return groups


def format_table(groups, with_cdk):
    header = ["set", "ion", "offset", "noise", "n", "top-1 %", "top-3 %", "missing", "missing %",
              "median cand."]
    if with_cdk:
        header += ["CDK top-1 %", "CDK top-3 %"]
    lines = [header]
    for g in groups:
        row = [g["set"], g["ion"], f"{g.get('offset', 0.0):+g} ppm", f"{100 * g['noise']:g} %",
               str(g["n"]), f"{g['top1_pct']:.1f}", f"{g['top3_pct']:.1f}", str(g["missing"]), f"{g['missing_pct']:.1f}",
               f"{g['median_candidates']:g}"]
        if with_cdk:
            row += [f"{g['cdk_top1_pct']:.1f}", f"{g['cdk_top3_pct']:.1f}"]
        lines.append(row)
    widths = [max(len(r[i]) for r in lines) for i in range(len(header))]
    text = []
    for r in lines:
        text.append("  ".join(c.ljust(w) if i < 2 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))))
    return "\n".join(text)


# ---------------------------------------------------------------------------------------
# Command line


def range_option(text):
    """--range SYMBOL=MIN-MAX, e.g. Cl=0-8."""
    match = re.fullmatch(r"([A-Za-z0-9]+)=(\d+)-(\d+)", text)
    if not match or match.group(1) not in SLOT_KEYS:
        raise argparse.ArgumentTypeError(f"expected SLOT=MIN-MAX with SLOT one of {', '.join(SLOT_KEYS)}")
    return match.group(1), (int(match.group(2)), int(match.group(3)))


def parse_args(argv):
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog=__doc__.split("\n", 1)[1], formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", default=os.path.join(REPO_ROOT, "build", "cli", "quorva-cli"),
                        help="quorva-cli to rank with (default: build/cli/quorva-cli)")
    parser.add_argument("--cli-arg", action="append", default=[], metavar="ARG",
                        help="extra argument for quorva-cli, repeatable (--cli-arg=--mass-accuracy)")
    parser.add_argument("--data", default=DEFAULT_DATA, help="formula list (TSV)")
    parser.add_argument("--limit", type=int,
                        help="only the first N compounds of each set (the list is sorted by "
                             "mass: the lightest, unless --every spreads them)")
    parser.add_argument("--every", type=int, default=1, metavar="K",
                        help="only every K-th compound of each set, for a quick run over the "
                             "whole mass range (1)")
    parser.add_argument("--jobs", type=int, default=2, help="quorva-cli processes at once (2)")
    parser.add_argument("--json", metavar="OUT", help="write the figures and every case as JSON")
    parser.add_argument("--seed", type=int, default=20261217, help="random seed")
    parser.add_argument("--resolution", type=float, default=60000.0,
                        help="resolving power m/FWHM of the simulated profile (60000); passed "
                             "to quorva-cli as --resolution")
    parser.add_argument("--shared-error-ppm", type=float, default=1.5,
                        help="sd of the m/z error all centroids of a pattern share, ppm (1.5)")
    parser.add_argument("--peak-error-ppm", type=float, default=0.5,
                        help="sd of each centroid's own m/z error, ppm (0.5)")
    parser.add_argument("--offset", type=float, nargs="+", default=[0.0, 3.0, -5.0, 8.0],
                        help="calibration offsets of every m/z, ppm, one run each (0 3 -5 8)")
    parser.add_argument("--noise", type=float, nargs="+", default=[0.03, 0.08, 0.15],
                        help="sd of the relative intensity noise, one run each (0.03 0.08 0.15)")
    parser.add_argument("--ion", dest="ions", choices=tuple(ION_TYPES), action="append",
                        help="simulate only this ion type, repeatable (default: every one)")
    parser.add_argument("--tolerance-ppm", type=float, default=5.0,
                        help="search tolerance in ppm of the measured m/z, to which a case "
                             "adds its offset's size (5)")
    parser.add_argument("--rdb", type=float, default=-0.5,
                        help="minimum RDB of the ion formula, quorva-cli's RDB= (-0.5)")
    parser.add_argument("--range", type=range_option, action="append", default=[],
                        metavar="SLOT=MIN-MAX",
                        help="element range, e.g. --range Cl=0-12; defaults " +
                             " ".join(f"{k}={lo}-{hi}" for k, (lo, hi) in DEFAULT_RANGES.items()) +
                             ", every other slot 0-0")
    parser.add_argument("--cdk", choices=("auto", "yes", "no"), default="no",
                        help="rank the same candidates with CDK too: when installed (auto), "
                             "always (yes: fail without it) or never (no, the default; the "
                             "full list takes CDK about as long again as quorva-cli)")
    parser.add_argument("--timeout", type=float, default=600.0, help="seconds per quorva-cli run")
    args = parser.parse_args(argv)
    args.ions = args.ions or list(ION_TYPES)
    args.ranges = dict(DEFAULT_RANGES)
    args.ranges.update(dict(args.range))
    if args.jobs < 1:
        parser.error("--jobs must be at least 1")
    if args.every < 1:
        parser.error("--every must be at least 1")
    if args.limit is not None and args.limit < 0:
        parser.error("--limit must not be negative")
    if args.resolution <= 0:
        parser.error("--resolution must be positive")
    args.cli = os.path.abspath(args.cli)
    # quorva-cli reads the working directory's elements.txt first: run it in a folder
    # without one, so it takes the table beside the binary.
    args.cli_cwd = None
    return args


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    if not os.access(args.cli, os.X_OK):
        sys.exit(f"rank_benchmark: {args.cli} is not an executable quorva-cli (--cli PATH)")
    started = time.monotonic()
    compounds = read_compounds(args.data)
    cases, skipped = build_cases(compounds, args)
    simulated = time.monotonic()
    print(f"{len(cases)} cases simulated in {simulated - started:.1f} s; ranking with {args.cli}",
          file=sys.stderr)

    with tempfile.TemporaryDirectory(prefix="rank-bench-") as workdir:
        args.cli_cwd = workdir
        rankings = [None] * len(cases)
        failures = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = {pool.submit(run_case, case, args, workdir, k): k for k, case in enumerate(cases)}
            done_count = 0
            for future in concurrent.futures.as_completed(futures):
                k = futures[future]
                try:
                    rankings[k] = future.result()
                except (RuntimeError, OSError, ValueError, KeyError, IndexError, TypeError,
                        subprocess.TimeoutExpired) as error:
                    # One failing run is reported with its command; the others still count.
                    rankings[k] = []
                    failures[k] = str(error)
                done_count += 1
                if done_count % 500 == 0:
                    print(f"  {done_count}/{len(cases)} ranked", file=sys.stderr)
        ranked = time.monotonic()

        cdk, cdk_note = None, None
        if args.cdk != "no":
            cdk, cdk_note = run_cdk(cases, rankings, args, workdir)
            if cdk is None and args.cdk == "yes":
                sys.exit(f"rank_benchmark: CDK: {cdk_note}")
    finished = time.monotonic()

    outcomes = []
    for k, case in enumerate(cases):
        formulas = [f for f, _ in rankings[k]]
        outcome = {"rank": truth_rank(formulas, case["truth_counts"]), "candidates": len(formulas),
                   "winner": formulas[0] if formulas else None,
                   "winner_score": rankings[k][0][1] if formulas else None}
        if k in failures:
            outcome["error"] = failures[k]
        elif outcome["rank"] is None:
            outcome["missing_reason"] = missing_reason(case, args) or "not listed"
        if cdk is not None:
            outcome["cdk_rank"] = truth_rank(cdk.get(k, []), case["truth_counts"])
        outcomes.append(outcome)
    groups = summarise(cases, outcomes, cdk)

    print(format_table(groups, cdk is not None))
    missing = [(c, o) for c, o in zip(cases, outcomes) if "missing_reason" in o]
    if missing:
        reasons = {}
        for _, o in missing:
            kind = missing_kind(o["missing_reason"])
            reasons[kind] = reasons.get(kind, 0) + 1
        print("\ntruth missing from the candidates: " +
              ", ".join(f"{n} {kind}" for kind, n in sorted(reasons.items(), key=lambda kv: -kv[1])))
    if skipped:
        print(f"not simulated: {len(skipped)} (" + ", ".join(
            sorted({f"{s['formula']} {s['ion']}: {s['reason']}" for s in skipped})) + ")")
    if cdk_note:
        print(f"CDK not run: {cdk_note}")
    if failures:
        print(f"\nquorva-cli failed on {len(failures)} cases (counted as missing); the first:\n"
              + failures[min(failures)], file=sys.stderr)
    print(f"\n{len(cases)} cases; simulation {simulated - started:.1f} s, quorva-cli "
          f"{ranked - simulated:.1f} s with {args.jobs} jobs"
          + (f", CDK {finished - ranked:.1f} s" if cdk is not None else ""))

    if args.json:
        document = {
            "cli": args.cli, "cli_args": args.cli_arg, "data": os.path.abspath(args.data),
            "settings": {"seed": args.seed, "resolution": args.resolution,
                         "shared_error_ppm": args.shared_error_ppm,
                         "peak_error_ppm": args.peak_error_ppm, "offsets": args.offset,
                         "ions": args.ions, "noise": args.noise,
                         "tolerance_ppm": args.tolerance_ppm, "rdb": args.rdb,
                         "ranges": args.ranges, "limit": args.limit,
                         "every": args.every},
            "groups": groups,
            "cases": [{k: v for k, v in {**case, **outcome}.items() if k != "truth_counts"}
                      for case, outcome in zip(cases, outcomes)],
            "skipped": skipped,
            "cdk": None if cdk is None else "CDK IsotopePatternGenerator + IsotopePatternSimilarity",
            "cdk_note": cdk_note,
            "seconds": {"simulation": simulated - started, "quorva_cli": ranked - simulated,
                        "cdk": finished - ranked},
        }
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(document, f, indent=1)
            f.write("\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
