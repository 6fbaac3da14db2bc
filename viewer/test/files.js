// Small files in fbxbake's formats for the tests, and the ways the tests read them.

import assert from 'node:assert/strict';
import { readerFor } from '../src/read-file.js';
import { parseMeshFile } from './reference/mesh-file.js';
import { parseFrameFile } from './reference/frame-file.js';

/** The text of a file made of `lines`, each ended in CR LF. */
export function crlf(lines) {
  return lines.map((line) => `${line}\r\n`).join('');
}

// One mesh of three vertices; in the .amo each vertex has five lines.
export const SKINNED_LINES = [
  '1',
  '3',
  '0 0 0', '0 0 1', '0 1', '1 0 0 0', '0 0 0 0 ',
  '1.5 0 0', '0 0 1', '1 1', '0.7 0.3 0 0', '0 1 0 0 ',
  '0.33333 1.2346e+005 -1e-005', '0 0 1', '0 0.5', '0.5 0.25 0.25 0', '1 0 2 0 ',
  '3',
  '0 1 2 ',
];

/** The .smo lines of the same mesh: the .amo without weights and bone indices. */
export const STATIC_LINES = SKINNED_LINES.filter((_, i) => i < 2 || i > 16 || (i - 2) % 5 < 3);

/** `lines` with line `number` (counted from 1) replaced by `text`, or removed when undefined. */
export function withLine(lines, number, text) {
  const copy = [...lines];
  if (text === undefined) copy.splice(number - 1, 1);
  else copy[number - 1] = text;
  return copy;
}

// Two frames of three matrices each.
export const FRAME_LINES = [
  '2',
  '1',
  '1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1',
  '1 0 0 0 0 1 0 0 0 0 1 0 0 2.5 0 1',
  '1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1',
  '6.1232e-017 1 0 0 -1 6.1232e-017 0 0 0 0 1 0 0 0 0 1',
  '1 0 0 0 0 1 0 0 0 0 1 0 0 2.5 0.12346 1',
  '2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1',
];

// --- reading them: the viewer's streaming readers, held against the whole-text reference


const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });

/** Reads `bytes` with the viewer's reader of `kind` ('smo', 'amo', 'oaf'), fed `chunk` bytes at a time. */
export function readBytes(kind, bytes, file, chunk = Infinity) {
  const reader = readerFor(kind, file, bytes.length);
  const step = Math.min(chunk, Math.max(bytes.length, 1));
  for (let at = 0; at < bytes.length; at += step) reader.push(bytes.subarray(at, at + step));
  return reader.finish();
}

/** What the whole-text reader the page used before gives for `bytes`. */
export function readWhole(kind, bytes, file) {
  const text = decoder.decode(bytes);
  return kind === 'oaf' ? parseFrameFile(text, file) : parseMeshFile(text, file, kind === 'amo');
}

/** A read's outcome as text, values spelt so that -0 and NaN show: to compare two readers. */
export function outcome(read) {
  try {
    const { moves, ...data } = read(); // only the streaming reader says whether frames differ
    return JSON.stringify(data, (_, value) => (ArrayBuffer.isView(value)
      ? Array.from(value, (v) => (Object.is(v, -0) ? '-0' : Number.isNaN(v) ? 'NaN' : v))
      : value));
  } catch (error) {
    if (error.name !== 'FormatError') throw error;
    return `FormatError: ${error.message}`;
  }
}

/**
 * Reads `text` (its characters as UTF-8) whole and in chunks of 1, 2 and 7 bytes, so that values
 * and line ends fall across chunks; asserts each gives what the whole-text reader gives, values
 * and messages alike, and returns the whole read's result (or throws its FormatError).
 */
export function readText(kind, text, file) {
  const bytes = encoder.encode(text);
  const expected = outcome(() => readWhole(kind, bytes, file));
  for (const chunk of [Infinity, 1, 2, 7]) {
    assert.equal(outcome(() => readBytes(kind, bytes, file, chunk)), expected, `${file} read in chunks of ${chunk} bytes`);
  }
  return readBytes(kind, bytes, file);
}

/** `sources` ({ kind: { name, text } }) read as the page gives them to buildModel. */
export function readFiles(sources) {
  return Object.fromEntries(Object.entries(sources).map(([kind, { name, text }]) => {
    try {
      return [kind, { name, data: readText(kind, text, name) }];
    } catch (error) {
      return [kind, { name, message: error.message }];
    }
  }));
}
