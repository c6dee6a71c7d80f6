#!/usr/bin/python3
"""Reference graph facts for the topology tests.

Writes, for each molecule of the table, a MOL file with explicit hydrogens
twice into OUTDIR: NAME_kekule.mol (single and double bonds) and
NAME_aromatic.mol (aromatic bonds as order 4). Then prints, per file:

    M <file> <atoms> <bonds> <fragments>
    A <index> <H neighbours> <degree> <in ring 0/1> <element>
    ...
    E

to FACTS when given, else to standard output.

usage: mol_reference.py OUTDIR [FACTS]
"""
import os
import sys

from rdkit import Chem
from rdkit.Chem import AllChem

MOLECULES = [
    ("ethanol", "CCO"),
    ("ethyl_acetate", "CCOC(C)=O"),
    ("butan_2_ol", "CCC(C)O"),
    ("cyclohexene", "C1CCC=CC1"),
    ("toluene", "Cc1ccccc1"),
    ("pyridine", "c1ccncc1"),
    ("vinyl_chloride", "C=CCl"),
    ("propyne", "CC#C"),
    ("acetic_acid_methylamine", "CC(=O)O.CN"),
]


def build(smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    AllChem.Compute2DCoords(mol)
    return mol


def facts(mol, name):
    ring = mol.GetRingInfo()
    lines = ["M %s %d %d %d" % (name, mol.GetNumAtoms(), mol.GetNumBonds(), len(Chem.GetMolFrags(mol)))]
    for atom in mol.GetAtoms():
        h = sum(1 for n in atom.GetNeighbors() if n.GetAtomicNum() == 1)
        lines.append("A %d %d %d %d %s" % (atom.GetIdx(), h, atom.GetDegree(),
                                           1 if ring.NumAtomRings(atom.GetIdx()) > 0 else 0, atom.GetSymbol()))
    lines.append("E")
    return lines


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    out = []
    for name, smiles in MOLECULES:
        mol = build(smiles)
        kekule = Chem.Mol(mol)
        Chem.Kekulize(kekule, clearAromaticFlags=True)
        for kind, m, block in (("kekule", kekule, Chem.MolToMolBlock(kekule, kekulize=False)),
                               ("aromatic", mol, Chem.MolToMolBlock(mol, kekulize=False))):
            file_name = "%s_%s.mol" % (name, kind)
            with open(os.path.join(outdir, file_name), "w") as f:
                f.write(block)
            out.extend(facts(m, file_name))
    text = "\n".join(out) + "\n"
    if len(argv) > 2:
        with open(argv[2], "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
