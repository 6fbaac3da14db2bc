// From up to three read files to what the view draws. Each file is read on its own, so a damaged
// .oaf still lets the meshes be seen; every problem becomes one message naming its file.

import { FormatError } from './text-format.js';
import { vertexLine } from './mesh-file.js';
import { restingSpans, splitBones } from './skinning.js';
import { manifestMismatch, manifestSpans } from './manifest.js';

export const KINDS = ['smo', 'amo', 'oaf'];

/** The kind of a file from its name ('smo', 'amo', 'oaf'), or undefined. */
export function kindOfName(name) {
  const match = /\.(smo|amo|oaf)$/i.exec(name);
  return match ? match[1].toLowerCase() : undefined;
}

/** A file name without its kind's extension, to tell whether files belong together. */
export function baseName(name) {
  return name.replace(/\.(smo|amo|oaf)$/i, '');
}

function messageOf(error, file) {
  if (error instanceof FormatError) return error.message;
  return `${file}: ${error && error.message ? error.message : String(error)}`;
}

// The first value at which two arrays of the same kind differ bit for bit (so -0 is not 0), or -1.
function firstDifference(a, b) {
  const width = a.BYTES_PER_ELEMENT === 4 ? Uint32Array : Uint8Array;
  const x = new width(a.buffer, a.byteOffset, a.byteLength / width.BYTES_PER_ELEMENT);
  const y = new width(b.buffer, b.byteOffset, b.byteLength / width.BYTES_PER_ELEMENT);
  for (let i = 0; i < x.length; ++i) {
    if (x[i] !== y[i]) return i;
  }
  return -1;
}

// The .smo must hold the .amo's meshes without their influences; returns a message or null.
function compareStaticAndSkinned(staticMeshes, skinnedMeshes, smoName, amoName) {
  if (staticMeshes.length !== skinnedMeshes.length) {
    return `${smoName}, line 1: ${staticMeshes.length} meshes, but ${amoName} has ${skinnedMeshes.length}`;
  }
  for (let m = 0; m < staticMeshes.length; ++m) {
    const s = staticMeshes[m], a = skinnedMeshes[m];
    for (const field of ['positions', 'normals', 'uvs']) {
      if (s[field].length !== a[field].length) {
        return `${smoName}, line ${s.firstLine}: mesh ${m} has ${s.positions.length / 3} vertices, but in ${amoName} it has ${a.positions.length / 3}`;
      }
      const width = field === 'uvs' ? 2 : 3;
      const at = firstDifference(s[field], a[field]);
      if (at >= 0) {
        const v = Math.floor(at / width);
        return `${smoName}, line ${vertexLine(s, v)}: mesh ${m}, vertex ${v} differs from line ${vertexLine(a, v)} of ${amoName}`;
      }
    }
    if (s.indices.length !== a.indices.length || firstDifference(s.indices, a.indices) >= 0) {
      return `${smoName}, line ${vertexLine(s, s.positions.length / 3) + 1}: mesh ${m}'s indices differ from ${amoName}'s`;
    }
  }
  return null;
}

/**
 * Builds what to draw from `files`, an object with optional `smo`, `amo`, `oaf` and `manifest`
 * entries of the form { name, data } (data: what the file's reader gave) or { name, message }
 * (the file could not be read; message names it). Returns { meshes, skinned, frames, animates,
 * moves, spans, messages, names, manifest }:
 * - meshes: the .amo's meshes if it could be read, else the .smo's, else [];
 * - frames: the parsed .oaf, or null; `animates` says whether it moves these meshes, `moves`
 *   whether its frames differ at all;
 * - spans: per mesh, the matrices of each frame that belong to it (see splitBones), or when
 *   nothing animates, as many identity matrices as its bone indices address;
 * - messages: one readable line per problem, each naming a file;
 * - manifest: the manifest read (see manifest.js) when it fits the files, else null.
 */
export function buildModel(files) {
  const model = buildMeshes(files);
  const described = manifestFor(model, { ...files, takes: files.oaf ? [files.oaf] : [] });
  const animation = animationOf(model, files.oaf, described.manifest);
  const names = Object.fromEntries(KINDS.filter((k) => files[k]).map((k) => [k, files[k].name]));
  return {
    ...model, ...animation, messages: [...model.messages, ...described.messages, ...animation.messages], names, manifest: described.manifest,
  };
}

/**
 * The manifest of `files` (as for buildModel, with `takes`, the frame files, in place of `oaf`)
 * that fits the meshes of `model` (from buildMeshes) and the frame files: { manifest, messages }.
 * One that cannot be read, or does not fit, is null and said why, naming it.
 */
export function manifestFor(model, files) {
  const file = files.manifest;
  if (!file) return { manifest: null, messages: [] };
  if (!file.data) return { manifest: null, messages: [file.message] };
  const meshFile = [files.amo, files.smo].find((f) => f?.data)?.name ?? null;
  const mismatch = manifestMismatch(file.data, model.meshes, meshFile, files.takes ?? []);
  return mismatch ? { manifest: null, messages: [mismatch] } : { manifest: file.data, messages: [] };
}

/**
 * The meshes of `files` (see buildModel; its `oaf` is not looked at): { meshes, skinned,
 * messages }.
 */
export function buildMeshes(files) {
  const messages = [];
  const parsed = {};
  for (const kind of ['smo', 'amo']) {
    const file = files[kind];
    if (!file) continue;
    if (file.data) parsed[kind] = file.data;
    else messages.push(file.message);
  }
  if (parsed.smo && parsed.amo) {
    const mismatch = compareStaticAndSkinned(parsed.smo.meshes, parsed.amo.meshes, files.smo.name, files.amo.name);
    if (mismatch) messages.push(mismatch);
  }
  const skinned = Boolean(parsed.amo);
  const meshes = (parsed.amo ?? parsed.smo)?.meshes ?? [];
  return { meshes, skinned, messages };
}

/**
 * How the frame file `oaf` ({ name, data } or { name, message }, or undefined) moves the meshes
 * of `model` (from buildMeshes): { frames, animates, moves, spans, messages, fits }, as in
 * buildModel; `fits` is false when the file could not be read or its matrices do not fit the
 * .amo's meshes (then the meshes are drawn as stored and a message says why). A `manifest` that
 * fits them (see manifestFor) says where each mesh's matrices are; without one they are told
 * from the meshes' bone indices.
 */
export function animationOf(model, oaf, manifest = null) {
  const { meshes, skinned } = model;
  const messages = [];
  let frames = null;
  let fits = true;
  if (oaf?.data) frames = oaf.data;
  else if (oaf) {
    messages.push(oaf.message);
    fits = false;
  }
  let spans;
  let moving = frames;
  if (frames && frames.frameCount > 0) {
    if (skinned && manifest) {
      spans = manifestSpans(manifest);
    } else if (skinned) {
      try {
        spans = splitBones(meshes, frames, oaf.name);
      } catch (error) {
        messages.push(messageOf(error, oaf.name));
        moving = null;
        fits = false;
      }
    } else if (meshes.length > 0) {
      messages.push(`${oaf.name}: load the .amo beside it to animate the meshes (the .smo has no bone weights)`);
    }
  }
  const animates = Boolean(skinned && moving && moving.frameCount > 0);
  // Without matrices every mesh is drawn as stored.
  if (!animates) spans = restingSpans(meshes);
  const moves = Boolean(animates && frames.moves);
  return { frames, animates, moves, spans, messages, fits };
}
