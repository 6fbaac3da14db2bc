// The file readers the page runs: every case is read whole and in small chunks, and each reading
// must agree with the whole-text reader the page used before (see files.js).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FormatError, parseFloatToken } from '../src/text-format.js';
import { FRAME_LINES, SKINNED_LINES, STATIC_LINES, crlf, readText, withLine } from './files.js';

const parseMeshFile = (text, file, skinned) => readText(skinned ? 'amo' : 'smo', text, file);
const parseFrameFile = (text, file) => readText('oaf', text, file);

const f32 = (values) => Array.from(new Float32Array(values));

/** Runs `read` and returns the FormatError it throws. */
function formatError(read) {
  try {
    read();
  } catch (error) {
    assert.ok(error instanceof FormatError, `expected a FormatError, got ${error}`);
    return error;
  }
  assert.fail('the file was accepted');
}

test('a skinned and a static mesh file are read value by value', () => {
  const [skinned] = parseMeshFile(crlf(SKINNED_LINES), 'a.amo', true).meshes;
  assert.deepEqual(Array.from(skinned.positions), f32([0, 0, 0, 1.5, 0, 0, 0.33333, 123460, -0.00001]));
  assert.deepEqual(Array.from(skinned.normals), f32([0, 0, 1, 0, 0, 1, 0, 0, 1]));
  assert.deepEqual(Array.from(skinned.uvs), f32([0, 1, 1, 1, 0, 0.5]));
  assert.deepEqual(Array.from(skinned.weights), f32([1, 0, 0, 0, 0.7, 0.3, 0, 0, 0.5, 0.25, 0.25, 0]));
  assert.deepEqual(Array.from(skinned.boneIndices), [0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 2, 0]);
  assert.deepEqual(Array.from(skinned.indices), [0, 1, 2]);

  const [plain] = parseMeshFile(crlf(STATIC_LINES), 'a.smo', false).meshes;
  for (const field of ['positions', 'normals', 'uvs', 'indices']) {
    assert.deepEqual(plain[field], skinned[field], field);
  }
  assert.equal(plain.weights, null);
});

test('meshes follow each other by their counts; empty lists and empty meshes are allowed', () => {
  const cases = [
    { lines: ['0'], vertices: [], indices: [] },
    { lines: ['1', '0', '0', ''], vertices: [0], indices: [0] },
    { lines: ['2', '0', '0', '', ...SKINNED_LINES.slice(1)], vertices: [0, 3], indices: [0, 3] },
  ];
  for (const { lines, vertices, indices } of cases) {
    const { meshes } = parseMeshFile(crlf(lines), 'a.amo', true);
    assert.deepEqual(meshes.map((m) => m.positions.length / 3), vertices, lines.join('|'));
    assert.deepEqual(meshes.map((m) => m.indices.length), indices, lines.join('|'));
  }
});

test('floats are read in the spellings the converter writes, and only in those', () => {
  const valid = [
    ['0', 0], ['-0', -0], ['1.5', 1.5], ['0.33333', 0.33333], ['99999', 99999], ['0.0001', 0.0001],
    ['1e+005', 100000], ['1.2346e+005', 123460], ['-1e-005', -0.00001], ['6.1232e-017', 6.1232e-17],
    ['3.4028e+038', 3.4028e38], ['inf', Infinity], ['-inf', -Infinity], ['nan', NaN],
  ];
  for (const [token, value] of valid) assert.ok(Object.is(parseFloatToken(token), value), token);
  const invalid = [
    '', '1.0', '1.50', '+1', '.5', '1.', '01', '1e5', '1e+05', '1E+005', '1.2346e+0050', '0e+000',
    '12.5e+005', '-nan', 'NaN', 'Infinity', '+inf', '0x10', '1,5', ' 1', '1 ',
  ];
  for (const token of invalid) assert.equal(parseFloatToken(token), undefined, JSON.stringify(token));
  // In a file: read by the fast path where it takes the spelling, by these rules where it does not.
  for (const [token, value] of valid) {
    const [mesh] = parseMeshFile(crlf(withLine(STATIC_LINES, 3, `${token} 0 0`)), 'a.smo', false).meshes;
    assert.ok(Object.is(mesh.positions[0], Math.fround(value)), token);
  }
  for (const token of invalid.filter((t) => !/[ \r\n]/.test(t) && t !== '')) {
    assert.throws(() => parseMeshFile(crlf(withLine(STATIC_LINES, 3, `0 0 ${token}`)), 'a.smo', false), /is not a number/, token);
  }
});

