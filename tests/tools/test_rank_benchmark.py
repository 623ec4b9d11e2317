"""Tests of tools/rank_benchmark.py: the simulated measurement and the accounting of ranks.

Run with Debian's Python (numpy, periodictable): /usr/bin/python3 -m pytest tests/tools.
The end-to-end test runs quorva-cli when QUORVA_CLI names it, and is skipped otherwise.
"""

import json
import math
import os
import subprocess
import sys

import numpy as np
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import rank_benchmark as rb  # noqa: E402


def plain_convolution(counts):
    """{rounded mass: probability}: one atom at a time, no pruning (the slow, obvious way).

    Lines are told apart by how many atoms of each isotope they hold; the mass is summed at
    the end, so no rounding builds up along the way.
    """
    isotopes = [(symbol, m, q) for symbol in counts for m, q in rb.isotopes_of(symbol)]
    lines = {(0,) * len(isotopes): 1.0}
    for symbol, n in counts.items():
        for _ in range(n):
            merged = {}
            for config, p in lines.items():
                for k, (s, _, q) in enumerate(isotopes):
                    if s != symbol:
                        continue
                    key = config[:k] + (config[k] + 1,) + config[k + 1:]
                    merged[key] = merged.get(key, 0.0) + p * q
            lines = merged
    out = {}
    for config, p in lines.items():
        key = round(sum(c * m for c, (_, m, _) in zip(config, isotopes)), 6)
        out[key] = out.get(key, 0.0) + p
    return out


def lines_by_mass(mass, prob):
    out = {}
    for m, p in zip(mass, prob):
        key = round(float(m), 6)
        out[key] = out.get(key, 0.0) + float(p)
    return out


@pytest.mark.parametrize("formula", ["C6H13O6", "C2H3Cl2O2", "C3H7NO2S2", "CH2Br2", "C9H12N3O7P"])
def test_fine_structure_matches_plain_convolution(formula):
    counts = rb.parse_formula(formula)
    expected = plain_convolution(counts)
    mass, prob = rb.fine_structure(counts)
    got = lines_by_mass(mass, prob)
    top = max(expected.values())
    for key, p in expected.items():
        if p >= 1e-7 * top:  # kept lines: every one present with its probability
            assert got.get(key) == pytest.approx(p, rel=1e-9), key
    for key, p in got.items():
        assert key in expected and p == pytest.approx(expected[key], rel=1e-9)
    assert sum(got.values()) == pytest.approx(1.0, abs=1e-6)


def test_pruning_keeps_every_line_above_the_threshold_for_a_large_formula():
    # Too many atoms for the plain way; the lines dropped may not add up to more than the
    # threshold times their number, and the strongest line is the binomial mode.
    counts = {"C": 60, "H": 110, "O": 26, "S": 4, "Cl": 6}
    mass, prob = rb.fine_structure(counts)
    assert prob.min() >= rb.PRUNE_RELATIVE * prob.max()
    assert 1.0 - prob.sum() < 1e-5
    c13 = rb.isotopes_of("C")[1][1]
    mode = max(range(61), key=lambda k: math.comb(60, k) * c13 ** k * (1 - c13) ** (60 - k))
    assert mode == 0
    assert np.all(np.diff(mass) >= 0)


def test_element_lines_of_a_four_isotope_element_sum_to_one():
    mass, prob = rb.element_lines(rb.isotopes_of("S"), 5, prune=1e-30)
    assert len(mass) == math.comb(5 + 3, 3)  # every configuration when nothing is pruned
    assert prob.sum() == pytest.approx(1.0, abs=1e-12)


def ratio_of_clusters(formula, ion, numerator, denominator):
    counts = rb.ion_counts(rb.parse_formula(formula), ion)
    mz, prob = rb.ion_lines(counts, rb.ION_TYPES[ion][1])
    peaks = rb.centroids(mz, prob, 60000)
    area = {}
    for _, a, cluster in peaks:
        area[cluster] = area.get(cluster, 0.0) + a
    return area[numerator] / area[denominator], peaks


def test_isotope_ratios_match_the_textbook_values():
    # M+1/M of an ion = sum over atoms of n x abundance(heavy) / abundance(light).
    ratio, _ = ratio_of_clusters("C6H12O6", "[M+H]+", 1, 0)
    expected = 6 * 1.07 / 98.93 + 13 * 0.0115 / 99.9885 + 6 * 0.038 / 99.757
    assert ratio == pytest.approx(expected, rel=1e-4)
    assert ratio == pytest.approx(0.0687, abs=5e-4)
    # Two chlorines: the 37Cl peak of M+2 is 2 x 24.22 / 75.78 of M (about 64 %),
    # resolved at 60 000 from the 18O and 13C2 lines of the same cluster.
    _, peaks = ratio_of_clusters("C6H10Cl2O2", "[M+H]+", 2, 0)
    mono = peaks[0][1]
    cl37 = max(a for _, a, cluster in peaks if cluster == 2)
    assert cl37 / mono == pytest.approx(2 * 24.22 / 75.78, rel=2e-3)


