// Produces the reference token counts of this directory with the tiktoken npm
// package. Run once from the repository root after `make bootstrap`:
//   node tests/agent/testdata/o200k/make_golden.js
// It writes whitespace.txt and invalid_utf8.txt, counts.tsv (file name, count)
// and random.tsv (base64 of the text, count).
//
// Invalid UTF-8 cannot reach the reference encoder, which takes JavaScript
// strings; each invalid byte is replaced by U+FFFD first, exactly as the
// program's own decoder does, so the counts define that behaviour too.
'use strict';
const fs = require('fs');
const path = require('path');
const { get_encoding } = require(path.resolve(__dirname, '../../../../third_party/node_modules/tiktoken'));

const dir = __dirname;
const enc = get_encoding('o200k_base');

// Strict UTF-8 decoding; every byte that does not start a valid sequence
// becomes one U+FFFD.
function decodePerByte(buf) {
  let out = '';
  let i = 0;
  const cont = (k) => k < buf.length && (buf[k] & 0xc0) === 0x80;
  while (i < buf.length) {
    const c0 = buf[i];
    if (c0 < 0x80) { out += String.fromCharCode(c0); i += 1; continue; }
    if (c0 >= 0xc2 && c0 <= 0xdf && cont(i + 1)) {
      out += String.fromCodePoint(((c0 & 0x1f) << 6) | (buf[i + 1] & 0x3f)); i += 2; continue;
    }
    if (c0 >= 0xe0 && c0 <= 0xef && i + 2 < buf.length) {
      const c1 = buf[i + 1];
      const lo = c0 === 0xe0 ? 0xa0 : 0x80, hi = c0 === 0xed ? 0x9f : 0xbf;
      if (c1 >= lo && c1 <= hi && cont(i + 2)) {
        out += String.fromCodePoint(((c0 & 0x0f) << 12) | ((c1 & 0x3f) << 6) | (buf[i + 2] & 0x3f)); i += 3; continue;
      }
    }
    if (c0 >= 0xf0 && c0 <= 0xf4 && i + 3 < buf.length) {
      const c1 = buf[i + 1];
      const lo = c0 === 0xf0 ? 0x90 : 0x80, hi = c0 === 0xf4 ? 0x8f : 0xbf;
      if (c1 >= lo && c1 <= hi && cont(i + 2) && cont(i + 3)) {
        out += String.fromCodePoint(((c0 & 0x07) << 18) | ((c1 & 0x3f) << 12) | ((buf[i + 2] & 0x3f) << 6) | (buf[i + 3] & 0x3f));
        i += 4; continue;
      }
    }
    out += '\ufffd'; i += 1;
  }
  return out;
}

const count = (buf) => enc.encode_ordinary(decodePerByte(buf)).length;

// --- generated files ---
const ws = [
  ' '.repeat(1000), 'x', ' '.repeat(3), 'y\n', '\t'.repeat(50), 'z\n\n\n\n', ' \n \n  \n   ',
  'a', ' '.repeat(257), '\u3000\u3000\u00a0 b  \u2028\u2029c\r\n\r\n \t \r\n', '\n'.repeat(300),
  'end ', ' '.repeat(4096), '\n', '\u00a0'.repeat(40), 'q', ' '.repeat(17), '\u0085', ' '.repeat(9),
].join('');
fs.writeFileSync(path.join(dir, 'whitespace.txt'), ws);

const bad = Buffer.concat([
  Buffer.from('valid start '), Buffer.from([0xff, 0xfe, 0x80, 0xbf]), Buffer.from(' lone '),
  Buffer.from([0xe4, 0xb8]), Buffer.from('truncated 中'), Buffer.from([0xc0, 0x80, 0xed, 0xa0, 0x80]),
  Buffer.from(' overlong and surrogate '), Buffer.from([0xf4, 0x90, 0x80, 0x80, 0xf0, 0x9f, 0x98]),
  Buffer.from('x\n'), Buffer.from([0x41, 0xe2, 0x82, 0x41, 0xe2, 0x82, 0xac]), Buffer.from(" it's"),
  Buffer.from([0x27, 0xff, 0x73, 0x20, 0xce]),
]);
fs.writeFileSync(path.join(dir, 'invalid_utf8.txt'), bad);

// Pieces far longer than any token, one per line: the encoder cuts these into
// stretches and must still count exactly as the whole piece merges.
let lseed = 777;
const lrnd = (n) => { lseed = (lseed * 1103515245 + 12345) >>> 0; return ((lseed >>> 8) % n); };
const pick = (pool, n) => Array.from({ length: n }, () => pool[lrnd(pool.length)]).join('');
const longPieces = [
  pick('abcdefghijklmnopqrstuvwxyz', 30000),
  pick('etaoinshrdlu', 8000),
  'thequickbrownfoxjumpsoverthelazydog'.repeat(300),
  pick('=+-*/<>{}[]();:,.|&!?', 20000),
  'a'.repeat(3000),
  pick('的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经', 4000),
  'Ab' + pick('bcdefghijklmnopqrstuvwxyz', 9000) + "'ll",
];
fs.writeFileSync(path.join(dir, 'long_pieces.txt'), longPieces.join('\n'));

// --- counts of every text file ---
const names = fs.readdirSync(dir).filter((n) => n.endsWith('.txt')).sort();
fs.writeFileSync(path.join(dir, 'counts.tsv'),
  names.map((n) => `${n}\t${count(fs.readFileSync(path.join(dir, n)))}\n`).join(''));

// --- random texts from a pool that exercises every branch of the splitter ---
let seed = 20240607;
const rnd = (n) => { seed = (seed * 1103515245 + 12345) >>> 0; return ((seed >>> 8) % n); };
const atoms = [
  'a', 'b', 'z', 'A', 'Q', 'Z', 'hello', 'World', 'HTTP', 'json', '0', '7', '42', '12345', ' ', ' ', '  ', '\t',
  '\n', '\r', '\r\n', "'", "'s", "'S", "'t", "'re", "'VE", "'m", "'ll", "'LL", "'d", "'x", '\u017f', '\u212a',
  '.', ',', '!', '?', '/', '//', '\\', '-', '_', '(', ')', '{', '}', '"', '#', '@', '€', '©', '…', '—',
  '\u00a0', '\u3000', '\u2028', '\u0085', '\u000b', '\u000c', '中', '文字', '的', '。', ',', 'カ', 'ひ', '한',
  '\u0301', '\u0300', '\u093f', '\u0915', '\u20dd', '\u0e31', 'ǅ', 'ǈ', 'ʰ', 'ˈ', 'ا', 'ب', 'À', 'Ж', 'é', 'ж',
  'ß', '٣', 'Ⅻ', '½', '²', '🎉', '👩‍💻', '🇨🇳', '❤️', '\ufe0f', '\u200d', '\u00ad', '\u2060', '𝔘', '𝔲', '𐐀', '𐐨',
  Buffer.from([0xff]), Buffer.from([0x80]), Buffer.from([0xe4, 0xb8]), Buffer.from([0xc3]),
];
const lines = [];
for (let k = 0; k < 3000; k++) {
  const n = 1 + rnd(k < 2500 ? 24 : 200);
  const parts = [];
  for (let j = 0; j < n; j++) {
    const a = atoms[rnd(atoms.length)];
    parts.push(Buffer.isBuffer(a) ? a : Buffer.from(a, 'utf8'));
  }
  const buf = Buffer.concat(parts);
  lines.push(`${buf.toString('base64')}\t${count(buf)}\n`);
}
fs.writeFileSync(path.join(dir, 'random.tsv'), lines.join(''));
enc.free();
