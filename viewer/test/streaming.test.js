// The streaming readers against the whole-text reader on many damaged files: every byte of a
// file may end a chunk, and the fault a file is reported with must not depend on it (a bad line
// end anywhere wins, counts are checked against the lines left, matrices are named by frame).
// Then the reading of a File or a URL that feeds them.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { gzipSync } from 'node:zlib';
import { FRAME_LINES, SKINNED_LINES, STATIC_LINES, crlf, outcome, readBytes, readWhole } from './files.js';
import { Cancelled, readSource } from '../src/read-file.js';

// A fixed sequence, so that a failure can be replayed.
function randomSource(seed) {
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  return { next, below: (n) => Math.floor(next() * n), pick: (list) => list[Math.floor(next() * list.length)] };
}

const TWO_MESHES = ['2', ...SKINNED_LINES.slice(1), ...SKINNED_LINES.slice(1)];
const FILES = [
  ['amo', crlf(SKINNED_LINES)], ['amo', crlf(TWO_MESHES)], ['amo', crlf(['0'])], ['smo', crlf(STATIC_LINES)],
  ['oaf', crlf(FRAME_LINES)], ['oaf', crlf(['0', '0'])],
];
// What a damaged file may gain: separators, line ends, parts of numbers, letters, a character
// of two UTF-8 bytes, counts too large for the file.
const PIECES = [' ', ' ', '\r', '\n', '\r\n', '0', '1', '9', '.', '-', '+', 'e', 'x', 'é', 'i', 'n', 'f', 'a', '00', 'e+005', '4294967295', '99999999999999999999'];

function damage(text, random) {
  let damaged = text;
  for (let n = 1 + random.below(3); n > 0; --n) {
    const at = random.below(damaged.length + 1);
    const how = random.next();
    if (how < 0.3) damaged = damaged.slice(0, at) + damaged.slice(at + 1);
    else if (how < 0.6) damaged = damaged.slice(0, at) + random.pick(PIECES) + damaged.slice(at);
    else if (how < 0.8) damaged = damaged.slice(0, at) + random.pick(PIECES) + damaged.slice(at + 1);
    else if (how < 0.9) damaged = damaged.slice(0, at);
    else {
      const lines = damaged.split('\r\n');
      const line = random.below(lines.length);
      if (random.next() < 0.5) lines.splice(line, 1);
      else lines.splice(line, 0, random.pick(lines));
      damaged = lines.join('\r\n');
    }
  }
  return damaged;
}

test('damaged files are reported as the whole-text reader reports them, wherever the chunks end', () => {
  const random = randomSource(22);
  const encoder = new TextEncoder();
  const faults = new Set();
  for (let n = 0; n < 6000; ++n) {
    const [kind, text] = random.pick(FILES);
    const bytes = encoder.encode(damage(text, random));
    const expected = outcome(() => readWhole(kind, bytes, `f.${kind}`));
    // Chunks of random sizes, from one byte to the whole file.
    const chunk = random.next() < 0.3 ? Infinity : 1 + random.below(20);
    assert.equal(outcome(() => readBytes(kind, bytes, `f.${kind}`, chunk)), expected, JSON.stringify(new TextDecoder().decode(bytes)));
    faults.add(expected.replace(/\d+/g, '#').replace(/".*"/, '""'));
  }
  // The damage reaches the readers' many checks, not only the first line's.
  assert.ok(faults.size > 60, `only ${faults.size} kinds of outcome`);
});

test('every float spelling the fast path takes has the value Number gives it', () => {
  const random = randomSource(7);
  const digits = (count, first = '0123456789') => random.pick([...first]) + Array.from({ length: count - 1 }, () => random.pick([...'0123456789'])).join('');
  const spellings = [];
  for (let n = 0; n < 20000; ++n) {
    const sign = random.next() < 0.5 ? '-' : '';
    const fraction = random.next() < 0.7 ? `.${digits(random.below(12))}${random.pick([...'123456789'])}` : '';
    if (random.next() < 0.5) {
      const whole = random.next() < 0.3 ? '0' : digits(1 + random.below(17), '123456789');
      spellings.push(sign + whole + fraction);
    } else {
      const exponent = String(random.below(60)).padStart(3, '0');
      spellings.push(`${sign}${digits(1, '123456789')}${fraction}e${random.pick(['+', '-'])}${exponent}`);
    }
  }
  // A line of three values each, read in one chunk so that the fast path sees them whole.
  const lines = ['1', String(spellings.length / 3 | 0)];
  const count = spellings.length / 3 | 0;
  for (let v = 0; v < count; ++v) lines.push(spellings.slice(v * 3, v * 3 + 3).join(' '), '0 0 1', '0 0');
  lines.push('0', '');
  const [mesh] = readBytes('smo', new TextEncoder().encode(crlf(lines)), 'f.smo').meshes;
  for (let i = 0; i < count * 3; ++i) {
    assert.ok(Object.is(mesh.positions[i], Math.fround(Number(spellings[i]))), spellings[i]);
  }
});