test('damaged mesh files are refused with the line of the fault', () => {
  const amo = SKINNED_LINES;
  const cases = [
    { what: 'empty file', text: '', line: 1, reason: /empty/ },
    { what: 'LF line ends', text: amo.join('\n') + '\n', line: 1, reason: /LF alone/ },
    { what: 'one LF among CR LF', text: crlf(amo.slice(0, 4)) + `${amo[4]}\n` + crlf(amo.slice(5)), line: 5, reason: /LF alone/ },
    { what: 'no line end at the end', text: crlf(amo).slice(0, -2), line: 19, reason: /no line end/ },
    { what: 'cut after a vertex', text: crlf(amo.slice(0, 12)), line: 2, reason: /3 vertices need more lines/ },
    { what: 'one mesh too many announced', text: crlf(withLine(amo, 1, '2')), line: 19, reason: /ends where mesh 1: the vertex count/ },
    { what: 'a vertex too few announced', text: crlf(withLine(amo, 2, '2')), line: 13, reason: /the index count: expected 1 value, found 3/ },
    { what: 'huge vertex count', text: crlf(withLine(amo, 2, '4294967295')), line: 2, reason: /need more lines/ },
    { what: 'huge mesh count', text: crlf(withLine(amo, 1, '99999999999999999999')), line: 1, reason: /more lines than the file has/ },
    { what: 'count not a number', text: crlf(withLine(amo, 1, 'one')), line: 1, reason: /"one" is not a count/ },
    { what: 'count with a sign', text: crlf(withLine(amo, 18, '+3')), line: 18, reason: /not a count/ },
    { what: 'position of two values', text: crlf(withLine(amo, 3, '0 0')), line: 3, reason: /position: expected 3 values, found 2/ },
    { what: 'trailing space on a position', text: crlf(withLine(amo, 3, '0 0 0 ')), line: 3, reason: /should not end with a space/ },
    { what: 'two spaces between values', text: crlf(withLine(amo, 8, '1.5  0 0')), line: 8, reason: /exactly one space/ },
    { what: 'a float spelt otherwise', text: crlf(withLine(amo, 9, '0 0 1.0')), line: 9, reason: /"1.0" is not a number as fbxbake writes them/ },
    { what: 'a stray CR', text: crlf(withLine(amo, 10, '1 1\r')), line: 10, reason: /not a number/ },
    { what: 'weights of three values', text: crlf(withLine(amo, 11, '0.7 0.3 0')), line: 11, reason: /weights: expected 4/ },
    { what: 'bone indices without the trailing space', text: crlf(withLine(amo, 12, '0 1 0 0')), line: 12, reason: /should end with a space/ },
    { what: 'bone index past eight bits', text: crlf(withLine(amo, 17, '256 0 2 0 ')), line: 17, reason: /256 is out of range \(must be below 256\)/ },
    { what: 'negative bone index', text: crlf(withLine(amo, 17, '-1 0 2 0 ')), line: 17, reason: /"-1" is not an index/ },
    { what: 'index count not in triangles', text: crlf([...withLine(amo, 18, '4').slice(0, -1), '0 1 2 0 ']), line: 18, reason: /not a whole number of triangles/ },
    { what: 'index past the vertices', text: crlf(withLine(amo, 19, '0 1 3 ')), line: 19, reason: /3 is out of range \(must be below 3\)/ },
    { what: 'index line without the trailing space', text: crlf(withLine(amo, 19, '0 1 2')), line: 19, reason: /should end with a space/ },
    { what: 'fewer indices than counted', text: crlf(withLine(amo, 19, '0 1 ')), line: 19, reason: /expected 3 values, found 2/ },
    { what: 'a line after the last mesh', text: crlf([...amo, '0']), line: 20, reason: /unexpected line after the last of 1 meshes/ },
  ];
  for (const { what, text, line, reason } of cases) {
    const error = formatError(() => parseMeshFile(text, 'walk.amo', true));
    assert.equal(error.line, line, `${what}: ${error.message}`);
    assert.match(error.reason, reason, what);
    assert.ok(error.message.startsWith(`walk.amo, line ${line}: `), error.message);
  }
});

