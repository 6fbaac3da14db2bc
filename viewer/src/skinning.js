// Skinning: which of a frame's matrices belong to which mesh, the bone data uploaded per mesh, and
// the deformation itself, once as GLSL for drawing and once as JavaScript over the very arrays
// uploaded, so that what the test hook reports is what the screen shows.
//
// A vertex v, as the row vector (x, y, z, 1), goes to sum_k weight_k * (v x M[bone_k]), where M is
// a file matrix (rows 0-2 the axes, row 3 the translation). Its sixteen values, in file order,
// are exactly the column-major layout of the column-vector matrix M^T that GLSL's mat4 expects:
// no transposition anywhere.

import { FormatError } from './text-format.js';

// Bone indices are eight bits wide, so a mesh can address at most this many matrices.
export const MAX_BONES = 256;

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];

function isDefaultInfluence(mesh) {
  const { weights, boneIndices } = mesh;
  for (let i = 0; i < weights.length; i += 4) {
    if (weights[i] !== 1 || weights[i + 1] !== 0 || weights[i + 2] !== 0 || weights[i + 3] !== 0) return false;
    if (boneIndices[i] | boneIndices[i + 1] | boneIndices[i + 2] | boneIndices[i + 3]) return false;
  }
  return true;
}

function bonesNeeded(mesh) {
  let highest = -1;
  for (const index of mesh.boneIndices) highest = Math.max(highest, index);
  return highest + 1;
}

/**
 * Splits each frame's matrices among the skinned meshes. The frame file writes lines only for
 * meshes that have a skin, and never says how many each has; the .amo tells which bones each mesh
 * uses and line 2 the fewest any skinned mesh has. A mesh whose every vertex carries the default
 * influence (weight 1 on bone 0) may have no skin at all. Each skinned mesh is taken to have just
 * the matrices its bone indices address (or line 2's count, if more), and the meshes of default
 * influence either none or line 2's count each, whichever fits the line count; a single mesh takes
 * them all. Anything else (clusters that no vertex uses, in a file of several meshes) cannot be
 * told apart, and a FormatError names the frame file rather than animating with a guess.
 *
 * `meshes` are .amo meshes, `frames` the parsed .oaf. Returns, per mesh, { first, count }: the
 * index of its first matrix within a frame and its number of matrices (0: drawn undeformed).
 */
export function splitBones(meshes, frames, frameFile) {
  const perFrame = frames.matricesPerFrame;
  const fail = (reason) => {
    throw new FormatError(frameFile, frames.matrices.length > 0 ? 3 : 1, reason);
  };
  const smallest = frames.smallestBoneCount;
  const optional = meshes.map(isDefaultInfluence);
  const least = meshes.map((mesh, m) => (optional[m] ? 0 : Math.max(bonesNeeded(mesh), smallest)));
  const required = least.reduce((a, b) => a + b, 0);
  const optionalCount = optional.filter(Boolean).length;
  const optionalSize = Math.max(smallest, 1);

  let counts;
  if (perFrame === required) {
    counts = least;
  } else if (optionalCount > 0 && perFrame === required + optionalCount * optionalSize) {
    counts = least.map((count, m) => (optional[m] ? optionalSize : count));
  } else if (meshes.length === 1 && perFrame >= required) {
    counts = [perFrame];
  } else if (perFrame < required) {
    fail(`a frame holds ${perFrame} ${perFrame === 1 ? 'matrix' : 'matrices'}, but the meshes' bone indices need at least ${required} (${least.join(' + ')})`);
  } else {
    fail(`cannot tell which of the ${perFrame} matrices of a frame belong to which of the ${meshes.length} meshes ` +
      `(their bone indices need ${least.join(' + ')}; line 2 says a skinned mesh has at least ${smallest})`);
  }
  let first = 0;
  return counts.map((count) => {
    const span = { first, count };
    first += count;
    return span;
  });
}

/** Spans for drawing meshes as stored: identities for every bone index they use. */
export function restingSpans(meshes) {
  return meshes.map((mesh) => ({ first: 0, count: mesh.boneIndices ? bonesNeeded(mesh) : 0 }));
}

