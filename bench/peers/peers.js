// Reference side of the side-by-side benchmark, run by node:
//   node peers.js PREFIX iso FORMULA...
//     per formula "formula TEXT MONO" and its peaks "peak MZ INTENSITY"
//     (relative to the strongest peak) from isotopic-distribution;
//   node peers.js PREFIX mf MZ PPM CHARGE RANGES DBE_LO DBE_HI HC_LO HC_HI
//     "mf KEY" for every ion found by mf-finder in MZ +- PPM with even
//     electrons, DBE and H/C in the given windows; KEY lists C H N O P S.
// PREFIX is the npm prefix holding both packages.
'use strict';
const path = require('path');

const [prefix, mode, ...rest] = process.argv.slice(2);
const modules = path.join(prefix, 'node_modules');

function isotopes(formulas) {
  const { IsotopicDistribution } = require(path.join(modules, 'isotopic-distribution'));
  for (const text of formulas) {
    const distribution = new IsotopicDistribution(text, { fwhm: 0.0002 });
    const mono = distribution.getParts()[0].monoisotopicMass;
    console.log(`formula ${text} ${mono.toFixed(9)}`);
    for (const p of distribution.getPeaks({ maxValue: 1 })) {
      console.log(`peak ${p.x.toFixed(9)} ${p.y.toExponential(9)}`);
    }
  }
}

const kElectrons = { C: 6, H: 1, N: 7, O: 8, P: 15, S: 16 };

function formulas(mz, ppm, charge, ranges, dbeLo, dbeHi, hcLo, hcHi) {
  const { findMFsSync } = require(path.join(modules, 'mf-finder', 'lib', 'src', 'findMFsSync.js'));
  const ionization = charge > 0 ? '+'.repeat(charge) : '-'.repeat(-charge);
  const found = findMFsSync(mz, { ranges, ionizations: ionization, precision: ppm, allowNeutral: false,
                                  limit: 1e6 });
  for (const m of found.mfs) {
    const n = (s) => m.atoms[s] || 0;
    let electrons = -charge;
    for (const s in kElectrons) electrons += kElectrons[s] * n(s);
    const dbe = n('C') + 1 + (n('N') + n('P') - n('H')) / 2;
    const c = n('C'), h = n('H');
    if (electrons % 2 !== 0 || dbe < dbeLo || dbe > dbeHi || h < hcLo * c || h > hcHi * c) continue;
    let key = '';
    for (const s of ['C', 'H', 'N', 'O', 'P', 'S']) {
      if (n(s) > 0) key += n(s) === 1 ? s : `${s}${n(s)}`;
    }
    console.log(`mf ${key}`);
  }
}

if (mode === 'iso') {
  isotopes(rest);
} else if (mode === 'mf') {
  const [mz, ppm, charge, ranges, dbeLo, dbeHi, hcLo, hcHi] = rest;
  formulas(Number(mz), Number(ppm), Number(charge), ranges, Number(dbeLo), Number(dbeHi), Number(hcLo), Number(hcHi));
} else {
  console.error('usage: node peers.js PREFIX iso FORMULA... | mf MZ PPM CHARGE RANGES DBE_LO DBE_HI HC_LO HC_HI');
  process.exit(2);
}
