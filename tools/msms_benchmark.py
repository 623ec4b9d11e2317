#!/usr/bin/python3
"""Measures how often quorva-cli puts the true formula first with a fragment spectrum.

Reads an MGF file of MS/MS spectra of reference standards (such as
../shared/data/msms/massbank-dev.mgf). Of each record only PEPMASS, CHARGE, IONMODE,
ADDUCT and the peaks reach the program; FORMULA (the neutral molecule) is the answer and
NAME, FILTERED_TO_EXPLAINED and the rest are only read to group the figures. For each
spectrum quorva-cli lists the neutral molecules M of the record's ion type whose m/z lies
within --ppm of PEPMASS (RDB >= -0.5; C 0-80, H 0-150, N 0-12, O 0-25, P 0-3, S 0-4,
F 0-12, Cl 0-6, Br 0-3, I 0-3 in the slot of D) and ranks them with the peaks as its
fragment spectrum:

    quorva-cli Mass=PEPMASS --ppm 5 --ion ADDUCT ... --format json --explain --rank \\
        --no-isotopes --msms PEAKS

(--no-isotopes: without a measured pattern the score does not need them).

"mass alone" ranks the same rows by their score less score_msms (the mass deviation and
the electron-parity prior: nearest first, closed-shell before radicals), "MS/MS" by the
score. A spectrum counts as top-1 when the first row's M has the true formula's element
counts, top-3 when it is among the first three; "in list" is the share whose truth is
among the candidates at all. Figures by groups: FILTERED_TO_EXPLAINED yes/no, polarity,
precursor m/z under 300, 300-500 and over 500. The time is the wall time of each run of
quorva-cli (one core each, --jobs at a time) and its CPU time, memory the largest peak
RSS of any run (both by GNU time, /usr/bin/time).

    /usr/bin/python3 tools/msms_benchmark.py --cli build/cli/quorva-cli \\
        --mgf ../shared/data/msms/massbank-dev.mgf --every 10 --jobs 2 --json /tmp/msms.json

With --via spectra the chosen spectra are ranked as a user ranks a file of them: one run of
"quorva-cli spectra" over an MGF of them (--top 3, every core; the search's tables and
the fragments' chunks shared as that command shares them), and one with --no-msms for
mass alone. It gives top-1 and top-3 and the time of the whole run (wall, CPU and peak
memory of the process, by GNU time), not each spectrum's time or "in list" (the
command writes the best three of each spectrum only). A spectrum with more candidates
than that command scores with fragments (--msms-candidates) is ranked by mass there.
"""

import argparse
import concurrent.futures
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

RANGES = ["RDB=-0.5", "C_min=0", "C_max=80", "H_max=150", "N_max=12", "O_max=25", "P_max=3",
          "S_max=4", "F_max=12", "Cl_max=6", "Br_max=3", "D_max=3", "C13_max=0", "N15_max=0",
          "Na_max=0", "Si_max=0"]
SLOTS = ["--slot", "3=I,126.904473,1"]


def read_mgf(path):
    records = []
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line == "BEGIN IONS":
                current = {"peaks": []}
            elif line == "END IONS":
                records.append(current)
                current = None
            elif current is not None and line:
                if "=" in line and not line[0].isdigit():
                    key, value = line.split("=", 1)
                    current[key] = value
                else:
                    mz, intensity = line.split()[:2]
                    current["peaks"].append((mz, intensity))
    return records


def counts(formula):
    out = {}
    for symbol, number in re.findall(r"([A-Z][a-z]?)(\d*)", formula):
        out[symbol] = out.get(symbol, 0) + (int(number) if number else 1)
    return {k: v for k, v in out.items() if v}


