// The static (.smo) and skinned (.amo) mesh files: a mesh count, then per mesh its vertex count,
// three lines per vertex (five in .amo: weights and bone indices follow), the index count and
// one line with every index. Nothing marks where a mesh ends, so a wrong count shows up later as
// a wrong line; the messages say which count the reader was following.

import { LineReader } from './text-reader.js';

/**
 * @typedef {object} MeshData
 * @property {Float32Array} positions  x y z per vertex
 * @property {Float32Array} normals    x y z per vertex
 * @property {Float32Array} uvs        u v per vertex
 * @property {Float32Array|null} weights   four per vertex (.amo only)
 * @property {Uint8Array|null} boneIndices four per vertex (.amo only)
 * @property {Uint32Array} indices    three per triangle
 * @property {number} firstLine       line of the mesh's vertex count
 * @property {number} linesPerVertex  3 or 5, to point back at a vertex's lines
 */

/**
 * Reads a .smo (`skinned` false) or .amo (`skinned` true) file.
 * Returns { meshes: MeshData[] }; throws FormatError naming `file` and the line.
 */
export function parseMeshFile(text, file, skinned) {
  const reader = new LineReader(text, file);
  const linesPerVertex = skinned ? 5 : 3;
  const meshCount = reader.count('the mesh count');
  // Every mesh takes at least three lines (vertex count, index count, index line).
  if (meshCount * 3 > reader.remaining) {
    reader.fail(`the mesh count ${meshCount} needs more lines than the file has`, 1);
  }
  const meshes = [];
  for (let m = 0; m < meshCount; ++m) {
    meshes.push(readMesh(reader, m, linesPerVertex));
  }
  reader.end(`the last of ${meshCount} meshes`);
  return { meshes };
}

function readMesh(reader, m, linesPerVertex) {
  const firstLine = reader.next + 1;
  const vertexCount = reader.count(`mesh ${m}: the vertex count`);
  if (vertexCount * linesPerVertex + 2 > reader.remaining) {
    reader.fail(`mesh ${m}: ${vertexCount} vertices need more lines than the file has left`, firstLine);
  }
  const skinned = linesPerVertex === 5;
  const mesh = {
    positions: new Float32Array(vertexCount * 3),
    normals: new Float32Array(vertexCount * 3),
    uvs: new Float32Array(vertexCount * 2),
    weights: skinned ? new Float32Array(vertexCount * 4) : null,
    boneIndices: skinned ? new Uint8Array(vertexCount * 4) : null,
    indices: null,
    firstLine,
    linesPerVertex,
  };
  // The vertex being read, for the messages: its number follows from the line.
  const field = (name) => () => `mesh ${m}, vertex ${Math.floor((reader.next - firstLine - 1) / linesPerVertex)}: the ${name}`;
  const position = field('position'), normal = field('normal'), uv = field('texture coordinate');
  const weights = field('weights'), boneIndices = field('bone indices');
  for (let v = 0; v < vertexCount; ++v) {
    reader.floats(position, 3, mesh.positions, v * 3);
    reader.floats(normal, 3, mesh.normals, v * 3);
    reader.floats(uv, 2, mesh.uvs, v * 2);
    if (skinned) {
      reader.floats(weights, 4, mesh.weights, v * 4);
      reader.indices(boneIndices, 4, 256, mesh.boneIndices, v * 4);
    }
  }
  const indexCount = reader.count(`mesh ${m}: the index count`);
  if (indexCount % 3 !== 0) {
    reader.fail(`mesh ${m}: the index count ${indexCount} is not a whole number of triangles`, reader.next);
  }
  mesh.indices = reader.indices(`mesh ${m}: the index line`, indexCount, vertexCount);
  return mesh;
}

/** The line number of a vertex's first line. */
export function vertexLine(mesh, v) {
  return mesh.firstLine + 1 + v * mesh.linesPerVertex;
}
