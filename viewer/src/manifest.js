// BASE.json, written with --manifest beside the other files of a set: the names of the meshes
// and of their bones, where each mesh's matrices sit in a frame, and the takes with their rates.
// The viewer needs none of it to draw, so a manifest it cannot use is reported and set aside:
// what it gives must fit the files read, or it would put names on the wrong meshes.

const FORMAT = 'fbxbake-manifest';
const VERSION = 1;
const SKINS = ['none', 'skinned', 'rigid'];

/** The most bytes of a manifest read: far more than the names of any real scene take. */
export const MANIFEST_LIMIT = 64 * 1024 * 1024;

/** Whether `name` names a manifest. */
export function isManifestName(name) {
  return /\.json$/i.test(name);
}

/** The base of the set the manifest `name` describes. */
export function manifestBase(name) {
  return name.replace(/\.json$/i, '');
}

class Invalid extends Error {}

/** A manifest that cannot be read; the message names the file. */
export class ManifestError extends Error {
  constructor(message) {
    super(message);
    this.name = 'ManifestError';
  }
}

/**
 * A reader of the manifest `file` of `totalBytes` bytes, as the other files' readers: `push(bytes)`
 * each chunk, then `finish()`, which returns what parseManifest gives or throws ManifestError.
 */
export function createManifestReader(file, totalBytes) {
  const tooBig = () => new ManifestError(`${file}: ${totalBytes} bytes is more than a manifest holds (at most ${MANIFEST_LIMIT}); it is set aside`);
  const bytes = new Uint8Array(Math.min(totalBytes, MANIFEST_LIMIT));
  let at = 0;
  return {
    push(chunk) {
      if (totalBytes > MANIFEST_LIMIT || at + chunk.length > bytes.length) throw tooBig();
      bytes.set(chunk, at);
      at += chunk.length;
    },
    finish() {
      if (totalBytes > MANIFEST_LIMIT) throw tooBig();
      let source;
      try {
        source = new TextDecoder('utf-8', { fatal: true }).decode(bytes.subarray(0, at));
      } catch {
        throw new ManifestError(`${file}: not a manifest, it is not UTF-8 text`);
      }
      return parseManifest(source, file);
    },
  };
}

function where(path) {
  return path.length > 0 ? `${path}: ` : '';
}

function count(value, path) {
  if (!Number.isSafeInteger(value) || value < 0) throw new Invalid(`${where(path)}not a count (${JSON.stringify(value) ?? typeof value})`);
  return value;
}

function text(value, path, { nullable = false } = {}) {
  if (typeof value === 'string' || (nullable && value === null)) return value;
  throw new Invalid(`${where(path)}not a ${nullable ? 'name or null' : 'text'}`);
}

function object(value, path) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new Invalid(`${where(path)}not an object`);
  return value;
}

function list(value, path) {
  if (!Array.isArray(value)) throw new Invalid(`${where(path)}not a list`);
  return value;
}

function meshOf(value, m, matricesPerFrame) {
  const path = `meshes[${m}]`;
  const mesh = object(value, path);
  if (mesh.index !== m) throw new Invalid(`${path}.index: ${JSON.stringify(mesh.index)} where ${m} was due`);
  if (!SKINS.includes(mesh.skin)) throw new Invalid(`${path}.skin: ${JSON.stringify(mesh.skin)} is none of ${SKINS.join(', ')}`);
  const matrices = object(mesh.matrices, `${path}.matrices`);
  const first = count(matrices.first, `${path}.matrices.first`);
  const matrixCount = count(matrices.count, `${path}.matrices.count`);
  if (first + matrixCount > matricesPerFrame) {
    throw new Invalid(`${path}.matrices: ${first} + ${matrixCount} is past the ${matricesPerFrame} matrices of a frame`);
  }
  return {
    node: text(mesh.node, `${path}.node`, { nullable: true }),
    geometry: text(mesh.geometry, `${path}.geometry`),
    skin: mesh.skin,
    vertices: count(mesh.vertices, `${path}.vertices`),
    triangles: count(mesh.triangles, `${path}.triangles`),
    bones: list(mesh.bones, `${path}.bones`).map((bone, b) => text(bone, `${path}.bones[${b}]`, { nullable: true })),
    span: { first, count: matrixCount },
  };
}

function takeOf(value, t) {
  const path = `takes[${t}]`;
  const take = object(value, path);
  const rate = count(take.rate, `${path}.rate`);
  if (rate < 1) throw new Invalid(`${path}.rate: 0 frames per second`);
  if (!Number.isSafeInteger(take.frames)) throw new Invalid(`${path}.frames: not a whole number`);
  return {
    name: text(take.name, `${path}.name`, { nullable: true }),
    rate,
    frames: take.frames,
    file: text(take.file, `${path}.file`),
  };
}

