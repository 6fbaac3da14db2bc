// The animation frame file (.oaf): the frame count, the smallest cluster count among the skinned
// meshes, then per frame, per skinned mesh, per cluster one line of sixteen numbers (a matrix row
// by row, rows 0-2 the axes, row 3 the translation). The file does not say how many lines a frame
// has; that follows from the line count, and which of them belong to which mesh from the .amo
// (see skinning.js).

import { COUNT, FLOATS, LineStream, SIGNED } from './line-stream.js';

/**
 * @typedef {object} FrameData
 * @property {number} frameCount        line 1, as written (may be 0 or negative)
 * @property {number} smallestBoneCount line 2
 * @property {number} matricesPerFrame  matrix lines per frame
 * @property {Float32Array} matrices    frame by frame, sixteen values per matrix, file order
 * @property {boolean} moves            whether any frame's matrices differ from frame 0's
 */

const FRAME_COUNT = 0, BONE_COUNT = 1, MATRIX = 2;
// The fewest bytes of a matrix line: sixteen one-digit values, fifteen spaces, CR LF.
const MIN_MATRIX_BYTES = 33;

/**
 * A reader of one .oaf file of `totalBytes` bytes: `push(bytes)` each chunk in order, then
 * `finish()`, which returns a FrameData or throws a FormatError naming `file` and the line.
 */
export function createFrameReader(file, totalBytes) {
  const reader = new FrameReader(file, totalBytes);
  return {
    push: (bytes) => reader.stream.push(bytes),
    finish() {
      reader.stream.finish();
      return reader.result();
    },
  };
}

class FrameReader {
  constructor(file, totalBytes) {
    this.step = FRAME_COUNT;
    this.frameCount = 0;
    this.smallestBoneCount = 0;
    this.matrices = new Float32Array(0);
    this.lines = 0; // matrix lines read
    this.firstMatrixByte = 0;
    this.maxLines = 0;
    this.complete = false;
    this.stream = new LineStream(file, totalBytes, this);
    this.stream.expect(SIGNED);
  }

  what() {
    if (this.step === FRAME_COUNT) return 'the frame count';
    if (this.step === BONE_COUNT) return 'the smallest bone count';
    // Which matrix a line holds follows from the file's line count.
    const index = this.lines;
    const frames = Math.max(this.frameCount, 0);
    return (lineCount) => {
      const perFrame = (lineCount - 2) / frames;
      return `frame ${Math.floor(index / perFrame)}, matrix ${index % perFrame}`;
    };
  }

  lineDone() {
    const stream = this.stream;
    if (this.step === MATRIX) {
      if (++this.lines * 16 >= this.matrices.length) this.grow();
      stream.expect(FLOATS, 16, false, this.matrices, this.lines * 16);
    } else if (this.step === FRAME_COUNT) {
      this.frameCount = stream.value;
      this.step = BONE_COUNT;
      stream.expect(COUNT);
    } else {
      this.smallestBoneCount = stream.value;
      this.startMatrices();
    }
  }

  startMatrices() {
    const stream = this.stream, frameCount = this.frameCount, smallest = this.smallestBoneCount;
    const frames = Math.max(frameCount, 0);
    stream.defer((lineCount) => {
      const matrixLines = lineCount - 2;
      if (frames === 0 && matrixLines > 0) return { line: 3, reason: `the frame count is ${frameCount}, yet matrix lines follow` };
      if (frames > 0 && matrixLines % frames !== 0) return { line: 1, reason: `${matrixLines} matrix lines do not divide into ${frameCount} frames` };
      const perFrame = frames > 0 ? matrixLines / frames : 0;
      if (perFrame > 0 && smallest > perFrame) {
        return { line: 2, reason: `says a skinned mesh has at least ${smallest} bones, but a frame holds ${perFrame} matrices` };
      }
      return null;
    }, frames === 0 && stream.remainingBytes() > 0);
    this.step = MATRIX;
    this.complete = true;
    this.firstMatrixByte = stream.lineStart;
    this.maxLines = Math.floor(stream.remainingBytes() / MIN_MATRIX_BYTES);
    this.matrices = new Float32Array(Math.min(this.maxLines, 1024) * 16);
    stream.expect(FLOATS, 16, false, this.matrices, 0);
  }

  // The line count is known only at the end: grow to what the bytes left suggest at the lines'
  // length so far, never past what they could hold.
  grow() {
    const stream = this.stream, lines = this.lines;
    const perLine = (stream.lineStart - this.firstMatrixByte) / lines;
    const expected = Math.ceil((lines + stream.remainingBytes() / perLine) * 1.01) + 16;
    const capacity = Math.min(this.maxLines, Math.max(expected, Math.floor(this.matrices.length / 16 * 1.5)));
    if (capacity <= lines) return; // more lines than the bytes can hold: one of them is at fault
    const grown = new Float32Array(capacity * 16);
    grown.set(this.matrices);
    this.matrices = grown;
  }

  result() {
    const frames = Math.max(this.frameCount, 0);
    const used = this.lines * 16;
    const matrices = this.matrices.length === used ? this.matrices : this.matrices.slice(0, used);
    const matricesPerFrame = frames > 0 ? this.lines / frames : 0;
    return {
      frameCount: this.frameCount,
      smallestBoneCount: this.smallestBoneCount,
      matricesPerFrame,
      matrices,
      moves: framesDiffer(matrices, matricesPerFrame * 16),
    };
  }
}

// Compared as bits: a scene whose frames are all alike has nothing to play.
function framesDiffer(matrices, perFrame) {
  if (perFrame === 0) return false;
  const bits = new Uint32Array(matrices.buffer, matrices.byteOffset, matrices.length);
  for (let frame = perFrame; frame < bits.length; frame += perFrame) {
    for (let i = 0; i < perFrame; ++i) {
      if (bits[frame + i] !== bits[i]) return true;
    }
  }
  return false;
}