test('a .smo is read with three lines per vertex, so an .amo is not a .smo', () => {
  const error = formatError(() => parseMeshFile(crlf(SKINNED_LINES), 'walk.smo', false));
  assert.equal(error.line, 6);
  assert.match(error.reason, /vertex 1: the position: expected 3 values, found 4/);
});

test('a frame file gives every matrix in file order, frame by frame', () => {
  const frames = parseFrameFile(crlf(FRAME_LINES), 'walk.oaf');
  assert.equal(frames.frameCount, 2);
  assert.equal(frames.smallestBoneCount, 1);
  assert.equal(frames.matricesPerFrame, 3);
  const matrix = (k) => Array.from(frames.matrices.subarray(k * 16, k * 16 + 16));
  assert.deepEqual(matrix(1), f32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2.5, 0, 1]));
  assert.deepEqual(matrix(3), f32([6.1232e-17, 1, 0, 0, -1, 6.1232e-17, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]));
  assert.deepEqual(matrix(5), f32([2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1]));
});

test('frame files without matrices: no frames, or frames of no skinned mesh', () => {
  const cases = [
    { lines: ['0', '0'], frameCount: 0, perFrame: 0 },
    { lines: ['-3', '2'], frameCount: -3, perFrame: 0 },
    { lines: ['90', '0'], frameCount: 90, perFrame: 0 },
  ];
  for (const { lines, frameCount, perFrame } of cases) {
    const frames = parseFrameFile(crlf(lines), 'walk.oaf');
    assert.equal(frames.frameCount, frameCount);
    assert.equal(frames.matricesPerFrame, perFrame);
    assert.equal(frames.matrices.length, 0);
  }
});

test('damaged frame files are refused with the line of the fault', () => {
  const cases = [
    { what: 'frame count not a number', lines: withLine(FRAME_LINES, 1, '2.5'), line: 1, reason: /not an integer/ },
    { what: 'frame count -0', lines: withLine(FRAME_LINES, 1, '-0'), line: 1, reason: /not an integer/ },
    { what: 'frame count too large', lines: ['99999999999999999999', '0'], line: 1, reason: /too large/ },
    { what: 'negative bone count', lines: withLine(FRAME_LINES, 2, '-1'), line: 2, reason: /not a count/ },
    { what: 'no bone count', lines: ['2'], line: 1, reason: /ends where the smallest bone count/ },
    { what: 'matrices without frames', lines: withLine(FRAME_LINES, 1, '0'), line: 3, reason: /frame count is 0, yet matrix lines follow/ },
    { what: 'a matrix line missing', lines: withLine(FRAME_LINES, 8, undefined), line: 1, reason: /5 matrix lines do not divide into 2 frames/ },
    { what: 'more bones than a frame holds', lines: withLine(FRAME_LINES, 2, '4'), line: 2, reason: /at least 4 bones, but a frame holds 3/ },
    { what: 'fifteen values', lines: withLine(FRAME_LINES, 7, '1 0 0 0 0 1 0 0 0 0 1 0 0 2.5 0.12346'), line: 7, reason: /frame 1, matrix 1: expected 16 values, found 15/ },
    { what: 'a value spelt otherwise', lines: withLine(FRAME_LINES, 6, '6.1232e-17 1 0 0 -1 6.1232e-017 0 0 0 0 1 0 0 0 0 1'), line: 6, reason: /"6.1232e-17" is not a number/ },
    { what: 'trailing space', lines: withLine(FRAME_LINES, 3, `${FRAME_LINES[2]} `), line: 3, reason: /should not end with a space/ },
  ];
  for (const { what, lines, line, reason } of cases) {
    const error = formatError(() => parseFrameFile(crlf(lines), 'walk.oaf'));
    assert.equal(error.line, line, `${what}: ${error.message}`);
    assert.match(error.reason, reason, what);
  }
});

test('a frame file says whether its frames differ, so that still ones are not played', () => {
  const identity = '1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1';
  const cases = [
    { lines: FRAME_LINES, moves: true },
    { lines: ['3', '1', identity, identity, identity], moves: false },
    { lines: ['2', '1', identity, '1 0 0 0 0 1 0 0 0 0 1 0 -0 0 0 1'], moves: true }, // -0 is not 0
    { lines: ['90', '0'], moves: false },
    { lines: ['1', '2', identity, FRAME_LINES[3]], moves: false },
  ];
  for (const { lines, moves } of cases) assert.equal(parseFrameFile(crlf(lines), 'walk.oaf').moves, moves, lines.join('|'));
});
