"""The spectra readers against an independent read of the same files (Python's xml,
base64, zlib and struct), the numpress encodings within their stated error,
quorva-cli spectra's records and faults, and the Python module's spectra."""

import base64
import json
import os
import re
import struct
import subprocess
import tempfile
import xml.etree.ElementTree as ET
import zlib
from csv import reader as csv_reader

import numpy as np
import pytest

import quorva

CLI = os.environ["QUORVA_CLI"]
DATA = os.environ.get("QUORVA_SPECTRA_DATA", "")
SMALL = os.environ["QUORVA_SPECTRA_TEST_DATA"]
ORBITRAP = os.path.join(DATA, "171103_PMA_TK_QC_04-4to5min.mzML")
MZXML = os.path.join(DATA, "DOM_b.mzXML")
PLAIN = os.path.join(SMALL, "FileFilter_1_input.mzML")
NUMPRESS = [os.path.join(SMALL, "FileFilter_37_output.mzML"),
            os.path.join(SMALL, "FileFilter_38_output.mzML")]
needs_data = pytest.mark.skipif(not os.path.exists(ORBITRAP), reason="no " + ORBITRAP)

# Element ranges of C, H, N and O only, every other slot at 0.
CHNO = ["C_max=40", "H_max=80", "N_max=6", "O_max=10"] + [
    k + "_max=0" for k in ("C13", "D", "N15", "F", "Na", "Si", "P", "S", "Cl", "Br")]


def cv(element, ns):
    return {p.get("accession"): p for p in element.iter(ns + "cvParam")}


