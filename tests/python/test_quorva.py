"""The Python module against quorva-cli of the same build, from threads, and with bad arguments."""

import json
import math
import os
import signal
import subprocess
import threading
import time

import pytest

import quorva

CLI = os.environ.get("QUORVA_CLI", "quorva-cli")

# Each query: the command line's arguments, and the same search through search().
QUERIES = [
    ([], dict(mass=138.0552)),
    (["Mass=447.1501", "Tolerance=5", "C_max=60", "H_max=100", "N_max=10", "O_max=20", "S_max=3",
      "P_max=2", "--slot", "13=I,126.904473,1", "Br_max=1"],
     dict(mass=447.1501, tolerance_mmu=5,
          ranges={"C": (0, 60), "H": (0, 100), "N": (0, 10), "O": (0, 20), "S": (0, 3),
                  "P": (0, 2), 13: (0, 1)},
          slots={13: ("I", 126.904473, 1)})),
    (["Mass=301.1410", "Charge=1", "RDB=2", "Tolerance=2.5", "C_min=10", "Na_max=1", "Cl_max=2"],
     dict(mass=301.1410, charge=1, min_rdb=2, tolerance_mmu=2.5,
          ranges={"C": (10, 30), "Na": (0, 1), "Cl": (0, 2)})),
    (["Tolerance=-5"], dict(mass=138.0552, tolerance_mmu=-5)),
]


