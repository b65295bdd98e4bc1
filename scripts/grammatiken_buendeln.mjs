// Packs the grammars of the collection into one file: "LKGR0001", the length of a JSON index (4 bytes,
// little endian), the index, then every grammar (and LICENSE, NOTICE) compressed with zlib.
//   node grammatiken_buendeln.mjs PAKETORDNER AUSGABE
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { pathToFileURL } from 'node:url';

const [ordner, ausgabe] = process.argv.slice(2);
const meta = await import(pathToFileURL(path.join(ordner, 'index.js')).href);
const anzeige = new Map(meta.grammars.map((g) => [g.name, g.displayName]));
const injektionen = new Set(meta.injections.map((g) => g.name));

const teile = [];
let ab = 0;
function blob(daten) {
  const gepackt = zlib.deflateSync(daten, { level: 9 });
  const eintrag = { ab, laenge: gepackt.length, roh: daten.length };
  teile.push(gepackt);
  ab += gepackt.length;
  return eintrag;
}

const grammatiken = [];
for (const datei of fs.readdirSync(path.join(ordner, 'grammars')).sort()) {
  if (!datei.endsWith('.json')) continue;
  const id = datei.slice(0, -5);
  const roh = fs.readFileSync(path.join(ordner, 'grammars', datei));
  const g = JSON.parse(roh.toString('utf8'));
  if (typeof g.scopeName !== 'string') continue;
  const knapp = Buffer.from(JSON.stringify(g), 'utf8');
  grammatiken.push({
    id,
    name: anzeige.get(id) ?? g.displayName ?? g.name ?? id,
    bereich: g.scopeName,
    endungen: Array.isArray(g.fileTypes) ? g.fileTypes.filter((x) => typeof x === 'string') : [],
    erste_zeile: typeof g.firstLineMatch === 'string' ? g.firstLineMatch : '',
    versteckt: injektionen.has(id),
    ...blob(knapp),
  });
}
const dateien = {};
for (const name of ['LICENSE', 'NOTICE']) dateien[name] = blob(fs.readFileSync(path.join(ordner, name)));

const index = Buffer.from(JSON.stringify({ grammatiken, dateien }), 'utf8');
const kopf = Buffer.alloc(12);
kopf.write('LKGR0001', 0, 'latin1');
kopf.writeUInt32LE(index.length, 8);
fs.writeFileSync(ausgabe, Buffer.concat([kopf, index, ...teile]));