def gaussian(x, centre, fwhm, area):
    s = fwhm * rb.SIGMA_PER_FWHM
    return area / (s * math.sqrt(2 * math.pi)) * np.exp(-0.5 * ((x - centre) / s) ** 2)


@pytest.mark.parametrize("separation_fwhm, expected_peaks", [(3.0, 2), (0.3, 1)])
def test_profile_peaks_split_or_join_two_lines(separation_fwhm, expected_peaks):
    fwhm = 0.005
    step = fwhm / 20
    x = 300.0 - 0.05 + step * np.arange(int(0.1 / step) + 1)
    a, b = 300.0, 300.0 + separation_fwhm * fwhm
    y = gaussian(x, a, fwhm, 0.7) + gaussian(x, b, fwhm, 0.3)
    peaks = rb.profile_peaks(x, y, step)
    assert len(peaks) == expected_peaks
    assert sum(area for _, area in peaks) == pytest.approx(1.0, rel=1e-6)
    if expected_peaks == 2:
        assert peaks[0][0] == pytest.approx(a, abs=1e-6 * a)
        assert peaks[1][0] == pytest.approx(b, abs=1e-6 * b)
        assert peaks[0][1] == pytest.approx(0.7, rel=1e-3)
    else:  # one peak between the two, nearer the stronger
        assert a < peaks[0][0] < (a + b) / 2


def test_centroid_of_a_single_line_is_the_line():
    mz = np.array([181.070665])
    peaks = rb.centroids(mz, np.array([1.0]), 60000)
    assert len(peaks) == 1
    assert peaks[0][0] == pytest.approx(mz[0], abs=1e-4 * 1e-6 * mz[0])  # 0.0001 ppm
    assert peaks[0][1] == pytest.approx(1.0, rel=1e-9)


def test_measurement_is_deterministic_and_shares_draws_between_noise_levels():
    peaks = [(200.0, 1.0, 0), (201.0, 0.2, 1), (202.0, 0.005, 2), (202.5, 0.02, 2)]
    measure = lambda k: rb.measure(peaks, rb.case_rng(7, "CHNOPS", k, "[M+H]+"), 1.5, 0.5,  # noqa: E731
                                   [0.0, 8.0], [0.03, 0.08])
    first, again, other = measure(3), measure(3), measure(4)
    assert first == again
    assert first != other
    low, high = first[(0.0, 0.03)], first[(0.0, 0.08)]
    # an offset moves every m/z by the same ppm and leaves the intensities
    for (m, i, c), (m8, i8, c8) in zip(low, first[(8.0, 0.03)]):
        assert (m8 / m - 1.0) * 1e6 == pytest.approx(8.0, abs=1e-3) and (i, c) == (i8, c8)
    # the 0.5 % peak is dropped; the others keep their clusters
    assert [c for _, _, c in low] == [0, 1, 2]
    # the same m/z errors; intensity deviations in the ratio of the sigmas
    assert [m for m, _, _ in low] == [m for m, _, _ in high]
    for (m, _, _), (m0, _, _) in zip(low, [peaks[0], peaks[1], peaks[3]]):
        assert abs(m - m0) / m0 < 1e-5
    assert max(i for _, i, _ in low) == pytest.approx(100.0)


def test_mass_errors_have_the_requested_spread():
    # A peak's error: the offset plus the shared and its own error (sd sqrt(1.5^2 + 0.5^2));
    # two peaks of one pattern differ by their own errors only (sd sqrt(2) x 0.5).
    peaks = [(500.0, 1.0, 0), (501.0, 0.5, 1)]
    first, apart = [], []
    for k in range(4000):
        (m0, _, _), (m1, _, _) = rb.measure(peaks, rb.case_rng(1, "Cl/Br", k, "[M-H]-"), 1.5, 0.5,
                                            [3.0], [0.03])[(3.0, 0.03)]
        first.append((m0 - 500.0) / 500.0 * 1e6)
        apart.append((m1 - 501.0) / 501.0 * 1e6 - first[-1])
    assert np.mean(first) == pytest.approx(3.0, abs=0.1)
    assert np.std(first) == pytest.approx(math.hypot(1.5, 0.5), rel=0.05)
    assert abs(np.mean(apart)) < 0.05
    assert np.std(apart) == pytest.approx(math.sqrt(2) * 0.5, rel=0.05)


