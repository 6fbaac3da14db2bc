// The vertices of an OBJ file, as an authoring tool exports a posed frame: every `v` line of every
// group, in file order, and which of them each group's faces use. Exporters list the vertices
// before the group that holds the faces (Maya under "g default", then "g X" for the faces), so a
// group's vertices are those its faces name, not the `v` lines written under it. Normals,
// texture coordinates and materials say nothing about where the vertices are and are passed
// over. OBJ is not fbxbake's
// format, so its spelling is taken as exporters write it (spaces or tabs, LF or CR LF, any
// decimal or exponent notation); a `v` line that does not hold a position is an error naming its line.

import { FormatError } from './text-format.js';

const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
const ELEMENT = /^[flp][ \t]/;
const REFERENCE = /^([+-]?\d+)(?:\/[+-]?\d*){0,2}$/;

/**
 * Reads the positions of the `v` lines of `text`: x y z per vertex, in file order, as a
 * Float64Array. A vertex may carry a w or a colour after its position (four to seven numbers);
 * those are ignored. Throws FormatError naming `file` and the line for a `v` line that is not
 * three to seven numbers, or when the file has no `v` line.
 */
export function readObjVertices(text, file) {
  return readObjParts(text, file).vertices;
}

/**
 * Reads `text` as readObjVertices does, and its groups: { vertices, groups }, where each group is
 * { names, indices }: the names of its `g` line (or of the `o` line before any `g`), and the
 * vertices its faces, lines and points use (Uint32Array, ascending, from 0). Groups of the same
 * names are one; a group without faces is left out. A face naming a vertex the file does not
 * have is a FormatError naming its line.
 */
export function readObjParts(text, file) {
  let values = new Float64Array(3 * 1024);
  let count = 0;
  const groups = new Map();
  let group = null;
  let names = ['default'];
  const late = []; // references past the vertices read so far: checked once all are
  const choose = (chosen) => {
    names = chosen.length > 0 ? chosen : ['default'];
    group = null;
  };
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
    if (ELEMENT.test(content)) {
      const key = names.join(' ');
      if (!group) {
        group = groups.get(key);
        if (!group) groups.set(key, group = { names, used: [] });
      }
      for (const field of content.slice(2).trim().split(/[ \t]+/)) {
        const match = REFERENCE.exec(field);
        const index = match ? Number(match[1]) : 0;
        const vertex = index < 0 ? count / 3 + index : index - 1;
        if (!match || index === 0 || vertex < 0) {
          throw new FormatError(file, firstLine, `${JSON.stringify(field)} names no vertex (there are ${count / 3} before this line)`);
        }
        if (vertex >= count / 3) late.push({ vertex, line: firstLine });
        group.used.push(vertex);
      }
      continue;
    }
    if (/^[go](?:[ \t]|$)/.test(content)) {
      // An object's name (Max writes "o Box001" then "g Box001") holds until a group line.
      choose(content.slice(1).trim().split(/[ \t]+/).filter(Boolean));
      continue;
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
  const vertexCount = count / 3;
  const wrong = late.find((reference) => reference.vertex >= vertexCount);
  if (wrong) throw new FormatError(file, wrong.line, `vertex ${wrong.vertex + 1} is named, but the file has ${vertexCount}`);
  return {
    vertices: values.slice(0, count),
    groups: [...groups.values()].map(({ names: groupNames, used }) => {
      const sorted = Uint32Array.from(used).sort();
      let kept = 0;
      for (let i = 0; i < sorted.length; ++i) if (i === 0 || sorted[i] !== sorted[i - 1]) sorted[kept++] = sorted[i];
      return { names: groupNames, indices: sorted.slice(0, kept) };
    }),
  };
}

/** The vertices and groups of the OBJ `obj` (its text, or a File), as readObjParts; a File that cannot be read is named. */
export async function readObj(obj, name) {
  let text = obj;
  if (typeof obj !== 'string') {
    try {
      text = await obj.text();
    } catch (error) {
      throw new Error(`${name}: could not be read (${error.message})`);
    }
  }
  return readObjParts(text, name);
}
