// The static (.smo) and skinned (.amo) mesh files: a mesh count, then per mesh its vertex count,
// three lines per vertex (five in .amo: weights and bone indices follow), the index count and
// one line with every index. Nothing marks where a mesh ends, so a wrong count shows up later as
// a wrong line; the messages say which count the reader was following.

import { COUNT, EXTRA, FLOATS, INDICES, LineStream } from './line-stream.js';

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

const MESH_COUNT = 0, VERTEX_COUNT = 1, POSITION = 2, NORMAL = 3, UV = 4, WEIGHTS = 5, BONES = 6;
const INDEX_COUNT = 7, INDEX_LINE = 8, END = 9;
const FIELD_NAMES = ['', '', 'position', 'normal', 'texture coordinate', 'weights', 'bone indices'];

// The fewest bytes a vertex can be written in: "0 0 0", "0 0 0", "0 0" and, in .amo, "0 0 0 0"
// and "0 0 0 0 ", each with CR LF. A count that cannot fit in the bytes left gets no arrays.
const MIN_VERTEX_BYTES = { 3: 19, 5: 38 };
const NONE = { f32: new Float32Array(0), u8: new Uint8Array(0), u32: new Uint32Array(0) };

/**
 * A reader of one .smo (`skinned` false) or .amo (`skinned` true) file of `totalBytes` bytes:
 * `push(bytes)` each chunk in order, then `finish()`, which returns { meshes: MeshData[] } or
 * throws a FormatError naming `file` and the line.
 */
export function createMeshReader(file, skinned, totalBytes) {
  const reader = new MeshReader(file, skinned ? 5 : 3, totalBytes);
  return {
    push: (bytes) => reader.stream.push(bytes),
    finish() {
      reader.stream.finish();
      return { meshes: reader.meshes };
    },
  };
}

class MeshReader {
  constructor(file, linesPerVertex, totalBytes) {
    this.linesPerVertex = linesPerVertex;
    this.step = MESH_COUNT;
    this.meshCount = 0;
    this.meshes = [];
    this.mesh = null;
    this.m = 0;
    this.v = 0;
    this.vertexCount = 0;
    this.complete = false;
    this.stream = new LineStream(file, totalBytes, this);
    this.stream.expect(COUNT);
  }

  what() {
    const { m, v } = this;
    switch (this.step) {
      case MESH_COUNT: return 'the mesh count';
      case VERTEX_COUNT: return `mesh ${m}: the vertex count`;
      case INDEX_COUNT: return `mesh ${m}: the index count`;
      case INDEX_LINE: return `mesh ${m}: the index line`;
      case END: return `the last of ${this.meshCount} meshes`;
      default: return `mesh ${m}, vertex ${v}: the ${FIELD_NAMES[this.step]}`;
    }
  }

  lineDone() {
    const stream = this.stream, mesh = this.mesh;
    switch (this.step) {
      case POSITION:
        this.expectVertexLine(NORMAL, 3, mesh.normals, 3);
        return;
      case NORMAL:
        this.expectVertexLine(UV, 2, mesh.uvs, 2);
        return;
      case UV:
        if (this.linesPerVertex === 5) this.expectVertexLine(WEIGHTS, 4, mesh.weights, 4);
        else this.nextVertex();
        return;
      case WEIGHTS:
        this.step = BONES;
        stream.expect(INDICES, 4, true, mesh.boneIndices, this.v * 4, 256);
        return;
      case BONES:
        this.nextVertex();
        return;
      case MESH_COUNT:
        this.countMeshes(stream.value);
        return;
      case VERTEX_COUNT:
        this.startMesh(stream.value);
        return;
      case INDEX_COUNT:
        this.countIndices(stream.value);
        return;
      case INDEX_LINE:
        this.meshes.push(mesh);
        if (++this.m < this.meshCount) this.expectMesh();
        else this.expectEnd();
        return;
      default:
        return;
    }
  }

  expectVertexLine(step, count, out, width) {
    this.step = step;
    this.stream.expect(FLOATS, count, false, out, this.v * width);
  }

  nextVertex() {
    if (++this.v < this.vertexCount) this.expectVertexLine(POSITION, 3, this.mesh.positions, 3);
    else this.expectIndexCount();
  }

  countMeshes(meshCount) {
    const stream = this.stream;
    this.meshCount = meshCount;
    // Every mesh takes at least three lines (vertex count, index count, index line), and every
    // line at least its two bytes of line end.
    stream.defer((lines) => (meshCount * 3 > lines - 1
      ? { line: 1, reason: `the mesh count ${meshCount} needs more lines than the file has` }
      : null), meshCount * 3 * 2 > stream.remainingBytes());
    if (meshCount === 0) this.expectEnd();
    else this.expectMesh();
  }

  expectMesh() {
    this.step = VERTEX_COUNT;
    this.stream.expect(COUNT);
  }

  expectEnd() {
    this.step = END;
    this.complete = true;
    this.stream.expect(EXTRA);
  }

  startMesh(vertexCount) {
    const stream = this.stream, m = this.m, perVertex = this.linesPerVertex;
    const firstLine = stream.line - 1;
    const left = stream.remainingBytes();
    stream.defer((lines) => (vertexCount * perVertex + 2 > lines - firstLine
      ? { line: firstLine, reason: `mesh ${m}: ${vertexCount} vertices need more lines than the file has left` }
      : null), (vertexCount * perVertex + 2) * 2 > left);
    const fits = vertexCount * MIN_VERTEX_BYTES[perVertex] + 5 <= left;
    const skinned = perVertex === 5;
    const size = fits ? vertexCount : 0;
    this.mesh = {
      positions: fits ? new Float32Array(size * 3) : NONE.f32,
      normals: fits ? new Float32Array(size * 3) : NONE.f32,
      uvs: fits ? new Float32Array(size * 2) : NONE.f32,
      weights: skinned ? (fits ? new Float32Array(size * 4) : NONE.f32) : null,
      boneIndices: skinned ? (fits ? new Uint8Array(size * 4) : NONE.u8) : null,
      indices: null,
      firstLine,
      linesPerVertex: perVertex,
    };
    this.vertexCount = vertexCount;
    this.v = 0;
    if (vertexCount > 0) this.expectVertexLine(POSITION, 3, this.mesh.positions, 3);
    else this.expectIndexCount();
  }

  expectIndexCount() {
    this.step = INDEX_COUNT;
    this.stream.expect(COUNT);
  }

  countIndices(indexCount) {
    const stream = this.stream;
    if (indexCount % 3 !== 0) {
      stream.fail(stream.line - 1, `mesh ${this.m}: the index count ${indexCount} is not a whole number of triangles`);
      return;
    }
    // Each index takes at least two bytes ("0 "), and the line its CR LF.
    const indices = indexCount * 2 + 2 <= stream.remainingBytes() ? new Uint32Array(indexCount) : NONE.u32;
    this.mesh.indices = indices;
    this.step = INDEX_LINE;
    stream.expect(INDICES, indexCount, true, indices, 0, this.vertexCount);
  }
}

/** The line number of a vertex's first line. */
export function vertexLine(mesh, v) {
  return mesh.firstLine + 1 + v * mesh.linesPerVertex;
}