// Arrays of such sizes cannot be made: a reader that tried would fail with a RangeError.
test('counts far beyond the bytes left are refused without making their arrays', () => {
  const cases = [
    { kind: 'amo', lines: ['1', '4294967295', '0 0 0', '0 0 1', '0 1', '1 0 0 0', '0 0 0 0 '], message: 'f.amo, line 2: mesh 0: 4294967295 vertices need more lines than the file has left' },
    { kind: 'smo', lines: ['1', '2', '0 0 0', '0 0 1', '0 0', '0 0 0', '0 0 1', '0 0', '3000000000', '0 1 1 '], message: 'f.smo, line 10: mesh 0: the index line: expected 3000000000 values, found 3 in "0 1 1"' },
    { kind: 'amo', lines: ['99999999999', '0', '0', ''], message: 'f.amo, line 1: the mesh count 99999999999 needs more lines than the file has' },
  ];
  for (const { kind, lines, message } of cases) {
    const bytes = new TextEncoder().encode(crlf(lines));
    assert.equal(outcome(() => readBytes(kind, bytes, `f.${kind}`)), `FormatError: ${message}`);
    assert.equal(outcome(() => readWhole(kind, bytes, `f.${kind}`)), `FormatError: ${message}`);
  }
});

test('a file is read from its stream with the bytes read reported, and a read can be stopped', async () => {
  const text = crlf(SKINNED_LINES);
  const file = new File([text], 'walk.amo');
  const progress = [];
  const { data } = await readSource({ kind: 'amo', name: 'walk.amo', file }, (read, total) => progress.push([read, total]));
  assert.equal(data.meshes.length, 1);
  assert.deepEqual(progress.at(0), [0, text.length]);
  assert.deepEqual(progress.at(-1), [text.length, text.length]);

  const cut = await readSource({ kind: 'amo', name: 'walk.amo', file: new File([text.slice(0, 20)], 'walk.amo') });
  assert.deepEqual(cut, { failure: 'format', message: 'walk.amo, line 2: mesh 0: 3 vertices need more lines than the file has left' });
  await assert.rejects(readSource({ kind: 'amo', name: 'walk.amo', file }, () => {}, () => true), Cancelled);
});

test('a file from a URL is read whether or not its length is announced, compressed or not', async (t) => {
  const text = crlf(FRAME_LINES);
  const server = http.createServer((request, response) => {
    if (request.url === '/plain.oaf') {
      response.writeHead(200, { 'content-length': text.length }).end(text);
    } else if (request.url === '/chunked.oaf') {
      response.writeHead(200);
      response.write(text.slice(0, 50));
      setTimeout(() => response.end(text.slice(50)), 20);
    } else if (request.url === '/compressed.oaf') {
      const body = gzipSync(text);
      // The length is that of the compressed bytes, not of the file.
      response.writeHead(200, { 'content-encoding': 'gzip', 'content-length': body.length }).end(body);
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  const origin = `http://127.0.0.1:${server.address().port}`;
  for (const name of ['plain.oaf', 'chunked.oaf', 'compressed.oaf']) {
    const { data } = await readSource({ kind: 'oaf', name, url: `${origin}/${name}` });
    assert.equal(data?.frameCount, 2, name);
    assert.equal(data.matrices.length, 6 * 16, name);
  }
  assert.deepEqual(await readSource({ kind: 'oaf', name: 'gone.oaf', url: `${origin}/gone.oaf` }), { failure: 'read', reason: 'HTTP 404' });
});
