// Reads our .adi with an independent parser (adif-parser-ts) and checks it
// against the CSV export it was made from. Both files are Windows-1252;
// read as latin1 one byte is one character, so lengths and values compare.
'use strict';
const fs = require('fs');
const { AdifParser } = require('adif-parser-ts');

const [csvPath, adiPath] = process.argv.slice(2);
const csv = fs.readFileSync(csvPath, 'latin1');
const adi = fs.readFileSync(adiPath, 'latin1');

// ";"-separated, quoted values may hold ";", quotes and line breaks.
function parseCsv(text) {
  const rows = [];
  let row = [], field = '', quoted = false, start = true;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') { field += '"'; i++; } else quoted = false;
      } else field += ch;
    } else if (ch === '"' && start) { quoted = true; start = false; continue; }
    else if (ch === ';') { row.push(field); field = ''; start = true; continue; }
    else if (ch === '\n' || (ch === '\r' && text[i + 1] === '\n')) {
      if (ch === '\r') i++;
      row.push(field); rows.push(row); row = []; field = ''; start = true; continue;
    } else field += ch;
    start = false;
  }
  if (field !== '' || row.length) { row.push(field); rows.push(row); }
  return rows;
}

const failures = [];
function fail(msg) { if (failures.length < 20) failures.push(msg); }

const table = parseCsv(csv);
const header = table.shift();
const parsed = AdifParser.parseAdi(adi);
const eorCount = (adi.match(/<EOR>/g) || []).length;

if (parsed.records.length !== table.length) fail(`${parsed.records.length} records, the CSV holds ${table.length}`);
if (eorCount !== table.length) fail(`${eorCount} <EOR> tags for ${table.length} QSOs`);
if (parsed.header.adif_ver !== '3.1.4') fail(`ADIF_VER ${parsed.header.adif_ver}`);
if (parsed.header.programid !== 'VyrCW') fail(`PROGRAMID ${parsed.header.programid}`);

// Standard fields that carry a column as it is, unless our own field does.
const plain = { CALL: 'HisCall', NAME: 'HisName', QTH: 'HisQth', STATION_CALLSIGN: 'MyCall',
  RST_SENT: 'HisRst', RST_RCVD: 'MyRst', MY_NAME: 'MyName', MY_CITY: 'MyQth', QSL_VIA: 'QslVia' };
let appChecked = 0, stdChecked = 0;
parsed.records.forEach((rec, i) => {
  const row = table[i];
  if (!row) return;
  const col = {};
  header.forEach((name, c) => { col[name] = row[c]; });
  for (const name of header.slice(1)) {
    const app = rec['app_vyrcw_' + name.toLowerCase()];
    if (app !== undefined) {
      appChecked++;
      if (app !== col[name]) fail(`record ${i + 1} ${name}: ${JSON.stringify(app)} != ${JSON.stringify(col[name])}`);
    }
  }
  for (const [field, name] of Object.entries(plain)) {
    const v = rec[field.toLowerCase()];
    if (v !== undefined && rec['app_vyrcw_' + name.toLowerCase()] === undefined) {
      stdChecked++;
      if (v !== col[name]) fail(`record ${i + 1} ${field}: ${JSON.stringify(v)} != ${JSON.stringify(col[name])}`);
    }
  }
  if (rec.qso_date !== undefined) {
    if (!/^\d{8}$/.test(rec.qso_date)) fail(`record ${i + 1} QSO_DATE ${rec.qso_date}`);
    const s = col.QsoStartD;
    if (s.slice(6, 10) + s.slice(3, 5) + s.slice(0, 2) !== rec.qso_date) fail(`record ${i + 1} QSO_DATE vs ${s}`);
  }
  if (rec.time_on !== undefined && !/^\d{4}(\d\d)?$/.test(rec.time_on)) fail(`record ${i + 1} TIME_ON ${rec.time_on}`);
});

if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(`adif-parser-ts read ${parsed.records.length} records; ${appChecked} application and ` +
            `${stdChecked} standard values match the export`);
