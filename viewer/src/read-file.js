// One output file, from a picked or dropped File or a URL, read as bytes into its reader as they
// arrive. Runs in a worker (see read-worker.js), or on the page when workers cannot be made.

import { createFrameReader } from './frame-file.js';
import { createMeshReader } from './mesh-file.js';
import { ManifestError, createManifestReader } from './manifest.js';
import { FormatError } from './text-format.js';

const PROGRESS_EVERY_MS = 50;

/** The reader for a file of `kind` ('smo', 'amo', 'oaf' or 'manifest'). */
export function readerFor(kind, name, totalBytes) {
  if (kind === 'manifest') return createManifestReader(name, totalBytes);
  return kind === 'oaf' ? createFrameReader(name, totalBytes) : createMeshReader(name, kind === 'amo', totalBytes);
}

/** Thrown by a read that was asked to stop. */
export class Cancelled extends Error {}

/**
 * Reads `source` ({ kind, name, file } or { kind, name, url }) and parses it. `onProgress`
 * gets the bytes read so far and the total (null while unknown), now and then; `cancelled()` is
 * asked between chunks. Resolves with one of:
 * - { data }: the parsed file (see mesh-file.js and frame-file.js);
 * - { failure: 'read', reason }: the bytes could not be had (reason: a short text);
 * - { failure: 'format', message }: the file is not as fbxbake writes it (message names file and line).
 */
export async function readSource(source, onProgress = () => {}, cancelled = () => false) {
  let stream, total;
  try {
    ({ stream, total } = await openSource(source));
  } catch (error) {
    return { failure: 'read', reason: error.message };
  }
  const chunks = stream.getReader();
  let read = 0;
  let reported = -Infinity;
  const progress = (force) => {
    const now = Date.now();
    if (force || now - reported >= PROGRESS_EVERY_MS) {
      reported = now;
      onProgress(read, total);
    }
  };
  // Every allocation is sized from the file's length, so an unknown length (a compressed or
  // chunked response) is found by reading everything first.
  let held = total === null ? [] : null;
  let reader = total === null ? null : readerFor(source.kind, source.name, total);
  try {
    progress(true);
    for (;;) {
      if (cancelled()) throw new Cancelled();
      const { done, value } = await chunks.read();
      if (done) break;
      read += value.length;
      if (total !== null && read > total) throw new Changed(total, `more than ${total}`);
      if (held) held.push(value);
      else reader.push(value);
      progress(false);
    }
    if (total !== null && read !== total) throw new Changed(total, read);
    progress(true);
    if (held) {
      reader = readerFor(source.kind, source.name, read);
      for (const chunk of held) reader.push(chunk);
      held = null;
    }
    return { data: reader.finish() };
  } catch (error) {
    chunks.cancel().catch(() => {});
    if (error instanceof Cancelled) throw error;
    if (error instanceof FormatError || error instanceof ManifestError) return { failure: 'format', message: error.message };
    if (error instanceof Changed) return { failure: 'read', reason: error.message };
    // An array the browser would not make: the only allocations are the file's own arrays.
    if (error instanceof RangeError) return { failure: 'read', reason: `not enough memory for its arrays: ${error.message}` };
    return { failure: 'read', reason: error.message };
  }
}

class Changed extends Error {
  constructor(expected, read) {
    super(`it changed while being read: ${expected} bytes were expected, ${read} arrived`);
  }
}

async function openSource(source) {
  if (source.file) return { stream: source.file.stream(), total: source.file.size };
  const response = await fetch(source.url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const length = response.headers.get('content-length');
  const encoding = response.headers.get('content-encoding');
  // Content-Length counts the bytes sent, which are not the file's when they are compressed.
  const exact = length !== null && /^\d+$/.test(length) && (encoding === null || encoding === 'identity');
  return { stream: response.body ?? new Blob([]).stream(), total: exact ? Number(length) : null };
}

/** Every ArrayBuffer of a parsed file, to hand it over without copying. */
export function buffersOf(data) {
  const buffers = new Set();
  const add = (array) => { if (array) buffers.add(array.buffer); };
  if (data.takes) return []; // a manifest: plain values
  if (data.meshes) {
    for (const mesh of data.meshes) {
      for (const array of [mesh.positions, mesh.normals, mesh.uvs, mesh.weights, mesh.boneIndices, mesh.indices]) add(array);
    }
  } else {
    add(data.matrices);
  }
  return [...buffers];
}