def decode_mzml_array(array, ns):
    params = cv(array, ns)
    raw = base64.b64decode(array.find(ns + "binary").text or "")
    if "MS:1000574" in params:
        raw = zlib.decompress(raw)
    assert "MS:1000576" in params or "MS:1000574" in params, "numpress is not read here"
    kind = "f" if "MS:1000521" in params else "d"
    values = struct.unpack("<%d%s" % (len(raw) // struct.calcsize(kind), kind), raw)
    name = "mz" if "MS:1000514" in params else "intensity" if "MS:1000515" in params else None
    return name, np.array(values, dtype=float)


def read_mzml(path):
    """Every spectrum of a plain mzML file: id, MS level, rt (s), precursor m/z and
    charge, m/z and intensity arrays."""
    ns = "{http://psi.hupo.org/ms/mzml}"
    out = []
    for _, element in ET.iterparse(path):
        if element.tag != ns + "spectrum":
            continue
        params = cv(element, ns)
        s = {"id": element.get("id"), "level": int(params["MS:1000511"].get("value")),
             "rt": None, "precursor_mz": None, "charge": None}
        scan = element.find(ns + "scanList/" + ns + "scan")
        if scan is not None:
            rt = cv(scan, ns).get("MS:1000016")
            if rt is not None:
                minutes = rt.get("unitAccession") == "UO:0000031"
                s["rt"] = float(rt.get("value")) * (60.0 if minutes else 1.0)
        ion = element.find(".//" + ns + "selectedIon")
        if ion is not None:
            p = cv(ion, ns)
            s["precursor_mz"] = float(p["MS:1000744"].get("value"))
            if "MS:1000041" in p:
                s["charge"] = int(p["MS:1000041"].get("value"))
        for array in element.iter(ns + "binaryDataArray"):
            name, values = decode_mzml_array(array, ns)
            if name:
                s[name] = values
        out.append(s)
        element.clear()
    return out


def read_mzxml(path):
    """Every scan of an mzXML file by its number."""
    ns = "{http://sashimi.sourceforge.net/schema_revision/mzXML_3.2}"
    out = {}
    for _, element in ET.iterparse(path):
        if not element.tag.endswith("}scan"):
            continue
        ns = element.tag[:-len("scan")]
        peaks = element.find(ns + "peaks")
        raw = base64.b64decode(peaks.text or "")
        if peaks.get("compressionType") == "zlib":
            raw = zlib.decompress(raw)
        kind = "d" if peaks.get("precision") == "64" else "f"
        values = np.array(struct.unpack(">%d%s" % (len(raw) // struct.calcsize(kind), kind), raw))
        s = {"level": int(element.get("msLevel")), "mz": values[0::2], "intensity": values[1::2],
             "rt": float(re.match(r"PT([0-9.]+)S", element.get("retentionTime")).group(1)),
             "precursor_mz": None, "charge": None}
        precursor = element.find(ns + "precursorMz")
        if precursor is not None:
            s["precursor_mz"] = float(precursor.text)
            if precursor.get("precursorCharge"):
                s["charge"] = int(precursor.get("precursorCharge"))
        out[int(element.get("num"))] = s
    return out


def same_spectrum(mine, theirs):
    assert mine.ms_level == theirs["level"]
    assert mine.rt == pytest.approx(theirs["rt"], abs=1e-6)
    assert mine.precursor_mz == theirs["precursor_mz"]
    assert mine.charge == theirs["charge"]
    assert np.array_equal(mine.mz, theirs["mz"])
    assert np.array_equal(mine.intensity, theirs["intensity"])


@pytest.mark.parametrize("path", [PLAIN, pytest.param(ORBITRAP, marks=needs_data)])
def test_mzml_as_read_independently(path):
    theirs = read_mzml(path)
    mine = list(quorva.read_spectra(path))
    assert len(mine) == len(theirs)
    for i, (m, t) in enumerate(zip(mine, theirs)):
        assert (m.index, m.native_id) == (i, t["id"])
        same_spectrum(m, t)


@pytest.mark.skipif(not os.path.exists(MZXML), reason="no " + MZXML)
def test_mzxml_as_read_independently():
    theirs = read_mzxml(MZXML)
    mine = list(quorva.read_spectra(MZXML))
    assert len(mine) == len(theirs) == 521
    for m in mine:
        same_spectrum(m, theirs[int(re.search(r"scan=(\d+)", m.native_id).group(1))])


def numpress_fixed_points(path):
    """The fixed point of each numpress array, by name: the encoding's first 8 bytes
    (a big-endian double), from which its stated error follows."""
    ns = "{http://psi.hupo.org/ms/mzml}"
    found = {}
    for _, element in ET.iterparse(path):
        if element.tag == ns + "binaryDataArray":
            params = cv(element, ns)
            raw = base64.b64decode(element.find(ns + "binary").text)
            for accession in ("MS:1002312", "MS:1002313", "MS:1002314"):
                if accession in params and len(raw) >= 8:
                    found.setdefault(accession, []).append(struct.unpack(">d", raw[:8])[0])
    return found


@pytest.mark.parametrize("path", NUMPRESS)
def test_numpress_equals_the_plain_file_within_the_encodings_error(path):
    plain = list(quorva.read_spectra(PLAIN))
    packed = list(quorva.read_spectra(path))
    assert len(packed) == len(plain) == 10
    fixed = numpress_fixed_points(path)
    # Linear prediction (m/z): values rounded to 1/fixed point, error <= 0.5/fp.
    linear = min(fixed["MS:1002312"])
    for p, q in zip(plain, packed):
        assert len(p.mz) == len(q.mz)
        assert np.max(np.abs(p.mz - q.mz)) <= 0.5 / linear + 1e-12
        if "MS:1002314" in fixed:  # short logged float: log(x + 1) rounded to 1/fp
            slof = min(fixed["MS:1002314"])
            assert np.all(np.abs(np.log1p(q.intensity) - np.log1p(p.intensity)) <= 0.5 / slof + 1e-9)
        else:  # positive integer: rounded to a whole number
            assert "MS:1002313" in fixed
            assert np.max(np.abs(p.intensity - q.intensity)) <= 0.5


def spectra_cli(*args, check=None):
    r = subprocess.run([CLI, "spectra"] + [str(a) for a in args], capture_output=True, text=True,
                       timeout=300)
    if check is not None:
        assert r.returncode == check, r.stderr
    return r


def test_every_ms2_spectrum_has_records_in_the_files_order():
    r = spectra_cli(PLAIN, "--ppm", 10, "--top", 2, "--format", "json", *CHNO, check=0)
    records = [json.loads(line) for line in r.stdout.splitlines()]
    ms2 = [s.index for s in quorva.read_spectra(PLAIN) if s.ms_level == 2]
    indexes = [rec["index"] for rec in records]
    assert sorted(set(indexes)) == ms2 and indexes == sorted(indexes)
    for index in ms2:
        mine = [rec for rec in records if rec["index"] == index]
        if mine[0]["formula"] is None:
            assert len(mine) == 1 and mine[0]["note"]
        else:
            assert [rec["rank"] for rec in mine] == list(range(1, len(mine) + 1))
            assert len(mine) <= 2
            scores = [rec["score"] for rec in mine]
            assert scores == sorted(scores, reverse=True)
    # CSV: the same records, with a header.
    csv = spectra_cli(PLAIN, "--ppm", 10, "--top", 2, *CHNO, check=0).stdout.splitlines()
    assert csv[0].startswith("title,index,rt,precursor_mz,charge,rank,formula,ion,deviation_ppm,"
                             "score,score_mass,score_pattern,score_prior,score_msms,")
    assert len(csv) == len(records) + 1
    header = csv[0].split(",")
    assert header[-1] == "note" and set(header) == set(records[0])


@needs_data
def test_the_candidates_are_the_batch_searchs_hits():
    """Every hit of quorva-cli batch at a spectrum's precursor m/z is one of its
    candidates (M in Hill order: C, H, N, O is also the slots' order); ten spectra of
    the Orbitrap run."""
    r = spectra_cli(ORBITRAP, "--ppm", 10, "--top", 1000000, "--format", "json", "--shard",
                    "1/38", *CHNO, check=0)
    records = [json.loads(line) for line in r.stdout.splitlines()]
    searched = 0
    for index in sorted({rec["index"] for rec in records}):
        mine = [rec for rec in records if rec["index"] == index]
        mz = mine[0]["precursor_mz"]
        if mz is None:
            continue
        with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as f:
            f.write("mz\n%.6f\n" % mz)
        try:
            b = subprocess.run([CLI, "batch", f.name, "--ion", mine[0]["ion"] or "[M+H]+",
                                "--ppm", "10", "--format", "json"] + CHNO,
                               capture_output=True, text=True, check=True)
        finally:
            os.unlink(f.name)
        rows = json.loads(b.stdout)["rows"]
        expected = sorted(row[0] for row in rows if row[0] != "No matches")
        assert sorted(rec["formula"] for rec in mine if rec["formula"]) == expected
        searched += bool(expected)
    assert searched >= 5


MGF = """BEGIN IONS
TITLE=no precursor
10.5 3
END IONS
BEGIN IONS
TITLE=charge zero
PEPMASS=195.0877
CHARGE=0
END IONS
BEGIN IONS
TITLE=unknown adduct
PEPMASS=195.0877
ADDUCT=[M+Xx]+
END IONS
BEGIN IONS
TITLE=sodium
PEPMASS=217.0696
CHARGE=1+
ADDUCT=[M+Na]+
138.0662 100
END IONS
BEGIN IONS
TITLE=negative
PEPMASS=193.0720
CHARGE=1-
IONMODE=negative
END IONS
"""


def test_unsearchable_spectra_get_one_record_that_says_why(tmp_path):
    path = tmp_path / "lib.mgf"
    path.write_text(MGF)
    r = spectra_cli(path, "--ppm", 5, "--format", "json", "--top", 1, *CHNO, check=0)
    records = {json.loads(line)["title"]: json.loads(line) for line in r.stdout.splitlines()}
    assert list(records) == ["no precursor", "charge zero", "unknown adduct", "sodium", "negative"]
    assert records["no precursor"]["note"] == "no precursor m/z"
    assert records["charge zero"]["note"].startswith("charge 0")
    assert "[M+Xx]+" in records["unknown adduct"]["note"]
    assert records["unknown adduct"]["precursor_mz"] == 195.0877
    # C8H10N4O2 (caffeine) is the sodium adduct's M; the negative one is searched as [M-H]-.
    assert (records["sodium"]["formula"], records["sodium"]["ion"]) == ("C8H10N4O2", "[M+Na]+")
    assert records["negative"]["ion"] == "[M-H]-"
    for title in ("no precursor", "charge zero", "unknown adduct"):
        assert records[title]["formula"] is None and records[title]["rank"] is None


def test_bad_files_get_a_clear_message_and_status(tmp_path):
    plain = open(PLAIN).read()
    cut_mgf = tmp_path / "cut.mgf"
    cut_mgf.write_text(MGF + "BEGIN IONS\nPEPMASS=100\n50 1\n")
    cut_mzml = tmp_path / "cut.mzML"
    cut_mzml.write_text(plain[:len(plain) * 6 // 10])
    cases = [
        (tmp_path, "it is a directory", 1, 0),
        ("/dev/zero", "not a regular file", 1, 0),
        (tmp_path / "missing.mzML", "cannot open it", 1, 0),
        (cut_mzml, "cut short or malformed", 1, 0),
        # The spectra before the fault are written whole.
        (cut_mgf, "the file ends inside spectrum 5", 1, 5),
    ]
    for path, message, status, spectra in cases:
        r = spectra_cli(path, "--format", "json", *CHNO)
        assert r.returncode == status, (path, r.stderr)
        assert message in r.stderr and str(path) in r.stderr, r.stderr
        assert len({json.loads(line)["index"] for line in r.stdout.splitlines()}) == spectra
    assert spectra_cli(check=2).stderr.startswith("quorva-cli: spectra needs a spectra FILE")
    assert "--top" in spectra_cli(PLAIN, "--top", "0", check=2).stderr


@needs_data
def test_one_call_ranks_a_spectrum_by_its_ms1_pattern():
    spectrum = next(s for s in quorva.read_spectra(ORBITRAP) if s.index == 4)
    assert spectrum.ms_level == 2 and len(spectrum.pattern) == 3
    r = quorva.rank_spectrum(spectrum, ppm=5, ranges={"C": (0, 40), "H": (0, 80), "N": (0, 6),
                                                       "O": (0, 10), "S": (0, 2), "P": (0, 2)})
    best = r["candidates"][0]
    assert (best["formula"], best["ion"]) == ("C16H21NO2", "[M+H]+")
    assert r["pattern_peaks"] == 3 and best["score_pattern"] < 0
    assert sum(c["share"] for c in r["candidates"]) <= 100.0 + 1e-9


CAFFEINE = """BEGIN IONS
TITLE=caffeine
PEPMASS=195.0877
CHARGE=1+
IONMODE=positive
138.0662 100
110.0713 40
END IONS
"""


def test_an_ms2_spectrums_fragments_join_the_score(tmp_path):
    """Caffeine's [M+H]+ with two of its fragments, C6H8N3O+ and C5H8N3+: both are
    explained, the MS/MS parts sum to score_msms, and the score is the isotope score
    plus score_msms; --no-msms leaves the fragments aside."""
    path = tmp_path / "caffeine.mgf"
    path.write_text(CAFFEINE)
    args = (path, "--ppm", 5, "--format", "json", "--top", 3, *CHNO)
    best = json.loads(spectra_cli(*args, check=0).stdout.splitlines()[0])
    assert best["formula"] == "C8H10N4O2" and best["msms_peaks"] == 2
    assert best["explained_peaks"] == 2 and best["explained_intensity"] == 100.0
    parts = sum(best["score_msms_" + p] for p in ("mass", "size", "radical", "loss", "noise", "rules", "prior"))
    assert abs(parts - best["score_msms"]) < 1e-3
    isotope = best["score_mass"] + best["score_pattern"] + best["score_prior"]
    assert abs(isotope + best["score_msms"] - best["score"]) < 1e-3
    plain = json.loads(spectra_cli(*args, "--no-msms", check=0).stdout.splitlines()[0])
    assert plain["score_msms"] is None and plain["msms_peaks"] == 0
    assert abs(plain["score"] - (plain["score_mass"] + plain["score_pattern"] +
                                 plain["score_prior"])) < 1e-3
    assert spectra_cli(path, "--msms-accuracy", "-1", check=2).stderr
    # Past --msms-candidates a spectrum is ranked without its fragments, and says so.
    capped = [json.loads(line) for line in
              spectra_cli(path, "--ppm", 100, "--format", "json", "--msms-candidates", 1, *CHNO,
                          check=0).stdout.splitlines()]
    assert len(capped) > 1 and all(rec["score_msms"] is None for rec in capped)
    assert "candidates: ranked without the fragments" in capped[0]["note"]
    assert spectra_cli(path, "--msms-candidates", "0", check=2).stderr


# An MS1 scan with two isotope patterns, [M+H]+ of 4-chloroaniline (C6H6ClN: M+1 at
# 6.9 %, M+2 of 37Cl at 32 %, above M+1, and M+3) and of caffeine (C8H10N4O2: M+1 at
# 10.3 %), and low noise, one peak of it 1.00336 below caffeine's; then an MS2 spectrum
# at each monoisotopic peak, and a second MS1 scan with caffeine alone.
MS1_SCANS = """BEGIN IONS
TITLE=full scan
MSLEVEL=1
RTINSECONDS=12.5
IONMODE=positive
110.2000 300
128.026153 60000
129.029508 4160
130.023203 19180
131.026558 1330
150.5000 250
194.0843 500
195.087652 100000
196.091007 10300
210.3000 200
END IONS
BEGIN IONS
TITLE=chloroaniline
PEPMASS=128.026153
CHARGE=1+
IONMODE=positive
93.0573 100
END IONS
BEGIN IONS
TITLE=caffeine
PEPMASS=195.087652
CHARGE=1+
IONMODE=positive
138.0662 100
END IONS
BEGIN IONS
TITLE=second scan
MSLEVEL=1
RTINSECONDS=14.0
IONMODE=positive
195.087652 50000
196.091007 5150
END IONS
"""
CHNOCL = CHNO + ["Cl_max=1"]
CANDIDATE = ["precursor_mz", "charge", "rank", "formula", "ion", "deviation_ppm", "score",
             "score_mass", "score_pattern", "score_prior", "score_msms", "share",
             "pattern_peaks", "msms_peaks", "note"]


def test_ms1_peaks_that_begin_an_isotope_pattern_are_searched(tmp_path):
    """Exactly the two monoisotopic peaks of the first scan are searched (their isotope
    peaks, the 37Cl one above its M+1 too, are not; the noise is below the threshold),
    in m/z order, each as the MS2 spectrum at that m/z is (the independent path through
    the precursor's pattern), the MS/MS part aside."""
    path = tmp_path / "scans.mgf"
    path.write_text(MS1_SCANS)

    def records(*args):
        r = spectra_cli(path, "--ppm", 5, "--top", 2, "--format", "json", *CHNOCL, *args,
                        check=0)
        return [json.loads(line) for line in r.stdout.splitlines()]

    ms1 = records("--ms-level", "1", "--min-intensity", "1000")
    first = [rec for rec in ms1 if rec["index"] == 0]
    assert [(rec["precursor_mz"], rec["rank"]) for rec in first] == [
        (128.026153, 1), (128.026153, 2), (195.087652, 1), (195.087652, 2)]
    assert [(rec["formula"], rec["ion"], rec["pattern_peaks"]) for rec in first if
            rec["rank"] == 1] == [("C6H6ClN", "[M+H]+", 4), ("C8H10N4O2", "[M+H]+", 2)]
    assert {(rec["title"], rec["rt"], rec["charge"]) for rec in first} == {("full scan", 12.5, 1)}
    assert [rec["precursor_mz"] for rec in ms1 if rec["index"] == 3] == [195.087652] * 2
    ms2 = records("--no-msms")
    for rec in first:
        twin = next(r for r in ms2 if r["precursor_mz"] == rec["precursor_mz"] and
                    r["rank"] == rec["rank"])
        assert [rec[k] for k in CANDIDATE] == [twin[k] for k in CANDIDATE]
    # The default threshold, 1 % of the scan's highest peak, leaves the noise out too.
    assert records("--ms-level", "1") == ms1
    # Without a threshold the noise peaks are searched as well, never an isotope peak.
    every = {rec["precursor_mz"] for rec in records("--ms-level", "1", "--min-intensity", "0")
             if rec["index"] == 0}
    assert every == {110.2, 128.026153, 150.5, 194.0843, 195.087652, 210.3}
    # The shards split the MS1 scans.
    shards = [records("--ms-level", "1", "--shard", s) for s in ("1/2", "2/2")]
    assert {rec["index"] for rec in shards[0]} == {0} and shards[0] + shards[1] == ms1


@pytest.mark.parametrize("args,message", [
    (["--ms-level", "3"], "--ms-level '3'"),
    (["--ms-level", "0"], "--ms-level '0'"),
    (["--ms-level", "one"], "--ms-level 'one'"),
    (["--ms-level"], "--ms-level needs a value"),
    (["--ms-level", "1", "--min-intensity", "-1"], "--min-intensity '-1'"),
    (["--ms-level", "1", "--min-intensity", "inf"], "--min-intensity 'inf'"),
    (["--ms-level", "1", "--min-intensity", "1e"], "--min-intensity '1e'"),
    (["--min-intensity", "5"], "--min-intensity is for --ms-level 1"),
    (["--ms-level", "2", "--min-intensity", "5"], "--min-intensity is for --ms-level 1"),
])
def test_ms_level_and_min_intensity_refusals(args, message):
    r = spectra_cli(PLAIN, *args, check=2)
    assert r.stderr.startswith("quorva-cli: " + message) and r.stdout == ""


# quorva-cli spectra merge: the shards' parts put back equal one run, byte for byte.

# MS1_SCANS and two more MS1 scans: one whose peaks all stay below --min-intensity
# 1000 (no record: a round robin of the records would go wrong after it), then one
# with caffeine again.
MS1_MERGE = MS1_SCANS + """BEGIN IONS
TITLE=quiet scan
MSLEVEL=1
RTINSECONDS=15.0
IONMODE=positive
150.5000 250
210.3000 200
END IONS
BEGIN IONS
TITLE=last scan
MSLEVEL=1
RTINSECONDS=16.0
IONMODE=positive
195.087652 40000
196.091007 4120
END IONS
"""


def cli_bytes(*args):
    return subprocess.run([CLI, "spectra"] + [str(a) for a in args], capture_output=True,
                          timeout=300)


def run_shards(path, args, shards, folder):
    parts = []
    for s in range(1, shards + 1):
        part = folder / ("part.%d" % s)
        part.write_bytes(cli_bytes(path, *args, "--shard", "%d/%d" % (s, shards)).stdout)
        parts.append(part)
    return parts


def merge_case(tmp_path, case):
    """A spectra file and the options of its runs."""
    if case == "ms2":
        return PLAIN, ["--ppm", 10, "--top", 2, *CHNO]
    if case == "ms1":
        path = tmp_path / "scans.mgf"
        path.write_text(MS1_MERGE)
        return path, ["--ppm", 5, "--top", 2, "--ms-level", 1, "--min-intensity", 1000, *CHNOCL]
    # Unsearchable spectra, then a fault that ends every run after the fifth spectrum.
    path = tmp_path / "cut.mgf"
    path.write_text(MGF + "BEGIN IONS\nPEPMASS=100\n50 1\n")
    return path, ["--ppm", 5, "--top", 1, *CHNO]


@pytest.mark.parametrize("fmt", ["csv", "json"])
@pytest.mark.parametrize("case", ["ms2", "ms1", "cut"])
def test_merged_shards_equal_one_run(tmp_path, case, fmt):
    path, args = merge_case(tmp_path, case)
    args += ["--format", fmt]
    whole = cli_bytes(path, *args)
    assert whole.returncode == (1 if case == "cut" else 0) and whole.stdout
    # One shard, a few, and more shards than spectra or scans (empty parts).
    for shards in (1, 2, 3, 7):
        folder = tmp_path / ("%d" % shards)
        folder.mkdir()
        parts = run_shards(path, args, shards, folder)
        merged = cli_bytes("merge", path, *args, "--shards", shards, *parts)
        assert merged.stdout == whole.stdout, (shards, merged.stderr)
        assert (merged.returncode, merged.stderr) == (whole.returncode, whole.stderr), shards


def spoil_cut_in_a_line(parts, tmp_path):
    text = parts[1].read_bytes()
    parts[1].write_bytes(text[:-10])


def spoil_last_spectrum_gone(parts, tmp_path):
    lines = parts[2].read_bytes().splitlines(keepends=True)

    def index(line):
        return next(csv_reader([line.decode()]))[1]
    last = index(lines[-1])
    parts[2].write_bytes(b"".join(lines[:1] + [line for line in lines[1:] if index(line) != last]))


def spoil_line_added(parts, tmp_path):
    parts[0].write_bytes(parts[0].read_bytes() + parts[0].read_bytes().splitlines(True)[-1])


def spoil_swapped(parts, tmp_path):
    one, two = parts[0].read_bytes(), parts[1].read_bytes()
    parts[0].write_bytes(two)
    parts[1].write_bytes(one)


def spoil_emptied(parts, tmp_path):
    parts[2].write_bytes(b"")


def spoil_json_part(parts, tmp_path):
    parts[1].write_bytes(cli_bytes(PLAIN, "--ppm", 10, "--top", 2, *CHNO, "--format", "json",
                                   "--shard", "2/3").stdout)


def spoil_other_level(parts, tmp_path):
    parts[0].write_bytes(cli_bytes(PLAIN, "--ppm", 10, "--top", 2, *CHNO, "--ms-level", 1,
                                   "--shard", "1/3").stdout)


def spoil_removed(parts, tmp_path):
    parts[1].unlink()


@pytest.mark.parametrize("spoil,message", [
    (spoil_cut_in_a_line, "part.2 (shard 2 of 3), line "),
    (spoil_cut_in_a_line, "the line has no line end: the part is cut short"),
    (spoil_last_spectrum_gone, "the part ends where the records of spectrum "),
    (spoil_line_added, "follows the shard's last spectrum: the part is of another spectra file"),
    (spoil_swapped, "belongs: the part is of another spectra file, shard or format, or lacks"),
    (spoil_emptied, "part.3 is empty: it has no CSV header line"),
    (spoil_json_part, "the header differs from"),
    (spoil_other_level, "belongs: the part is of another spectra file, shard or format"),
    (spoil_removed, "cannot open"),
])
def test_a_spoiled_part_stops_the_merge_before_it_writes(tmp_path, spoil, message):
    args = ["--ppm", 10, "--top", 2, *CHNO]
    parts = run_shards(PLAIN, args, 3, tmp_path)
    spoil(parts, tmp_path)
    r = cli_bytes("merge", PLAIN, *args, "--shards", 3, *parts)
    stderr = r.stderr.decode()
    assert r.returncode == 1 and r.stdout == b"", stderr
    assert stderr.startswith("quorva-cli: merge: ") and message in stderr, stderr


def test_merge_usage_is_refused(tmp_path):
    parts = run_shards(PLAIN, ["--ppm", 10, *CHNO], 2, tmp_path)
    cases = [
        (["merge", PLAIN, "--shards", 3, *parts], "--shards 3 needs as many parts after the file"),
        (["merge", PLAIN, *parts], "the merge needs the number of shards"),
        (["merge", PLAIN, "--shards", 0, *parts], "--shards '0' is not a number of shards"),
        (["merge", PLAIN, "--shards", 2, "--shard", "1/2", *parts], "unknown option '--shard'"),
        (["merge"], "spectra needs a spectra FILE"),
    ]
    for args, message in cases:
        r = cli_bytes(*args)
        assert r.returncode == 2 and r.stdout == b"", args
        assert r.stderr.decode().startswith("quorva-cli: " + message), r.stderr
    # The output is a part itself: refused before anything is written.
    before = parts[0].read_bytes()
    with open(parts[0], "ab") as out:
        r = subprocess.run([CLI, "spectra", "merge", PLAIN, "--ppm", "10", *CHNO, "--shards", "2"]
                           + [str(p) for p in parts], stdout=out, stderr=subprocess.PIPE,
                           timeout=300)
    assert r.returncode == 1 and b"which the merge reads" in r.stderr
    assert parts[0].read_bytes() == before
