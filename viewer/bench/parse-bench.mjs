// How fast the viewer reads each kind of file: MB/s of the streaming readers the page runs in its
// workers, fed in 64 KiB chunks as a browser's file stream gives them, beside the whole-text
// reader they replaced (the reference of the tests) and the least any text reader must do (split
// the text on white space and convert every value), side by side in one run: the ratios are the
// figures to watch, the times depend on the machine.
//
//   npm run bench [-- --rounds N] [FILE.smo FILE.amo FILE.oaf ...]
//
// Without files it reads generated ones; with files, those (read into memory first).

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { parseFrameFile } from '../test/reference/frame-file.js';
import { parseMeshFile } from '../test/reference/mesh-file.js';
import { readerFor } from '../src/read-file.js';

const CHUNK = 64 * 1024;
const args = process.argv.slice(2);
let rounds = 5;
const paths = [];
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--rounds') rounds = Number(args[++i]);
  else paths.push(args[i]);
}

const spell = (value) => {
  const text = value.toPrecision(5);
  return text.includes('e') ? text : text.replace(/\.?0+$/, '');
};

function frameText(frames, bones) {
  const lines = [String(frames), String(bones)];
  for (let f = 0; f < frames; ++f) {
    for (let b = 0; b < bones; ++b) {
      lines.push(`0.70711 -0.70711 0 0 0.70711 0.70711 0 0 0 0 1 0 ${spell(f * 0.01 + b)} 1.2346e+005 -1e-005 1`);
    }
  }
  return lines.map((l) => `${l}\r\n`).join('');
}

function meshText(vertices, skinned) {
  const lines = ['1', String(vertices)];
  for (let v = 0; v < vertices; ++v) {
    lines.push(`${spell(v * 0.001 + 0.1)} 0.5 -0.25`, '0 0.70711 0.70711', '0.125 0.875');
    if (skinned) lines.push('0.5 0.25 0.25 0', `${v % 200} 1 2 0 `);
  }
  const indices = Array.from({ length: vertices - (vertices % 3) }, (_, i) => i);
  lines.push(String(indices.length), indices.map((i) => `${i} `).join(''));
  return lines.map((l) => `${l}\r\n`).join('');
}

function streamed(kind, bytes) {
  const reader = readerFor(kind, `bench.${kind}`, bytes.length);
  for (let at = 0; at < bytes.length; at += CHUNK) reader.push(bytes.subarray(at, at + CHUNK));
  return reader.finish();
}

function wholeText(kind, text) {
  return kind === 'oaf' ? parseFrameFile(text, 'bench.oaf') : parseMeshFile(text, `bench.${kind}`, kind === 'amo');
}

function splitAndConvert(text) {
  let sum = 0;
  for (const token of text.split(/\s+/)) sum += Number(token) || 0;
  return sum;
}

function median(read) {
  const times = [];
  for (let r = 0; r < rounds; ++r) {
    const start = process.hrtime.bigint();
    read();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
}

const cases = paths.length > 0
  ? paths.map((file) => {
    const kind = path.extname(file).slice(1).toLowerCase();
    return [`${path.basename(file)}`, kind, readFileSync(file)];
  })
  : [
    ['.smo, 300000 vertices', 'smo', Buffer.from(meshText(300000, false), 'latin1')],
    ['.amo, 300000 vertices', 'amo', Buffer.from(meshText(300000, true), 'latin1')],
    ['.oaf, 3000 frames x 60 bones', 'oaf', Buffer.from(frameText(3000, 60), 'latin1')],
  ];

for (const [what, kind, bytes] of cases) {
  const mb = bytes.length / 1e6;
  const ours = median(() => streamed(kind, bytes));
  const line = [`${what}: ${mb.toFixed(1)} MB, streaming reader ${ours.toFixed(0)} ms (${(mb / ours * 1000).toFixed(0)} MB/s)`];
  // Strings over V8's largest (about 512 MB) cannot be made: the whole-text reader could not run.
  if (bytes.length < 500e6) {
    const text = bytes.toString('latin1');
    const before = median(() => wholeText(kind, text));
    const least = median(() => splitAndConvert(text));
    line.push(`whole-text reader ${before.toFixed(0)} ms (${(mb / before * 1000).toFixed(0)} MB/s)`,
      `split-and-convert ${least.toFixed(0)} ms`, `streaming / split-and-convert ${(ours / least).toFixed(2)}`);
  }
  console.log(line.join(', '));
}
