#!/usr/bin/python3
"""Writes res/elements.txt, the element table shipped with Quorva.

Run with the system Python, which has Debian's python3-periodictable:

    /usr/bin/python3 tools/make_elements.py > res/elements.txt

The masses and abundances are copied digit for digit from the NIST table
carried by periodictable (periodictable.mass.massdata), not re-rounded, so the
file can be checked line by line against the published values.
"""

import sys

import periodictable
import periodictable.mass

RECORD_COUNT = 346  # the element table reads exactly this many records
LAST_ELEMENT = 92

# Valence used for counting rings plus double bonds (RDB = 1 + sum(n * (v - 2)) / 2):
# the usual covalent valence for the organic elements, the group valence for
# alkali and alkaline-earth metals, otherwise the most common oxidation state;
# 0 for the noble gases.
VALENCE = {
    "H": 1, "He": 0, "Li": 1, "Be": 2, "B": 3, "C": 4, "N": 3, "O": 2, "F": 1, "Ne": 0,
    "Na": 1, "Mg": 2, "Al": 3, "Si": 4, "P": 3, "S": 2, "Cl": 1, "Ar": 0,
    "K": 1, "Ca": 2, "Sc": 3, "Ti": 4, "V": 5, "Cr": 3, "Mn": 2, "Fe": 3, "Co": 2,
    "Ni": 2, "Cu": 2, "Zn": 2, "Ga": 3, "Ge": 4, "As": 3, "Se": 2, "Br": 1, "Kr": 0,
    "Rb": 1, "Sr": 2, "Y": 3, "Zr": 4, "Nb": 5, "Mo": 6, "Tc": 7, "Ru": 3, "Rh": 3,
    "Pd": 2, "Ag": 1, "Cd": 2, "In": 3, "Sn": 4, "Sb": 3, "Te": 2, "I": 1, "Xe": 0,
    "Cs": 1, "Ba": 2, "La": 3, "Ce": 3, "Pr": 3, "Nd": 3, "Pm": 3, "Sm": 3, "Eu": 3,
    "Gd": 3, "Tb": 3, "Dy": 3, "Ho": 3, "Er": 3, "Tm": 3, "Yb": 3, "Lu": 3,
    "Hf": 4, "Ta": 5, "W": 6, "Re": 7, "Os": 4, "Ir": 4, "Pt": 2, "Au": 3, "Hg": 2,
    "Tl": 1, "Pb": 2, "Bi": 3, "Po": 4, "At": 1, "Rn": 0, "Fr": 1, "Ra": 2, "Ac": 3,
    "Th": 4, "Pa": 5, "U": 6,
}

# Radionuclides used as tracers and labels (PET, SPECT, therapy, metabolic and
# environmental studies), in order of element and mass number. None occurs in
# the natural compositions; they follow the natural isotopes with abundance 0.
TRACERS = [
    (1, 3), (4, 7), (4, 10), (6, 11), (6, 14), (7, 13), (8, 15), (9, 18),
    (11, 22), (11, 24), (13, 26), (15, 32), (15, 33), (16, 35), (17, 36),
    (19, 42), (20, 45), (20, 47), (24, 51), (26, 55), (26, 59),
    (27, 57), (27, 58), (27, 60), (28, 63), (29, 64), (29, 67), (30, 65),
    (31, 67), (31, 68), (32, 68), (34, 75), (35, 76), (35, 77), (35, 82),
    (36, 85), (37, 82), (38, 89), (38, 90), (39, 90), (40, 89), (42, 99),
    (43, 99), (49, 111), (53, 123), (53, 124), (53, 125), (53, 129), (53, 131),
    (54, 133), (55, 137), (62, 153), (71, 177), (75, 186), (75, 188),
    (77, 192), (81, 201), (88, 223),
]


def published(text):
    """The value of a NIST entry such as "12.0000000(0)" as its published digits."""
    return text.split("(")[0]


def with_decimals(text, decimals):
    """Pads a decimal text with zeros to at least the given number of decimals."""
    whole, _, fraction = text.partition(".")
    return whole + "." + fraction.ljust(decimals, "0")


def read_nist_table():
    """(Z, symbol, A) -> (mass text, abundance text or "") from periodictable's copy."""
    table = {}
    for line in periodictable.mass.massdata.split("\n"):
        isotope, mass, abundance, _ = line.split(",")
        z, symbol, a = isotope.split("-")
        table[(int(z), int(a))] = (symbol, published(mass), published(abundance))
    return table


def build_records(table):
    records = []
    by_element = {}
    for (z, a), (symbol, mass, abundance) in sorted(table.items()):
        if 1 <= z <= LAST_ELEMENT and abundance:
            by_element.setdefault(z, []).append((a, symbol, mass, abundance))
    for z in sorted(by_element):
        isotopes = by_element[z]
        top = max(float(i[3]) for i in isotopes)
        assert sum(float(i[3]) == top for i in isotopes) == 1, f"tie in element {z}"
        for a, symbol, mass, abundance in isotopes:
            shown = symbol if float(abundance) == top else f"[{a}]{symbol}"
            records.append((a, shown, mass, abundance, VALENCE[symbol]))
    natural = len(records)
    for z, a in TRACERS:
        symbol, mass, abundance = table[(z, a)]
        assert not abundance and "#" not in mass, f"{a}{symbol} is not a plain tracer"
        records.append((a, f"[{a}]{symbol}", mass, "0", VALENCE[symbol]))
    assert len(records) == RECORD_COUNT, f"{len(records)} records, {natural} natural"
    assert len({r[1] for r in records}) == len(records), "symbols not unique"
    return records, natural


def main():
    records, natural = build_records(read_nist_table())
    out = sys.stdout
    out.write(
        f"""; Elements and isotopes for the element slots: {RECORD_COUNT} records.
; Columns: mass number, symbol, exact (monoisotopic) mass in u, percent relative abundance, valence.
; Source: NIST Atomic Weights and Isotopic Compositions (J. S. Coursey, D. J. Schwab, R. A. Dragoset):
;   relative atomic masses of the isotopes from the 1995 update to the Atomic Mass Evaluation
;   (G. Audi, A. H. Wapstra), isotopic compositions from IUPAC Isotopic Compositions of the
;   Elements 1997 (K. J. R. Rosman, P. D. P. Taylor); values as published, via periodictable {periodictable.__version__}.
; Records 1-{natural}: every isotope with a natural abundance, elements 1 to {LAST_ELEMENT}.
; Records {natural + 1}-{RECORD_COUNT}: radionuclides used as tracers and labels, abundance 0.
; Symbols: the most abundant isotope of an element has the plain symbol (C, Br); every other
;   isotope has its mass number in brackets ([13]C, [81]Br, [2]H).
; Valence: as counted for rings plus double bonds in organic formulas (H 1, C 4, N 3, O 2,
;   halogens 1, S 2, P 3, Si 4, B 3, alkali metals 1, alkaline earths 2, noble gases 0);
;   for the other elements the most common oxidation state.
; Generated by tools/make_elements.py; change the script, not this file.
;  A  symbol          exact mass  abundance  valence
;---  --------  ----------------  ---------  -------
"""
    )
    for a, symbol, mass, abundance, valence in records:
        out.write(f"{a:3d}  {symbol:<8s}  {with_decimals(mass, 6):>16s}  {abundance:>9s}  {valence:7d}\n")


if __name__ == "__main__":
    main()
