// The vertices of an OBJ file, as an authoring tool exports a posed frame: every `v` line of every
// group, in file order. The rest of the file (normals, texture coordinates, faces, groups,
// materials) says nothing about where the vertices are and is passed over. OBJ is not fbxbake's
// format, so its spelling is taken as exporters write it (spaces or tabs, LF or CR LF, any
// decimal or exponent notation); a `v` line that does not hold a position is an error naming its line.

import { FormatError } from './text-format.js';

const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/**
 * Reads the positions of the `v` lines of `text`: x y z per vertex, in file order, as a
 * Float64Array. A vertex may carry a w or a colour after its position (four to seven numbers);
 * those are ignored. Throws FormatError naming `file` and the line for a `v` line that is not
 * three to seven numbers, or when the file has no `v` line.
 */
export function readObjVertices(text, file) {
  let values = new Float64Array(3 * 1024);
  let count = 0;
  let line = 0;
  let start = 0;
  while (start < text.length) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    ++line;
    const firstLine = line;
    let content = text.slice(start, end);
    start = end + 1;
    // A line ending in a backslash goes on on the next line.
    while (content.endsWith('\\') || content.endsWith('\\\r')) {
      if (start >= text.length) break;
      let next = text.indexOf('\n', start);
      if (next < 0) next = text.length;
      content = content.replace(/\\\r?$/, ' ') + text.slice(start, next);
      start = next + 1;
      ++line;
    }
    if (!(content.startsWith('v ') || content.startsWith('v\t'))) continue;
    const fields = content.slice(2).trim().split(/[ \t]+/);
    if (fields.length < 3 || fields.length > 7 || !fields.every((field) => NUMBER.test(field))) {
      const shownLine = content.trimEnd();
      throw new FormatError(file, firstLine, `a vertex is three numbers (x y z, then maybe w or a colour), not ${JSON.stringify(shownLine.length > 60 ? `${shownLine.slice(0, 60)}…` : shownLine)}`);
    }
    if (count + 3 > values.length) {
      const grown = new Float64Array(values.length * 2);
      grown.set(values);
      values = grown;
    }
    values[count++] = Number(fields[0]);
    values[count++] = Number(fields[1]);
    values[count++] = Number(fields[2]);
  }
  if (count === 0) throw new FormatError(file, Math.max(line, 1), 'the file has no vertex (no "v" line)');
  return values.slice(0, count);
}

/** The vertices of the OBJ `obj` (its text, or a File), as readObjVertices; a File that cannot be read is named. */
export async function readObj(obj, name) {
  let text = obj;
  if (typeof obj !== 'string') {
    try {
      text = await obj.text();
    } catch (error) {
      throw new Error(`${name}: could not be read (${error.message})`);
    }
  }
  return readObjVertices(text, name);
}
