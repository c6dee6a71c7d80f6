#!/usr/bin/python3
"""Writes the coordinate-file fixtures of the residue-bond tests.

Each molecule is embedded in 3D from a SMILES text (fixed random seed,
force-field clean-up), its atoms are renamed to the XPLOR names of their
residue and written as ATOM lines (blank chain column, element in columns
77-78). Run once; the output is committed beside this script.
"""
import os
import sys

from rdkit import Chem
from rdkit.Chem import AllChem

# SMILES, residue name per heavy atom, heavy-atom names, hydrogen names per
# heavy atom (in the order of the hydrogens' indices).
MOLECULES = {
    "ala_gly.pdb": (
        "[NH3+][C@@H](C)C(=O)NCC(=O)[O-]",
        ["ALA"] * 5 + ["GLY"] * 5,
        [1] * 5 + [2] * 5,
        ["N", "CA", "CB", "C", "O", "N", "CA", "C", "OT1", "OT2"],
        {0: ["HT1", "HT2", "HT3"], 1: ["HA"], 2: ["HB1", "HB2", "HB3"], 5: ["HN"], 6: ["HA1", "HA2"]},
    ),
    "cytidine.pdb": (
        "OC[C@H]1O[C@@H](N2C=CC(N)=NC2=O)C[C@@H]1O",
        ["CYT"] * 16,
        [1] * 16,
        ["O5'", "C5'", "C4'", "O4'", "C1'", "N1", "C6", "C5", "C4", "N4", "N3", "C2", "O2", "C2'", "C3'", "O3'"],
        {0: ["H5T"], 1: ["H5'", "H5''"], 2: ["H4'"], 4: ["H1'"], 6: ["H6"], 7: ["H5"], 9: ["H41", "H42"],
         13: ["H2'", "H2''"], 14: ["H3'"], 15: ["H3T"]},
    ),
}


def atom_records(smiles, residues, numbers, heavy_names, hydrogen_names):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    if AllChem.EmbedMolecule(mol, randomSeed=20261216) != 0:
        raise SystemExit("embedding failed for " + smiles)
    AllChem.MMFFOptimizeMolecule(mol)
    pos = mol.GetConformer().GetPositions()
    heavy = len(heavy_names)
    records = []
    for i in range(heavy):
        records.append((heavy_names[i], residues[i], numbers[i], pos[i], mol.GetAtomWithIdx(i).GetSymbol()))
        hs = sorted(n.GetIdx() for n in mol.GetAtomWithIdx(i).GetNeighbors() if n.GetSymbol() == "H")
        names = hydrogen_names.get(i, [])
        if len(hs) != len(names):
            raise SystemExit("hydrogen names of atom %d do not fit" % i)
        for h, name in zip(hs, names):
            records.append((name, residues[i], numbers[i], pos[h], "H"))
    return records


def pdb_text(records):
    lines = []
    for serial, (name, residue, number, p, element) in enumerate(records, 1):
        field = name if len(name) == 4 else " " + name
        lines.append("ATOM  %5d %-4s %-3s  %4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n"
                     % (serial, field, residue, number, p[0], p[1], p[2], element))
    return "".join(lines) + "END\n"


def main():
    folder = os.path.dirname(os.path.abspath(sys.argv[0]))
    for file_name, entry in MOLECULES.items():
        with open(os.path.join(folder, file_name), "w") as out:
            out.write(pdb_text(atom_records(*entry)))


if __name__ == "__main__":
    main()