@pytest.mark.parametrize("text, counts", [
    ("C7H10NO2", {"C": 7, "H": 10, "N": 1, "O": 2}),
    ("C2H10N8Cl", {"C": 2, "H": 10, "N": 8, "Cl": 1}),
    ("C6[13]C2H5Br", {"C": 6, "[13]C": 2, "H": 5, "Br": 1}),
    ("CH0O", {"C": 1, "O": 1}),
])
def test_parse_formula(text, counts):
    assert rb.parse_formula(text) == counts


@pytest.mark.parametrize("text", ["", "c6H12", "C6 H12", "No matches", "C6H12+"])
def test_parse_formula_refuses_other_text(text):
    with pytest.raises(ValueError):
        rb.parse_formula(text)


def test_ion_formulas():
    neutral = rb.parse_formula("C6H12O6")
    assert rb.ion_counts(neutral, "[M+H]+") == {"C": 6, "H": 13, "O": 6}
    assert rb.ion_counts(neutral, "[M-H]-") == {"C": 6, "H": 11, "O": 6}
    assert rb.ion_counts(rb.parse_formula("CCl4"), "[M-H]-") is None
    assert rb.ion_counts(rb.parse_formula("CCl4"), "[M+H]+") == {"C": 1, "H": 1, "Cl": 4}


def test_truth_rank_compares_counts_not_text():
    listed = ["C5H7N7O", "C6H13O6", "No such"]
    assert rb.truth_rank(listed, {"C": 6, "O": 6, "H": 13}) == 2
    assert rb.truth_rank(listed, {"C": 6, "H": 11, "O": 6}) is None


def test_candidate_rows_reads_ranked_rows_and_no_matches():
    ranked = json.dumps({"rows": [["C6H13O6", "0.5", "181.070664", "-0.004", {"score": 0.98}],
                                  ["C5H7N7O", "6.0", "181.070659", "0.001", {"score": 0.7}]]})
    assert rb.candidate_rows(ranked) == [("C6H13O6", 0.98), ("C5H7N7O", 0.7)]
    assert rb.candidate_rows(json.dumps({"rows": [["No matches", "", "", "", None]]})) == []


@pytest.mark.parametrize("truth, mz, reason", [
    ({"C": 1, "H": 2, "Cl": 7}, 300.0, "Cl7 outside Cl 0-6"),
    ({"C": 16, "H": 39, "N": 2}, 300.0, "RDB -1.5 under -0.5"),
    ({"C": 6, "H": 13, "O": 6}, 300.0 * (1 + 6e-6), "mass error +6.00 ppm beyond 5 ppm"),
    ({"C": 6, "H": 13, "O": 6}, 300.0 * (1 + 4e-6), None),
])
def test_missing_reason(truth, mz, reason):
    args = rb.parse_args(["--cli", "/bin/true"])
    case = {"truth_counts": truth, "mz": mz, "exact_mz": 300.0}
    assert rb.missing_reason(case, args) == reason


def test_a_case_with_an_offset_searches_wider():
    args = rb.parse_args(["--cli", "/bin/true", "--tolerance-ppm", "5"])
    case = {"truth_counts": {"C": 6, "H": 13, "O": 6}, "mz": 300.0 * (1 + 12e-6),
            "exact_mz": 300.0, "tolerance_ppm": 13.0, "charge": 1}
    assert rb.missing_reason(case, args) is None
    command = rb.cli_command(case, args, "p.txt")
    assert f"Tolerance={300.0 * (1 + 12e-6) * 13e-3:.6f}" in command


def test_summary_counts_top1_top3_and_missing():
    cases = [{"set": "CHNOPS", "ion": "[M+H]+", "offset": 3.0, "noise": 0.03}] * 4
    outcomes = [{"rank": 1, "candidates": 3}, {"rank": 3, "candidates": 5},
                {"rank": 4, "candidates": 9}, {"rank": None, "candidates": 0}]
    (group,) = rb.summarise(cases, outcomes)
    assert (group["n"], group["top1_pct"], group["top3_pct"], group["missing"]) == (4, 25.0, 50.0, 1)
    assert group["median_candidates"] == 4 and group["offset"] == 3.0


@pytest.mark.skipif(not os.access(os.environ.get("QUORVA_CLI", ""), os.X_OK),
                    reason="QUORVA_CLI does not name a quorva-cli")
