// Reference timing for tokenizer_bench: counts the o200k_base tokens of a file
// with the tiktoken npm package. Prints "<tokens> <seconds per pass>".
// Usage: node tokenizer_ref.js <node_modules dir> <file> <passes>
'use strict';
const fs = require('fs');
const path = require('path');
const { get_encoding } = require(path.join(process.argv[2], 'tiktoken'));

const text = new TextDecoder().decode(fs.readFileSync(process.argv[3]));
const passes = Number(process.argv[4]) || 3;
const enc = get_encoding('o200k_base');
let tokens = enc.encode_ordinary(text).length;  // warm-up
const t0 = process.hrtime.bigint();
for (let i = 0; i < passes; i++) tokens = enc.encode_ordinary(text).length;
const seconds = Number(process.hrtime.bigint() - t0) / 1e9 / passes;
console.log(`${tokens} ${seconds}`);
enc.free();