def run_one(args, index, record):
    """Runs quorva-cli on one spectrum; returns the case's figures."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for mz, intensity in record["peaks"]:
            f.write(f"{mz} {intensity}\n")
        peaks = f.name
    command = [args.cli, "Mass=" + record["PEPMASS"], "--ppm", str(args.ppm),
               "--ion", record["ADDUCT"], *RANGES, *SLOTS, "--format", "json", "--explain",
               "--rank", "--no-isotopes", "--msms", peaks, "--jobs", "1", *args.cli_arg]
    # GNU time measures the run itself: its CPU time and peak memory (the
    # children's figures of this process would count its own pages too).
    measured = peaks + ".time"
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-o", measured, "-f", "%U %S %M", *command],
                          capture_output=True, text=True, check=False)
    seconds = time.monotonic() - start
    with open(measured, encoding="utf-8") as f:
        user, system, kib = f.read().split()[-3:]
    os.unlink(measured)
    os.unlink(peaks)
    case = {"index": index, "title": record.get("TITLE", ""), "seconds": seconds,
            "precursor": float(record["PEPMASS"]), "polarity": record.get("IONMODE", ""),
            "filtered": record.get("FILTERED_TO_EXPLAINED", ""), "ion": record["ADDUCT"],
            "truth": record.get("FORMULA", ""), "cpu_seconds": float(user) + float(system),
            "peak_mib": int(kib) / 1024.0}
    if done.returncode != 0:
        case["error"] = done.stderr.strip()
        return case
    rows = [r for r in json.loads(done.stdout)["rows"] if len(r) > 4 and r[4]]
    truth = counts(record["FORMULA"])
    place = {"msms": None, "mass": None}
    mass_scores = []
    for i, row in enumerate(rows):
        o = row[4]
        if o.get("score") is not None:
            mass_scores.append((-(o["score"] - o.get("score_msms", 0.0)), i))
        if place["msms"] is None and counts(row[0]) == truth:
            place["msms"] = i + 1
    mass_scores.sort()
    for rank, (_, i) in enumerate(mass_scores):
        if counts(rows[i][0]) == truth:
            place["mass"] = rank + 1
            break
    case.update(candidates=len(rows), place_msms=place["msms"], place_mass=place["mass"])
    if rows:
        best = rows[0][4]
        case.update(best=rows[0][0], explained_intensity=best.get("explained_intensity"))
    return case


def write_mgf(path, records, chosen):
    """The chosen records as an MGF of their own: only what quorva-cli reads."""
    with open(path, "w", encoding="utf-8") as f:
        for i in chosen:
            r = records[i]
            f.write("BEGIN IONS\n")
            f.write(f"TITLE=case {i}\n")
            for key in ("PEPMASS", "CHARGE", "IONMODE", "ADDUCT"):
                if key in r:
                    f.write(f"{key}={r[key]}\n")
            for mz, intensity in r["peaks"]:
                f.write(f"{mz} {intensity}\n")
            f.write("END IONS\n")


def run_spectra(args, mgf, extra):
    """One run of quorva-cli spectra; its records by case and its GNU time figures."""
    measured = mgf + ".time"
    command = [args.cli, "spectra", mgf, "--ppm", str(args.ppm), "--top", "3", "--format",
               "json", *RANGES, *SLOTS, "--jobs", str(args.jobs), *extra, *args.cli_arg]
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-o", measured, "-f", "%U %S %M", *command],
                          capture_output=True, text=True, check=False)
    seconds = time.monotonic() - start
    with open(measured, encoding="utf-8") as f:
        user, system, kib = f.read().split()[-3:]
    os.unlink(measured)
    if done.returncode != 0:
        raise SystemExit(f"quorva-cli spectra failed: {done.stderr.strip()}")
    ranked = {}
    for line in done.stdout.splitlines():
        o = json.loads(line)
        case = int(o["title"].split()[1])
        if o.get("formula"):
            ranked.setdefault(case, []).append((o["rank"], o["formula"]))
    for rows in ranked.values():
        rows.sort()
    return ranked, {"wall": seconds, "cpu": float(user) + float(system),
                    "peak_mib": int(kib) / 1024.0}


def via_spectra(args, records, chosen):
    with tempfile.TemporaryDirectory() as folder:
        mgf = os.path.join(folder, "chosen.mgf")
        write_mgf(mgf, records, chosen)
        msms, msms_time = run_spectra(args, mgf, [])
        mass, mass_time = run_spectra(args, mgf, ["--no-msms"])
    cases = []
    for i in chosen:
        r = records[i]
        truth = counts(r["FORMULA"])
        case = {"index": i, "title": r.get("TITLE", ""), "precursor": float(r["PEPMASS"]),
                "polarity": r.get("IONMODE", ""), "filtered": r.get("FILTERED_TO_EXPLAINED", ""),
                "ion": r["ADDUCT"], "truth": r.get("FORMULA", "")}
        for key, ranked in (("place_msms", msms), ("place_mass", mass)):
            case[key] = next((rank for rank, formula in ranked.get(i, [])
                              if counts(formula) == truth), None)
        cases.append(case)
    print(table(cases, in_list=False))
    print(f"\n{len(cases)} spectra; quorva-cli spectra with MS/MS: {msms_time['wall']:.1f} s wall, "
          f"{msms_time['cpu']:.1f} s CPU ({msms_time['cpu'] / len(cases):.3f} s a spectrum), "
          f"peak memory {msms_time['peak_mib']:.0f} MB; mass alone: {mass_time['wall']:.1f} s "
          f"wall, {mass_time['cpu']:.1f} s CPU")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"via": "spectra", "msms_run": msms_time, "mass_run": mass_time,
                       "jobs": args.jobs, "cases": cases}, f, indent=1)
    return 0


def group_of(case):
    p = case["precursor"]
    size = "< 300" if p < 300 else ("300-500" if p <= 500 else "> 500")
    return [("all", ""), ("filtered", case["filtered"]), ("polarity", case["polarity"]),
            ("precursor", size)]


def table(cases, in_list=True):
    groups = {}
    for c in cases:
        for key in group_of(c):
            groups.setdefault(key, []).append(c)
    lines = ["group                 n   in list  mass top-1 top-3   MS/MS top-1 top-3"]
    for key in sorted(groups, key=lambda k: (k[0] != "all", k)):
        g = groups[key]
        n = len(g)
        share = lambda f: 100.0 * sum(1 for c in g if f(c)) / n
        inlist = share(lambda c: c.get("place_msms") is not None) if in_list else float("nan")
        m1 = share(lambda c: c.get("place_mass") == 1)
        m3 = share(lambda c: (c.get("place_mass") or 99) <= 3)
        s1 = share(lambda c: c.get("place_msms") == 1)
        s3 = share(lambda c: (c.get("place_msms") or 99) <= 3)
        name = f"{key[0]} {key[1]}".strip()
        lines.append(f"{name:18} {n:5}   {inlist:5.1f}   {m1:5.1f} {m3:5.1f}        {s1:5.1f} {s3:5.1f}")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default="build/cli/quorva-cli")
    parser.add_argument("--mgf", default="../shared/data/msms/massbank-dev.mgf")
    parser.add_argument("--ppm", type=float, default=5.0)
    parser.add_argument("--every", type=int, default=1, help="every Nth spectrum")
    parser.add_argument("--offset", type=int, default=0, help="the first spectrum (from 0)")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--json", help="write the figures and every case here")
    parser.add_argument("--via", choices=["single", "spectra"], default="single",
                        help="single searches, one a spectrum (default), or one run of "
                        "quorva-cli spectra over them all")
    parser.add_argument("--cli-arg", action="append", default=[],
                        help="one more argument for quorva-cli (repeatable)")
    args = parser.parse_args()

    records = read_mgf(args.mgf)
    chosen = list(range(args.offset, len(records), args.every))
    if args.via == "spectra":
        return via_spectra(args, records, chosen)
    start = time.monotonic()
    cases = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_one, args, i, records[i]) for i in chosen]
        for future in concurrent.futures.as_completed(futures):
            cases.append(future.result())
    wall = time.monotonic() - start
    cases.sort(key=lambda c: c["index"])
    errors = [c for c in cases if "error" in c]
    seconds = [c["seconds"] for c in cases]
    cpu = [c["cpu_seconds"] for c in cases]
    print(table([c for c in cases if "error" not in c]))
    print(f"\n{len(cases)} spectra in {wall:.1f} s with {args.jobs} jobs; wall time per spectrum "
          f"median {statistics.median(seconds):.3f} s, mean {statistics.mean(seconds):.3f} s, "
          f"longest {max(seconds):.2f} s; CPU time per spectrum median "
          f"{statistics.median(cpu):.3f} s, mean {statistics.mean(cpu):.3f} s, longest "
          f"{max(cpu):.2f} s, total {sum(cpu):.0f} s; largest peak memory of a run "
          f"{max(c['peak_mib'] for c in cases):.0f} MB")
    cands = [c["candidates"] for c in cases if "candidates" in c]
    if cands:
        print(f"candidates: median {statistics.median(cands):.0f}, largest {max(cands)}")
    for c in errors[:10]:
        print(f"error in spectrum {c['index']} ({c['title']}): {c['error']}", file=sys.stderr)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"wall_seconds": wall, "jobs": args.jobs, "cases": cases}, f, indent=1)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