def cli_json(args, engine):
    out = subprocess.run([CLI, *args, "--engine", engine, "--format", "json"], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def texts_and_slots(args):
    """The command line's KEY=TEXT arguments as a dict, its --slot arguments as search_texts slots."""
    texts, slots = {}, {}
    it = iter(args)
    for arg in it:
        if arg == "--slot":
            index, spec = next(it).split("=", 1)
            slots[int(index)] = tuple(spec.split(","))
        else:
            key, text = arg.split("=", 1)
            texts[key] = text
    return texts, slots


def as_cli(result):
    rows = [[r.formula, r.rdb_text, r.mass_text, r.deviation_text] for r in result]
    return {"searched": result.searched_text, "hits": result.hits_text,
            "computed": result.computed, "rows": rows or [["No matches", "", "", ""]]}


@pytest.mark.parametrize("engine", ["fast", "exhaustive"])
@pytest.mark.parametrize("args,numbers", QUERIES)
def test_results_equal_the_command_line(args, numbers, engine):
    expected = cli_json(args, engine)
    texts, slots = texts_and_slots(args)
    by_texts = quorva.search_texts(texts, slots=slots, engine=engine)
    by_numbers = quorva.search(**numbers, engine=engine)
    for result in (by_texts, by_numbers):
        assert as_cli(result) == expected
        assert result.hits == int(expected["hits"]) == len(result.rows) == len(result)
        assert result.searched == int(expected["searched"])
        for row in result:
            assert row.mass_text == f"{row.mass:.6f}"
            assert row.deviation_text == f"{row.deviation:.3f}"
            assert row.rdb_text == f"{row.rdb:.1f}"
            measured = numbers["mass"]
            assert row.deviation == pytest.approx((measured - row.mass) * 1000, abs=1e-6)


def test_rows_as_records_and_by_index():
    result = quorva.search(138.0552)
    assert result.hits == 7
    records = result.to_records()
    assert [r["formula"] for r in records] == [row.formula for row in result.rows]
    assert records[-1] == {"formula": "C11H6", "rdb": 9.0, "mass": result[-1].mass,
                           "deviation": result[-1].deviation, "rdb_text": "9.0",
                           "mass_text": "138.046950", "deviation_text": "8.250"}
    assert result[0].formula == "CH8N5O3" and result[-7].formula == "CH8N5O3"
    with pytest.raises(IndexError):
        result[7]
    assert "hits=7" in repr(result)
    assert quorva.__version__


def test_searches_from_two_threads_give_the_single_thread_results():
    query = dict(mass=447.1501, tolerance_mmu=5,
                 ranges={"C": (0, 60), "H": (0, 100), "N": (0, 10), "O": (0, 20), "S": (0, 3),
                         "P": (0, 2), "Cl": (0, 2), "Br": (0, 1)})
    queries = [query, dict(query, mass=301.1410, charge=1)]
    single = [as_cli(quorva.search(**q)) for q in queries]
    for engine in ("fast", "exhaustive"):
        results = [None] * 4
        errors = []

        def run(i):
            try:
                results[i] = as_cli(quorva.search(**queries[i % 2], engine=engine))
            except Exception as e:  # pragma: no cover - shown by the assertion below
                errors.append(e)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert not errors
        assert results == single * 2


BAD_CALLS = [
    (lambda: quorva.search(138.0552, ranges={"Xx": (0, 1)}), KeyError, "unknown element key 'Xx'"),
    (lambda: quorva.search(138.0552, ranges={14: (0, 1)}), KeyError, "slot 14"),
    (lambda: quorva.search(138.0552, ranges={"C": (5, 2)}), ValueError, "bad range"),
    (lambda: quorva.search(138.0552, ranges={"C": (-1, 2)}), ValueError, "bad range"),
    (lambda: quorva.search(138.0552, ranges={"C": (0, 1, 2)}), ValueError, "2 items"),
    (lambda: quorva.search(138.0552, ranges={"C": 5}), TypeError, "tuple"),
    (lambda: quorva.search(138.0552, ranges={"C": (0, 2.5)}), TypeError, "whole number"),
    (lambda: quorva.search(138.0552, ranges={"C": (0, 2**40)}), ValueError, "out of range"),
    # Past 64 bits too.
    (lambda: quorva.search(138.0552, ranges={"C": (0, 2**70)}), ValueError, "out of range"),
    (lambda: quorva.search(138.0552, ranges={"C": (-2**70, 5)}), ValueError, "out of range"),
    (lambda: quorva.search(138.0552, ranges={2**70: (0, 1)}), KeyError, "slot 1180591620717411303424"),
    (lambda: quorva.search(138.0552, slots={2**70: ("I", 126.9, 1)}), KeyError, "not a slot"),
    (lambda: quorva.search(138.0552, slots={13: ("I", 126.9, 2**70)}), ValueError, "out of range"),
    (lambda: quorva.search(138.0552, slots={13: ("I", 10**400, 1)}), ValueError, "finite number"),
    (lambda: quorva.search(10**400), ValueError, "mass must be a finite number"),
    (lambda: quorva.search(float("nan")), ValueError, "mass must be a finite number"),
    (lambda: quorva.search(138.0552, tolerance_mmu=float("inf")), ValueError, "tolerance_mmu"),
    (lambda: quorva.search("138.0552"), TypeError, "mass must be a number"),
    (lambda: quorva.search(138.0552, engine="quick"), ValueError, "unknown engine 'quick'"),
    (lambda: quorva.search(138.0552, slots={13: ("", 126.9, 1)}), ValueError, "empty symbol"),
    (lambda: quorva.search(138.0552, slots={13: ("Abcdefgh", 1.0, 1)}), ValueError, "longer than 7"),
    (lambda: quorva.search(138.0552, slots={13: ("I", 0.0, 1)}), ValueError, "above 0"),
    (lambda: quorva.search(138.0552, slots={13: ("I", 126.9)}), ValueError, "3 items"),
    (lambda: quorva.search(138.0552, slots={-1: ("I", 126.9, 1)}), KeyError, "slot -1"),
    (lambda: quorva.search_texts({"mass": "138"}), KeyError, "unknown field key 'mass'"),
    (lambda: quorva.search_texts({"Mass": 138.0552}), TypeError, "text as typed"),
    (lambda: quorva.search_texts({}, slots={13: ("I", 126.9, 1)}), TypeError, "three texts"),
    (lambda: quorva.search_texts({}, engine="literal"), ValueError, "unknown engine"),
    # Texts that UTF-8 cannot hold (a lone surrogate), as other bad texts.
    (lambda: quorva.search(138.0552, ranges={"\ud800": (0, 1)}), ValueError, "lone surrogate"),
    (lambda: quorva.search(138.0552, slots={13: ("\udfff", 126.9, 1)}), ValueError, "symbol"),
    (lambda: quorva.search_texts({"Mass\ud800": "138"}), ValueError, "field key"),
    (lambda: quorva.search_texts({"Mass": "138\ud800"}), ValueError, "field Mass"),
    (lambda: quorva.search_texts({}, slots={13: ("I", "126.9\ud800", "1")}), ValueError,
     "exact mass"),
]


@pytest.mark.parametrize("call,error,message", BAD_CALLS)
def test_bad_arguments_raise(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert message in str(info.value)


def test_texts_are_read_as_the_window_reads_them():
    # Trailing characters are ignored and leading blanks skipped; a text without a number is 0.
    a = quorva.search_texts({"Mass": "138.0552abc", "N_max": " 5x", "Tolerance": "10"})
    b = quorva.search(138.0552)
    assert as_cli(a) == as_cli(b)
    assert as_cli(quorva.search_texts({"Mass": "abc"})) == as_cli(quorva.search(0.0))


# The isotope window's facts and patterns, against quorva-cli --explain; in a
# build with the chemistry core (QUORVA_WITH_CHEM=1 from the build).
chemistry = pytest.mark.skipif(os.environ.get("QUORVA_WITH_CHEM") != "1",
                               reason="built without the chemistry core")
EXPLAIN_QUERIES = [
    ([], 60000),
    (["Mass=301.1410", "Charge=1", "RDB=2", "Tolerance=2.5", "C_min=10", "Na_max=1", "Cl_max=2"],
     20000),
    (["Mass=447.1501", "Tolerance=5", "C_max=40", "N_max=4", "O_max=8", "--slot",
      "13=I,126.904473,1", "Br_max=1"], 60000),
]


def explained_as_cli(explained):
    obj = {"hill": explained["hill"], "mz": f"{explained['mz']:.6f}",
           "ppm": f"{explained['ppm']:.3f}", "parity": explained["parity"],
           "molecule": explained["molecule"], "rules": explained["rules"],
           "ions": explained["ions"]}
    if explained["isotopes"] is None:
        obj["isotopes"] = None
        obj["missing"] = explained["missing"]
    else:
        obj["isotopes"] = [[f"{mz:.6f}", f"{i:.4f}"] for mz, i in explained["isotopes"]]
    return obj


def cli_explained(args, resolution):
    out = subprocess.run([CLI, *args, "--format", "json", "--explain", "--resolution",
                          str(resolution)], check=True, capture_output=True, text=True).stdout
    rows = json.loads(out, parse_float=str, parse_int=str)["rows"]
    objs = [row[4] for row in rows if row[4] is not None]
    for obj in objs:
        if obj["isotopes"] is not None:
            obj["isotopes"] = [[mz, i] for mz, i in obj["isotopes"]]
    return objs


@chemistry
@pytest.mark.parametrize("args,resolution", EXPLAIN_QUERIES)
def test_explained_hits_equal_the_command_line(args, resolution):
    expected = cli_explained(args, resolution)
    texts, slots = texts_and_slots(args)
    result = quorva.search_texts(texts, slots=slots)
    assert len(expected) == result.hits > 0
    explained = [result.explain(i, resolution=resolution) for i in range(len(result))]
    assert [explained_as_cli(e) for e in explained] == expected
    assert [e["formula"] for e in explained] == [row.formula for row in result]


@chemistry
def test_pattern_and_facts_of_a_formula_equal_those_of_the_hit():
    result = quorva.search(301.1410, charge=1, min_rdb=2, tolerance_mmu=2.5,
                           ranges={"C": (10, 30), "Na": (0, 1), "Cl": (0, 2)})
    for i, row in enumerate(result):
        explained = result.explain(i, resolution=30000)
        assert quorva.isotope_pattern(row.formula, charge=1, resolution=30000) == \
            explained["isotopes"]
        facts = quorva.hit_facts(row.formula, 301.1410, charge=1)
        assert facts == {k: v for k, v in explained.items()
                         if k not in ("isotopes", "formula", "missing", "isotopes_note")}
    # Iodine in a slot: its isotopes come from the element table.
    pattern = quorva.isotope_pattern("C6H5I", slots={13: ("I", 126.904473, 1)})
    assert pattern[0][1] == 100.0 and pattern == sorted(pattern)


@chemistry
def test_scored_hits_equal_the_command_line(tmp_path):
    # The pattern of the first hit 3 ppm high on every peak, scored with the error model's
    # numbers as keywords, as quorva-cli --pattern scores it.
    args = ["Mass=301.1410", "Charge=1", "RDB=2", "Tolerance=2.5", "C_min=10", "Na_max=1",
            "Cl_max=2"]
    texts, slots = texts_and_slots(args)
    result = quorva.search_texts(texts, slots=slots)
    measured = [(mz * (1 + 3e-6), i) for mz, i in result.explain(0)["isotopes"] if i >= 0.5]
    path = tmp_path / "pattern.txt"
    path.write_text("".join(f"{mz:.6f} {i:.4f}\n" for mz, i in measured))
    model = {"mass_accuracy": 2.5, "relative_mass_accuracy": 0.5, "intensity_accuracy": 8.0}
    out = subprocess.run([CLI, *args, "--format", "json", "--explain", "--pattern", str(path),
                          "--mass-accuracy", "2.5", "--relative-mass-accuracy", "0.5",
                          "--intensity-accuracy", "8"],
                         check=True, capture_output=True, text=True).stdout
    expected = [row[4] for row in json.loads(out)["rows"]]
    text = path.read_text()
    for i in range(len(result)):
        e = result.explain(i, pattern=text, **model)
        for key in ("score", "score_mass", "score_pattern", "score_prior"):
            assert e[key] == pytest.approx(expected[i][key], abs=2e-4), (i, key)
    first = result.explain(0, pattern=measured, **model)
    # The 3 ppm every peak shares costs once: 0.5 x (3 / 2.5)^2.
    assert first["score_mass"] == pytest.approx(-0.72, abs=0.01)
    assert first["score"] == pytest.approx(
        first["score_mass"] + first["score_pattern"] + first["score_prior"])
    assert "score" not in result.explain(0)
    for bad in ({"mass_accuracy": 0}, {"relative_mass_accuracy": -1.0},
                {"intensity_accuracy": float("nan")}, {"pattern": []},
                {"pattern": [(300.0, 1.0, 2.0)]}, {"pattern": "m/z intensity"},
                {"pattern": [(301.14, 0.0), (302.14, 0.0)]}):
        with pytest.raises(ValueError):
            result.explain(0, **bad)


@chemistry
def test_explained_hit_with_an_element_the_table_lacks():
    result = quorva.search(12.0 + 99.0, ranges={"C": (1, 1), "H": (0, 0), "N": (0, 0), "O": (0, 0),
                                                13: (1, 1)},
                           slots={13: ("Xq", 99.0, 1)})
    assert result.hits == 1
    explained = result.explain(0)
    assert explained["isotopes"] is None and explained["missing"] == ["Xq"]
    with pytest.raises(ValueError, match="no isotopes for Xq"):
        quorva.isotope_pattern("CXq", slots={13: ("Xq", 99.0, 1)})


@chemistry
@pytest.mark.parametrize("call,error,message", [
    (lambda: quorva.isotope_pattern("C7H8Xy"), ValueError, "not a formula"),
    (lambda: quorva.isotope_pattern("C7H8NO2", resolution=0), ValueError, "resolution"),
    (lambda: quorva.isotope_pattern("C7H8NO2", charge=float("nan")), ValueError, "charge"),
    (lambda: quorva.isotope_pattern("C7H8NO2", elements_file="/nonexistent/elements.txt"),
     ValueError, "cannot read the element table"),
    (lambda: quorva.search(138.0552).explain(7), IndexError, "out of range"),
    (lambda: quorva.hit_facts("C7H8NO2", "138"), TypeError, "measured_mass"),
])
def test_bad_chemistry_arguments_raise(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert message in str(info.value)


@pytest.mark.parametrize("args,numbers", QUERIES)
def test_reports_equal_the_command_line(args, numbers):
    texts, slots = texts_and_slots(args)
    by_texts = quorva.search_texts(texts, slots=slots)
    by_numbers = quorva.search(**numbers)
    for fmt in ("copy", "csv", "text"):
        expected = subprocess.run([CLI, *args, "--format", fmt], check=True,
                                  capture_output=True).stdout.decode("latin-1")
        assert by_texts.report(fmt) == expected
        if fmt != "csv":
            assert by_numbers.report(fmt) == expected
    with pytest.raises(ValueError, match="search_texts"):
        by_numbers.report("csv")
    with pytest.raises(ValueError, match="unknown report format"):
        by_texts.report("xml")


@pytest.mark.parametrize("engine", ["fast", "exhaustive"])
def test_ctrl_c_ends_a_long_search(engine):
    """A long search ends with KeyboardInterrupt soon after the signal.

    Nothing comes inside its window of a ten-millionth of a mmu, and the fast
    engine's two threads each walk a value of carbon for long: the search asks
    whether to stop only every 20 ms or so."""
    endless = {"Mass": "1200.52", "Tolerance": "0.0000001", "C_max": "3", "H_max": "1000",
               "N_max": "100", "O_max": "100", "F_max": "50", "Si_max": "50", "P_max": "20",
               "S_max": "50", "Cl_max": "50", "Br_max": "20"}
    signalled = []

    def interrupt(signum, frame):
        signalled.append(time.monotonic())
        raise KeyboardInterrupt

    old = signal.signal(signal.SIGALRM, interrupt)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        start = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            quorva.search_texts(endless, engine=engine)
        # The handler runs once the search looks at Python's signals: within
        # a twentieth of a second, not every 256th poll (seconds here).
        assert signalled[0] - start < 0.3 + 1.0
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    # The module searches on afterwards.
    assert quorva.search(138.0552).hits > 0


# Ion types and ppm: the same request as quorva-cli --ion / --ppm.
ION_QUERIES = [
    (["Mass=195.0877", "Tolerance=2", "--ion", "[M+H]+,[M+Na]+,[M-H2O-H]-"],
     dict(mass=195.0877, tolerance_mmu=2, ions=["[M-H2O-H]-", "[M+Na]+", "[M+H]+"])),
    (["Mass=217.0696", "--ppm", "4", "--ion", "positive", "N_max=8"],
     dict(mass=217.0696, tolerance_ppm=4, ions=["positive"], ranges={"N": (0, 8)})),
    (["Mass=195.0877", "--ppm", "3"], dict(mass=195.0877, tolerance_ppm=3)),
]


@pytest.mark.parametrize("args,numbers", ION_QUERIES)
def test_ion_types_and_ppm_equal_the_command_line(args, numbers):
    expected = cli_json(args, "fast")
    result = quorva.search(**numbers)
    rows = [[r.formula, r.rdb_text, r.mass_text, r.deviation_text] for r in result]
    assert [row[:4] for row in expected["rows"]] == (rows or [["No matches", "", "", ""]])
    for row, cli_row in zip(result, expected["rows"]):
        extra = cli_row[4]
        assert row.ion == extra.get("ion")
        if "deviation_ppm" in extra:
            assert f"{row.deviation_ppm:.3f}" == f"{extra['deviation_ppm']:.3f}"
        else:
            assert row.deviation_ppm is None
    assert (result.searched_text, result.hits_text, result.computed) == \
        (expected["searched"], expected["hits"], expected["computed"])
    assert [dict(c, searched=str(c["searched"]), hits=str(c["hits"]))
            for c in result.ion_counts] == expected.get("ions", [])
    for fmt in ("copy", "text"):
        out = subprocess.run([CLI, *args, "--format", fmt], check=True,
                             capture_output=True).stdout.decode("latin-1")
        assert result.report(fmt) == out
    records = result.to_records()
    assert ("ion" in records[0]) == ("ions" in numbers)
    assert ("deviation_ppm" in records[0]) == ("tolerance_ppm" in numbers)


@chemistry
def test_explained_ion_hits_equal_the_command_line():
    args = ["Mass=217.0696", "Tolerance=1", "--ion", "[M+H]+,[M+Na]+"]
    expected = cli_explained(args, 60000)
    result = quorva.search(217.0696, tolerance_mmu=1, ions=["[M+H]+", "[M+Na]+"])
    assert len(expected) == result.hits > 0
    explained = [explained_as_cli(result.explain(i)) for i in range(len(result))]
    assert explained == [{k: v for k, v in e.items() if k != "ion"} for e in expected]
    assert any(e["molecule"] == {"form": "[M+Na]+", "formula": "C8H10N4O2"} for e in explained)


@pytest.mark.parametrize("call,error,message", [
    (lambda: quorva.search(195.0877, ions="[M+H]+"), TypeError, "list of ion type names"),
    (lambda: quorva.search(195.0877, ions=[1]), TypeError, "texts"),
    (lambda: quorva.search(195.0877, ions=[]), ValueError, "ions is empty"),
    (lambda: quorva.search(195.0877, ions=["[M+Q]+"]), ValueError, "no ion type '[M+Q]+'"),
    (lambda: quorva.search(195.0877, ions=["[M+H]+,[M+Na]+"]), ValueError, "not an ion type name"),
    (lambda: quorva.search(195.0877, tolerance_mmu=1, tolerance_ppm=3), ValueError, "not both"),
    (lambda: quorva.search(195.0877, tolerance_ppm=float("nan")), ValueError, "tolerance_ppm"),
    (lambda: quorva.search(195.0877, tolerance_ppm=-5), ValueError, "tolerance_ppm must not be negative"),
    # A window beyond what the search can count would answer "No matches".
    (lambda: quorva.search(1200.5, tolerance_ppm=1e300), ValueError, "tolerance_ppm=1e+300 is too wide"),
    (lambda: quorva.search(1200.5, tolerance_ppm=1e15, ions=["[M+H]+"]), ValueError, "too wide"),
    (lambda: quorva.search(195.0877, ions=["\ud800"]), ValueError, "ion type name"),
    (lambda: quorva.search(195.0877, ions=["[M+H]+", "\udc80x"]), ValueError, "lone surrogate"),
])
def test_bad_ion_arguments_raise(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert message in str(info.value)


MSMS_DATA = os.path.join(os.path.dirname(__file__), "..", "cli", "data", "msms")
MSMS_RANGES = {"C": (0, 80), "H": (0, 150), "N": (0, 12), "O": (0, 25), "P": (0, 3),
               "S": (0, 4), "F": (0, 12), "Cl": (0, 6), "Br": (0, 3), "D": (0, 3)}


@chemistry
def test_fragment_spectra_rank_as_the_command_line_does():
    name, mz, ion = "MSBNK-BAFG-CSL2311095754.txt", "300.079812", "[M+H]+"
    with open(os.path.join(MSMS_DATA, name), encoding="utf-8") as f:
        text = f.read()
    peaks = [tuple(float(x) for x in line.split()) for line in text.splitlines()]
    r = quorva.search(float(mz), tolerance_ppm=5, ions=[ion], min_rdb=-0.5, ranges=MSMS_RANGES,
                      slots={3: ("I", 126.904473, 1)})
    ranked = r.rank_msms(peaks)
    assert ranked[0]["formula"] == "C15H13N3O2S"
    assert ranked == r.rank_msms(text)  # a text reads as the pairs
    args = ["Mass=" + mz, "--ppm", "5", "--ion", ion, "RDB=-0.5"]
    for symbol, (low, high) in MSMS_RANGES.items():
        args += [f"{symbol}_min={low}", f"{symbol}_max={high}"]
    out = subprocess.run([CLI, *args, "--slot", "3=I,126.904473,1", "--format", "json",
                          "--explain", "--rank", "--no-isotopes", "--msms", "-"],
                         input=text, check=True, capture_output=True, text=True).stdout
    rows = json.loads(out)["rows"]
    assert [row[0] for row in rows] == [d["formula"] for d in ranked]
    for row, d in zip(rows, ranked):
        assert row[4]["score_msms"] == pytest.approx(d["score_msms"], abs=1e-4)
        assert row[4]["score"] == pytest.approx(d["score"], abs=1e-4)
        assert row[4]["explained_peaks"] == d["explained_peaks"]
        parts = sum(d["score_msms_" + p] for p in ("mass", "size", "radical", "loss", "noise", "rules", "prior"))
        assert parts == pytest.approx(d["score_msms"])
        # ln 0.01 for each rule of chemistry the molecule fails, as the row lists them.
        failed = sum(1 for passed in row[4]["rules"].values() if not passed)
        assert row[4]["score_msms_rules"] == pytest.approx(failed * math.log(0.01), abs=1e-4)


@chemistry
def test_a_candidates_fragments_as_a_table():
    # [M+H]+ of C7H7NO2: the precursor, a loss of water, a peak nothing explains.
    a = quorva.annotate_fragments("C7H7NO2", [(138.0550, 100), (120.0444, 50), (77.5, 5)],
                                  ion="[M+H]+")
    assert a["explained_peaks"] == 2 and a["msms_peaks"] == 3
    best = [f for f in a["fragments"] if f["best"]]
    assert [(f["formula"], f["loss"]) for f in best] == [("C7H6NO", "H2O"), ("C7H8NO2", "")]
    assert [f["mz"] for f in a["fragments"] if f["formula"] is None] == [77.5]
    same = quorva.annotate_fragments("C7H8NO2", [(138.0550, 100), (120.0444, 50), (77.5, 5)],
                                     charge=1)
    assert same["score_msms"] == pytest.approx(a["score_msms"])
    columns = {k for f in a["fragments"] for k in f}
    assert columns == {"mz", "intensity", "formula", "loss", "parent_loss", "calculated_mz", "ppm",
                       "radical", "best", "score"}
    for call, error in [
            (lambda: quorva.annotate_fragments("C7H8NO2", [(100, 1)], charge=0), ValueError),
            (lambda: quorva.annotate_fragments("C7H8NO2", [(100, float("nan"))]), ValueError),
            (lambda: quorva.annotate_fragments("C7H8NO2", [(100, -1)]), ValueError),
            (lambda: quorva.annotate_fragments("C7H8NO2", "100 5\nx"), ValueError),
            (lambda: quorva.annotate_fragments("C7H8NO2", [(100, 1, 2)]), TypeError),
            (lambda: quorva.annotate_fragments("C7H8NO2", [(100, 1)], accuracy_ppm=0), ValueError),
            (lambda: quorva.search(138.055).rank_msms([(100, 1)]), ValueError)]:
        with pytest.raises(error):
            call()