def test_end_to_end_with_quorva_cli(tmp_path):
    data = tmp_path / "formulas.tsv"
    data.write_text("formula\tmonoisotopic_mass\nC6H12O6\t180.063388\nC6H10Cl2O2\t184.005785\n"
                    "CCl4\t151.875411\n")
    out = tmp_path / "rank.json"
    done = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "rank_benchmark.py"),
                           "--cli", os.environ["QUORVA_CLI"], "--data", str(data), "--json", str(out),
                           "--noise", "0.03", "--offset", "0", "--cdk", "no", "--jobs", "1"],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert "top-1 %" in done.stdout
    result = json.loads(out.read_text())
    cases = {(c["formula"], c["ion"]): c for c in result["cases"]}
    # CCl4 has no H to lose; the rest is ranked, the truth among the candidates
    assert set(cases) == {("C6H12O6", "[M+H]+"), ("C6H12O6", "[M-H]-"),
                          ("C6H10Cl2O2", "[M+H]+"), ("C6H10Cl2O2", "[M-H]-"), ("CCl4", "[M+H]+")}
    assert [s["formula"] for s in result["skipped"]] == ["CCl4"]
    assert all(c["rank"] is not None and c["candidates"] >= 1 for c in cases.values())
    assert cases[("C6H12O6", "[M+H]+")]["truth"] == "C6H13O6"
    assert sum(g["n"] for g in result["groups"]) == 5


@pytest.mark.skipif(rb.cdk_classpath() is None, reason="libcdk-java is not installed")
def test_cdk_ranks_the_given_candidates_by_their_patterns(tmp_path):
    # The true ion first whatever the order given (last here); a case without candidates is
    # left out.
    cases, rankings = [], []
    for formula, ion, decoys in [("C6H12O6", "[M+H]+", ["C5H7N7O", "C7H17OS2"]),
                                 ("C6H10Cl2O2", "[M-H]-", ["C9H19N4S", "C3H13N6O2P2"]),
                                 ("C6H12O6", "[M-H]-", [])]:
        counts = rb.ion_counts(rb.parse_formula(formula), ion)
        charge = rb.ION_TYPES[ion][1]
        mz, prob = rb.ion_lines(counts, charge)
        pattern = rb.measure(rb.centroids(mz, prob, 60000), rb.case_rng(1, "CHNOPS", 0, ion),
                             0.0, 0.0, [0.0], [0.0])[(0.0, 0.0)]
        cases.append({"set": "CHNOPS", "index": len(cases), "ion": ion, "charge": charge,
                      "mz": pattern[0][0], "pattern": [(m, i) for m, i, _ in pattern]})
        rankings.append([(f, None) for f in decoys + ([rb.hill_formula(counts)] if decoys else [])])
    # The same compound and ion again (as at another noise level): its candidates' patterns
    # come from CDK's cache this time, and rank the same.
    cases.append(dict(cases[0]))
    rankings.append(list(rankings[0]))
    args = rb.parse_args(["--cli", "/bin/true", "--jobs", "2"])
    ranked, note = rb.run_cdk(cases, rankings, args, str(tmp_path))
    assert note is None
    assert set(ranked) == {0, 1, 3}
    assert ranked[3] == ranked[0]
    assert ranked[0][0] == "C6H13O6" and sorted(ranked[0]) == sorted(f for f, _ in rankings[0])
    assert rb.parse_formula(ranked[1][0]) == {"C": 6, "H": 9, "Cl": 2, "O": 2}


def test_a_failing_run_is_reported_and_the_others_still_count(tmp_path):
    # A stand-in for quorva-cli: no candidates for a cation, a crash for an anion.
    fake = tmp_path / "fake-cli"
    fake.write_text("#!/bin/sh\ncase \"$*\" in *Charge=-1*) echo boom >&2; exit 3;; esac\n"
                    "echo '{\"rows\": [[\"No matches\", \"\", \"\", \"\", null]]}'\n")
    fake.chmod(0o755)
    data = tmp_path / "formulas.tsv"
    data.write_text("formula\tmonoisotopic_mass\nC6H12O6\t180.063388\n")
    out = tmp_path / "rank.json"
    done = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "rank_benchmark.py"),
                           "--cli", str(fake), "--data", str(data), "--json", str(out), "--cdk", "no",
                           "--noise", "0.03", "--offset", "0", "5"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 1
    assert "boom" in done.stderr and "exit status 3" in done.stderr
    cases = json.loads(out.read_text())["cases"]
    assert len(cases) == 4
    for case in cases:
        assert case["rank"] is None and case["candidates"] == 0
        if case["ion"] == "[M-H]-":
            assert "boom" in case["error"] and "missing_reason" not in case
        else:
            assert case["missing_reason"] == "not listed" and "error" not in case


def test_a_compound_is_simulated_alike_in_full_and_cut_down_runs():
    compounds = rb.read_compounds(rb.DEFAULT_DATA)
    full, _ = rb.build_cases(compounds, rb.parse_args(["--cli", "/bin/true", "--limit", "5"]))
    spread, _ = rb.build_cases(compounds, rb.parse_args(["--cli", "/bin/true", "--every", "2",
                                                         "--limit", "3"]))
    key = lambda c: (c["set"], c["index"], c["ion"], c["offset"], c["noise"])  # noqa: E731
    by_key = {key(c): c for c in full}
    assert sorted({c["index"] for c in spread}) == [0, 2, 4]
    for case in spread:
        assert case == by_key[key(case)]
