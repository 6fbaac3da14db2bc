// The animation frame file (.oaf): the frame count, the smallest cluster count among the skinned
// meshes, then per frame, per skinned mesh, per cluster one line of sixteen numbers (a matrix row
// by row, rows 0-2 the axes, row 3 the translation). The file does not say how many lines a frame
// has; that follows from the line count, and which of them belong to which mesh from the .amo
// (see skinning.js).

import { LineReader } from './text-reader.js';

/**
 * @typedef {object} FrameData
 * @property {number} frameCount        line 1, as written (may be 0 or negative)
 * @property {number} smallestBoneCount line 2
 * @property {number} matricesPerFrame  matrix lines per frame
 * @property {Float32Array} matrices    frame by frame, sixteen values per matrix, file order
 */

/** Reads a .oaf file. Throws FormatError naming `file` and the line. */
export function parseFrameFile(text, file) {
  const reader = new LineReader(text, file);
  const frameCount = reader.signed('the frame count');
  const smallestBoneCount = reader.count('the smallest bone count');
  const matrixLines = reader.remaining;
  const frames = Math.max(frameCount, 0);
  if (frames === 0 && matrixLines > 0) {
    reader.fail(`the frame count is ${frameCount}, yet matrix lines follow`);
  }
  if (frames > 0 && matrixLines % frames !== 0) {
    reader.fail(`${matrixLines} matrix lines do not divide into ${frameCount} frames`, 1);
  }
  const matricesPerFrame = frames > 0 ? matrixLines / frames : 0;
  if (matricesPerFrame > 0 && smallestBoneCount > matricesPerFrame) {
    reader.fail(`says a skinned mesh has at least ${smallestBoneCount} bones, but a frame holds ${matricesPerFrame} matrices`, 2);
  }
  const matrices = new Float32Array(matrixLines * 16);
  // Which matrix is being read follows from the line, for the messages.
  const matrix = () => {
    const line = reader.next - 3;
    return `frame ${Math.floor(line / matricesPerFrame)}, matrix ${line % matricesPerFrame}`;
  };
  for (let line = 0; line < matrixLines; ++line) reader.floats(matrix, 16, matrices, line * 16);
  return { frameCount, smallestBoneCount, matricesPerFrame, matrices };
}