/** Floats of the bone data of one mesh: sixteen per matrix, at least one matrix. */
export function boneDataLength(span) {
  return Math.max(1, Math.min(span.count, MAX_BONES)) * 16;
}

/**
 * Fills `out` (boneDataLength floats) with the mesh's matrices at `frame`; a mesh without
 * matrices, or a frame outside the file, gets the identity so that it is drawn as stored.
 */
export function fillBoneData(out, frames, span, frame) {
  const used = Math.min(span.count, MAX_BONES);
  if (frames === null || used === 0 || frame < 0 || frame >= Math.max(frames.frameCount, 0) || frames.matricesPerFrame === 0) {
    out.fill(0);
    for (let b = 0; b < out.length; b += 16) out.set(IDENTITY, b);
    return;
  }
  const start = (frame * frames.matricesPerFrame + span.first) * 16;
  out.set(frames.matrices.subarray(start, start + used * 16));
}

/**
 * The deformed positions, x y z per vertex, from the drawing's own arrays: positions (3 per
 * vertex), bone indices and weights (4 per vertex) and the bone data as uploaded, into `out`
 * (a new array if not given). Mirrors SKINNING_GLSL term for term.
 */
export function deformPositions(positions, boneIndices, weights, boneData, out = new Float32Array(positions.length)) {
  const count = positions.length / 3;
  for (let v = 0; v < count; ++v) {
    const x = positions[v * 3], y = positions[v * 3 + 1], z = positions[v * 3 + 2];
    let sx = 0, sy = 0, sz = 0;
    for (let k = 0; k < 4; ++k) {
      const w = weights[v * 4 + k];
      const b = boneIndices[v * 4 + k] * 16;
      const m = boneData;
      sx += w * (m[b] * x + m[b + 4] * y + m[b + 8] * z + m[b + 12]);
      sy += w * (m[b + 1] * x + m[b + 5] * y + m[b + 9] * z + m[b + 13]);
      sz += w * (m[b + 2] * x + m[b + 6] * y + m[b + 10] * z + m[b + 14]);
    }
    out[v * 3] = sx;
    out[v * 3 + 1] = sy;
    out[v * 3 + 2] = sz;
  }
  return out;
}

// Weights within this of a sum of one, none negative, blend the bones' images of a vertex into a
// point between them.
const CONVEX = 1e-4;

/**
 * What bounds a mesh's deformed vertices at any frame, worked out once: per bone, the box of
 * the vertices it moves (low x y z, high x y z; empty boxes have low above high), and the
 * vertices whose weights do not make a blend between their bones (none, in files fbxbake
 * writes), which must be deformed to be bounded. Vertices that are not finite are left out.
 */
export function boundsByBone(positions, boneIndices, weights, boneCount) {
  const boxes = new Float64Array(Math.max(boneCount, 1) * 6);
  for (let b = 0; b < boxes.length; b += 6) boxes.set([Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity], b);
  const odd = [];
  const count = positions.length / 3;
  for (let v = 0; v < count; ++v) {
    const x = positions[v * 3], y = positions[v * 3 + 1], z = positions[v * 3 + 2];
    if (!(Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(z))) continue;
    let sum = 0, negative = false;
    for (let k = 0; k < 4; ++k) {
      const w = weights[v * 4 + k];
      sum += w;
      if (!(w >= 0)) negative = true;
    }
    if (negative || Math.abs(sum - 1) > CONVEX) {
      odd.push(v);
      continue;
    }
    for (let k = 0; k < 4; ++k) {
      if (weights[v * 4 + k] === 0) continue;
      const b = boneIndices[v * 4 + k] * 6;
      if (x < boxes[b]) boxes[b] = x;
      if (y < boxes[b + 1]) boxes[b + 1] = y;
      if (z < boxes[b + 2]) boxes[b + 2] = z;
      if (x > boxes[b + 3]) boxes[b + 3] = x;
      if (y > boxes[b + 4]) boxes[b + 4] = y;
      if (z > boxes[b + 5]) boxes[b + 5] = z;
    }
  }
  return { boxes, odd: Uint32Array.from(odd) };
}