/**
 * Reads the manifest `source` (its text) named `file`. Returns { file, matricesPerFrame, meshes,
 * takes }: per mesh { node, geometry, skin, vertices, triangles, bones, span } (span: { first,
 * count }, its matrices in a frame), per take { name, rate, frames, file }. Throws a ManifestError whose
 * message names the file and what is wrong: bad JSON, another format or version, a field missing
 * or of another type. Fields the viewer does not use are not looked at.
 */
export function parseManifest(source, file) {
  let value;
  try {
    value = JSON.parse(source);
  } catch (error) {
    throw new ManifestError(`${file}: not a manifest, its JSON does not read (${error.message})`);
  }
  try {
    const root = object(value, '');
    if (root.format !== FORMAT) throw new Invalid(`not an fbxbake manifest (format ${JSON.stringify(root.format) ?? 'missing'})`);
    if (root.formatVersion !== VERSION) throw new Invalid(`manifest version ${JSON.stringify(root.formatVersion)}; this viewer reads version ${VERSION}`);
    const matricesPerFrame = count(root.matricesPerFrame, 'matricesPerFrame');
    return {
      file,
      matricesPerFrame,
      meshes: list(root.meshes, 'meshes').map((mesh, m) => meshOf(mesh, m, matricesPerFrame)),
      takes: list(root.takes, 'takes').map(takeOf),
    };
  } catch (error) {
    if (error instanceof Invalid) throw new ManifestError(`${file}: ${error.message}`);
    throw error;
  }
}

function bonesNeeded(mesh) {
  let highest = -1;
  for (const index of mesh.boneIndices ?? []) highest = Math.max(highest, index);
  return highest + 1;
}

/**
 * Why `manifest` does not describe `meshes` (as read from the .smo or .amo; none checked when
 * none were read) and the frame files `takes` ({ name, data } each, unread ones passed over), or
 * null when it does. Every reason names the manifest and the file it disagrees with.
 */
export function manifestMismatch(manifest, meshes, meshFile, takes = []) {
  const { file } = manifest;
  if (meshFile) {
    if (manifest.meshes.length !== meshes.length) {
      return `${file}: describes ${manifest.meshes.length} meshes, but ${meshFile} has ${meshes.length}; the manifest is set aside`;
    }
    for (let m = 0; m < meshes.length; ++m) {
      const described = manifest.meshes[m], mesh = meshes[m];
      const vertices = mesh.positions.length / 3, triangles = mesh.indices.length / 3;
      if (described.vertices !== vertices || described.triangles !== triangles) {
        return `${file}: mesh ${m} has ${described.vertices} vertices and ${described.triangles} triangles, but in ${meshFile} ${vertices} and ${triangles}; the manifest is set aside`;
      }
      const needed = bonesNeeded(mesh);
      if (mesh.weights && described.span.count > 0 && needed > described.span.count) {
        return `${file}: mesh ${m} has ${described.span.count} ${described.span.count === 1 ? 'matrix' : 'matrices'}, but its bone indices in ${meshFile} address ${needed}; the manifest is set aside`;
      }
    }
  }
  for (const take of takes) {
    const frames = take.data;
    if (!frames) continue;
    const described = manifest.takes.find((t) => t.file === take.name);
    if (described && described.frames !== frames.frameCount) {
      return `${file}: ${take.name} has ${described.frames} frames, but line 1 of the file says ${frames.frameCount}; the manifest is set aside`;
    }
    if (frames.frameCount > 0 && frames.matricesPerFrame !== manifest.matricesPerFrame) {
      return `${file}: a frame holds ${manifest.matricesPerFrame} matrices, but one of ${take.name} holds ${frames.matricesPerFrame}; the manifest is set aside`;
    }
  }
  return null;
}

/** The spans of the manifest's meshes: where each one's matrices sit in a frame. */
export function manifestSpans(manifest) {
  return manifest.meshes.map((mesh) => ({ ...mesh.span }));
}

/** The take the manifest gives for the frame file `name`, or undefined. */
export function manifestTake(manifest, name) {
  return manifest?.takes.find((take) => take.file === name);
}

/** What mesh `m` is called: its node's name, else its geometry's, else its place. */
export function meshLabel(manifest, m) {
  const mesh = manifest?.meshes[m];
  return mesh?.node || mesh?.geometry || `mesh ${m}`;
}

/** What bone `b` of mesh `m` is called: its node's name, else its place. */
export function boneLabel(manifest, m, b) {
  return manifest?.meshes[m]?.bones[b] || `bone ${b}`;
}