/**
 * Widens `bounds` (low x y z, high x y z) to hold the mesh deformed by `boneData`: each bone's
 * box moved by its matrix (the box around the moved box), and the odd vertices deformed one by
 * one. A blend lies between its bones' images, so nothing deformed falls outside. Values that
 * are not finite are passed over.
 */
export function widenBounds(bounds, byBone, positions, boneIndices, weights, boneData) {
  const { boxes, odd } = byBone;
  const extend = (x, y, z) => {
    if (!(Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(z))) return;
    bounds[0] = Math.min(bounds[0], x); bounds[1] = Math.min(bounds[1], y); bounds[2] = Math.min(bounds[2], z);
    bounds[3] = Math.max(bounds[3], x); bounds[4] = Math.max(bounds[4], y); bounds[5] = Math.max(bounds[5], z);
  };
  for (let b = 0; b * 6 < boxes.length; ++b) {
    const box = b * 6;
    if (!(boxes[box] <= boxes[box + 3])) continue;
    const m = b * 16;
    const centre = [0, 1, 2].map((a) => (boxes[box + a] + boxes[box + 3 + a]) / 2);
    const half = [0, 1, 2].map((a) => (boxes[box + 3 + a] - boxes[box + a]) / 2);
    for (let c = 0; c < 3; ++c) {
      const mid = centre[0] * boneData[m + c] + centre[1] * boneData[m + 4 + c] + centre[2] * boneData[m + 8 + c] + boneData[m + 12 + c];
      const reach = half[0] * Math.abs(boneData[m + c]) + half[1] * Math.abs(boneData[m + 4 + c]) + half[2] * Math.abs(boneData[m + 8 + c]);
      const low = c, high = c + 3;
      if (Number.isFinite(mid - reach)) bounds[low] = Math.min(bounds[low], mid - reach);
      if (Number.isFinite(mid + reach)) bounds[high] = Math.max(bounds[high], mid + reach);
    }
  }
  if (odd.length > 0) {
    const one = new Float32Array(3);
    for (const v of odd) {
      deformPositions(positions.subarray(v * 3, v * 3 + 3), boneIndices.subarray(v * 4, v * 4 + 4), weights.subarray(v * 4, v * 4 + 4), boneData, one);
      extend(one[0], one[1], one[2]);
    }
  }
}

/**
 * Vertex-shader code: `boneTexture` holds four RGBA float texels per bone, one row per bone, in
 * the file's value order, so texel i is column i of M^T. The bone indices of a mesh never exceed
 * its uploaded matrices (splitBones makes sure of it), so every fetch is in range.
 */
export const SKINNING_GLSL = /* glsl */ `
uniform highp sampler2D boneTexture;
in vec4 skinIndex;
in vec4 skinWeight;

mat4 boneMatrix(float bone) {
  int row = int(bone);
  return mat4(texelFetch(boneTexture, ivec2(0, row), 0), texelFetch(boneTexture, ivec2(1, row), 0),
              texelFetch(boneTexture, ivec2(2, row), 0), texelFetch(boneTexture, ivec2(3, row), 0));
}

vec3 skinnedPosition(vec3 p) {
  vec4 v = vec4(p, 1.0);
  vec4 s = skinWeight.x * (boneMatrix(skinIndex.x) * v) + skinWeight.y * (boneMatrix(skinIndex.y) * v)
         + skinWeight.z * (boneMatrix(skinIndex.z) * v) + skinWeight.w * (boneMatrix(skinIndex.w) * v);
  return s.xyz;
}

vec3 skinnedNormal(vec3 n) {
  mat3 blend = skinWeight.x * mat3(boneMatrix(skinIndex.x)) + skinWeight.y * mat3(boneMatrix(skinIndex.y))
             + skinWeight.z * mat3(boneMatrix(skinIndex.z)) + skinWeight.w * mat3(boneMatrix(skinIndex.w));
  return blend * n;
}
`;
