// The page: files in (drop, picker or query), read in workers with a progress bar; the view, the
// mesh list, the takes and the timeline, the comparison with an OBJ, the help, and the test hook.

import { KINDS, animationOf, baseName, buildMeshes, kindOfName, manifestFor } from './model.js';
import { boneLabel, isManifestName, manifestBase, manifestTake, meshLabel } from './manifest.js';
import { matchGroups } from './compare.js';
import { groupTakes, sharedBases } from './take-set.js';
import { DEFAULT_RATE, framesIn, frameText, parseRate } from './timeline.js';
import { MODES, createView, heatColour } from './scene-view.js';
import { openComparison } from './comparison.js';
import { startReading, totals } from './loading.js';
import { Cancelled } from './read-file.js';

const $ = (id) => document.getElementById(id);

const ui = {
  names: $('names'), hint: $('hint'), messages: $('messages'), picker: $('picker'), objPicker: $('obj-picker'),
  mode: $('mode'), bone: $('bone'), wireframe: $('wireframe'), guides: $('guides'),
  meshes: $('meshes'), meshList: $('mesh-list'), showAll: $('show-all'),
  play: $('play'), slider: $('slider'), frame: $('frame'), speed: $('speed'), loop: $('loop'),
  takeChoice: $('take-choice'), take: $('take'), rate: $('rate'),
  progress: $('progress'), progressFiles: $('progress-files'), progressBar: $('progress-bar'), progressTotal: $('progress-total'),
  cancel: $('cancel'), help: $('help'), helpButton: $('help-button'),
  compare: $('compare'), compareTitle: $('compare-title'), compareClose: $('compare-close'), legendBar: $('legend-bar'),
  legendTop: $('legend-top'), compareMax: $('compare-max'), compareMean: $('compare-mean'), compareSize: $('compare-size'),
  compareNote: $('compare-note'), compareMeshes: $('compare-meshes'),
  counts: {
    meshes: $('count-meshes'), vertices: $('count-vertices'), triangles: $('count-triangles'),
    bones: $('count-bones'), frames: $('count-frames'),
  },
};

const state = {
  // The files shown: smo and amo as { name, data } or { name, message }, and takes, a list of
  // frame files of that form.
  files: {},
  model: null,
  manifest: null, // the manifest shown with the files, when it fits them (see manifest.js)
  takes: [], // per take: { name, label, animation } (see animationOf), in the order offered
  take: -1, // the take shown
  rate: DEFAULT_RATE, // frames per second of the take shown
  visible: [], // per mesh
  frameCount: 0, // frames on the timeline: 0 unless the files animate
  frame: 0,
  playing: false,
  playFrom: { time: 0, frame: 0 },
  reading: null, // the load under way: { files, cancel }
  progressChanged: false,
  comparison: null, // { name, session, running, again, result, frame }
};

let view = null;
let renderWaiters = [];
// The rate given to each frame file, by name, while the page is open: the files do not say it.
const rates = new Map();

// Failures of the page or the browser (not of a file) stay listed whatever is loaded next.
const standing = [];
let shown = [];

/** Lists `lines` below the standing failures; returns everything listed. */
function showMessages(lines) {
  shown = [...standing, ...lines];
  ui.messages.replaceChildren(...shown.map((line) => {
    const item = document.createElement('li');
    item.textContent = line;
    return item;
  }));
  return shown;
}

/** Adds `lines` to what is listed. */
function addMessages(lines) {
  return showMessages([...shown.filter((line) => !standing.includes(line)), ...lines]);
}

function reportFailure(line) {
  if (standing.includes(line)) return;
  standing.push(line);
  showMessages(shown.filter((l) => !standing.includes(l)));
}

function afterNextRender() {
  if (!view) return Promise.resolve();
  return new Promise((resolve) => renderWaiters.push(resolve));
}

// --- the timeline

function showFrame(frame) {
  state.frame = frame;
  view?.setFrame(frame);
  ui.slider.value = String(frame);
  ui.frame.textContent = frameText(frame, state.frameCount, state.rate);
  scheduleComparison();
}

function setPlaying(playing) {
  const was = state.playing;
  state.playing = playing && state.frameCount > 1;
  // Without a loop, playing from the last frame starts again from the first.
  if (state.playing && !ui.loop.checked && state.frame === state.frameCount - 1) showFrame(0);
  state.playFrom = { time: performance.now(), frame: state.frame };
  ui.play.textContent = state.playing ? 'Pause' : 'Play';
  if (was && !state.playing) scheduleComparison();
}

/** Takes `text` as the frames per second of the take shown; a rate that is none is said and undone. */
function setRate(text) {
  const rate = parseRate(text);
  if (rate === null) {
    addMessages([`${text}: the rate is a whole number of frames per second from 1 to 1000; keeping ${state.rate}`]);
  } else {
    state.rate = rate;
    const take = state.takes[state.take];
    if (take) rates.set(take.name, rate);
  }
  ui.rate.value = String(state.rate);
  // Playback goes on from the frame shown, at the new rate.
  setPlaying(state.playing);
  showFrame(state.frame);
}

function stepFrame(step) {
  setPlaying(false);
  const count = state.frameCount;
  showFrame(ui.loop.checked ? (state.frame + step + count) % count : Math.min(Math.max(state.frame + step, 0), count - 1));
}

function tick(time) {
  if (state.playing && state.frameCount > 0) {
    let frame = state.playFrom.frame + framesIn(time - state.playFrom.time, state.rate, Number(ui.speed.value));
    if (ui.loop.checked) {
      frame %= state.frameCount;
    } else if (frame >= state.frameCount - 1) {
      frame = state.frameCount - 1;
      showFrame(frame);
      setPlaying(false);
    }
    if (frame !== state.frame) showFrame(frame);
  }
  if (state.progressChanged) showProgress();
  view?.render();
  requestAnimationFrame(tick);
}

function onRendered() {
  const waiters = renderWaiters;
  renderWaiters = [];
  for (const resolve of waiters) resolve();
}

// --- what is shown

function fillCounts(model) {
  const { meshes, frames } = model;
  const sum = (f) => meshes.reduce((total, mesh) => total + f(mesh), 0);
  const any = meshes.length > 0 || model.names.smo || model.names.amo;
  ui.counts.meshes.textContent = any ? String(meshes.length) : '–';
  ui.counts.vertices.textContent = any ? String(sum((mesh) => mesh.positions.length / 3)) : '–';
  ui.counts.triangles.textContent = any ? String(sum((mesh) => mesh.indices.length / 3)) : '–';
  ui.counts.bones.textContent = frames ? String(frames.matricesPerFrame) : '–';
  ui.counts.frames.textContent = frames ? String(frames.frameCount) : '–';
}

function fillBoneChoice(model) {
  const options = [];
  model.spans.forEach((span, m) => {
    for (let b = 0; b < Math.min(span.count, 256); ++b) {
      const option = document.createElement('option');
      option.value = `${m} ${b}`;
      const bone = boneLabel(state.manifest, m, b);
      option.textContent = model.meshes.length > 1 ? `${meshLabel(state.manifest, m)}: ${bone}` : bone;
      options.push(option);
    }
  });
  ui.bone.replaceChildren(...options);
  ui.bone.disabled = options.length === 0 || ui.mode.value !== 'influence';
  chooseBone();
}

function chooseBone() {
  const [mesh, bone] = (ui.bone.value || '-1 -1').split(' ').map(Number);
  view?.chooseBone(mesh, bone);
}

// One row per mesh: its counts, a box to show or hide it, a button to show it alone.
function fillMeshList(model) {
  ui.meshes.hidden = model.meshes.length === 0;
  ui.meshList.replaceChildren(...model.meshes.map((mesh, m) => {
    const row = document.createElement('li');
    const box = document.createElement('input');
    const label = meshLabel(state.manifest, m);
    const described = state.manifest?.meshes[m];
    box.type = 'checkbox';
    box.checked = true;
    box.setAttribute('aria-label', `show ${label}`);
    box.addEventListener('change', () => setMeshVisible(m, box.checked));
    const name = document.createElement('span');
    name.className = 'mesh-name';
    const counts = document.createElement('span');
    counts.className = 'mesh-counts';
    counts.textContent = `${(mesh.positions.length / 3).toLocaleString('en')} vertices · ${(mesh.indices.length / 3).toLocaleString('en')} triangles` +
      (described && described.skin !== 'none' ? ` · ${described.skin}` : '');
    name.append(label, counts);
    name.title = described ? `mesh ${m}: node ${described.node ?? '(none)'}, geometry ${described.geometry || '(unnamed)'}` : `mesh ${m}`;
    const only = document.createElement('button');
    only.textContent = 'only';
    only.title = 'Show this mesh alone; again to show all';
    only.addEventListener('click', () => isolateMesh(m));
    row.append(box, name, only);
    return row;
  }));
}

function setMeshVisible(m, on) {
  state.visible[m] = on;
  view?.setMeshVisible(m, on);
  const row = ui.meshList.children[m];
  if (row) {
    row.querySelector('input').checked = on;
    row.classList.toggle('hidden-mesh', !on);
  }
  ui.showAll.hidden = state.visible.every(Boolean);
  scheduleComparison();
}

function isolateMesh(m) {
  const alone = state.visible.every((on, i) => on === (i === m));
  state.visible.forEach((_, i) => setMeshVisible(i, alone || i === m));
}

// Frames over which the meshes are framed: every frame, or 2000 spread over a longer animation.
function sampleFrames(frameCount) {
  if (frameCount <= 1) return [0];
  const samples = Math.min(frameCount, 2000);
  return Array.from({ length: samples }, (_, i) => Math.round((i * (frameCount - 1)) / (samples - 1)));
}

function frameShown() {
  const which = state.visible.flatMap((on, m) => (on ? [m] : []));
  if (view && which.length > 0) view.frameMeshes(sampleFrames(state.frameCount), which);
}

// The base of the meshes shown with frame files, which settles where a frame file's base ends.
function meshBaseOf(files) {
  const mesh = files.amo ?? files.smo;
  return mesh ? baseName(mesh.name) : null;
}

// Each take's frames checked against the meshes: a take that cannot be read, or whose matrices
// do not fit the .amo, is offered only as refused, with its reason among the messages.
// A manifest that fits names each take and gives its rate.
function checkTakes(meshModel, files, manifest) {
  const takeFiles = files.takes ?? [];
  const byName = new Map(takeFiles.map((file) => [file.name, file]));
  const { takes } = groupTakes(takeFiles.map((file) => file.name), meshBaseOf(files));
  return takes.map(({ name, label }) => {
    const described = manifestTake(manifest, name);
    return { name, label: described?.name ?? label, rate: described?.rate, animation: animationOf(meshModel, byName.get(name), manifest) };
  });
}

function fillTakeChoice() {
  ui.takeChoice.hidden = state.takes.length < 2;
  ui.take.replaceChildren(...state.takes.map((take, t) => {
    const option = document.createElement('option');
    option.value = String(t);
    option.textContent = (take.label || take.name) + (take.animation.fits ? '' : ' (refused)');
    option.title = take.name;
    option.disabled = !take.animation.fits && state.takes.length > 1;
    return option;
  }));
}

/**
 * Animates the meshes shown with take `t`, keeping the meshes, the camera and (where the take
 * has it) the frame shown.
 */
function chooseTake(t, { frame = state.frame, messages = null } = {}) {
  const take = state.takes[t];
  const animation = take?.animation ?? animationOf(state.model, undefined);
  state.take = take ? t : -1;
  state.rate = (take && (rates.get(take.name) ?? take.rate)) ?? DEFAULT_RATE;
  ui.rate.value = String(state.rate);
  ui.take.value = String(t);
  Object.assign(state.model, {
    frames: animation.frames, animates: animation.animates, moves: animation.moves, spans: animation.spans,
  });
  state.model.names.oaf = take?.name;
  state.frameCount = animation.animates ? animation.frames.frameCount : 0;
  ui.names.textContent = [...KINDS, 'manifest'].filter((k) => state.model.names[k]).map((k) => state.model.names[k]).join('  ·  ');
  fillCounts(state.model);
  if (view) {
    view.setAnimation(animation.animates ? animation.frames : null, animation.spans);
    fillBoneChoice(state.model);
  }
  ui.slider.max = String(Math.max(state.frameCount - 1, 0));
  ui.slider.disabled = ui.play.disabled = ui.rate.disabled = state.frameCount === 0;
  const start = Math.min(Math.max(frame, 0), Math.max(state.frameCount - 1, 0));
  if (messages && start !== frame) messages.push(`frame=${frame}: there are frames 0 to ${Math.max(state.frameCount - 1, 0)}; showing ${start}`);
  showFrame(start);
}

/** Shows `files`; resolves, once drawn, with the messages shown. */
async function display(files, { frame = null, extraMessages = [] } = {}) {
  state.files = files;
  const meshModel = buildMeshes(files);
  const described = manifestFor(meshModel, files);
  state.manifest = described.manifest;
  state.takes = checkTakes(meshModel, files, described.manifest);
  const names = Object.fromEntries(['smo', 'amo', 'manifest'].filter((k) => files[k]).map((k) => [k, files[k].name]));
  const model = {
    ...meshModel, names, messages: [...meshModel.messages, ...described.messages, ...state.takes.flatMap((take) => take.animation.messages)],
  };
  state.model = model;
  state.visible = model.meshes.map(() => true);
  const messages = [...extraMessages, ...model.messages];
  // The first take that animates the meshes is shown first: BASE.oaf where it is there.
  const first = Math.max(state.takes.findIndex((take) => take.animation.fits), 0);
  const shownTake = state.takes[first];

  ui.hint.hidden = Boolean(files.smo || files.amo || state.takes.length > 0);
  if (!model.meshes.length && shownTake?.animation.frames && !names.amo && !names.smo) {
    messages.push(`${shownTake.name}: load the .amo beside it to see what it animates`);
  }
  fillMeshList(model);
  fillTakeChoice();
  ui.showAll.hidden = true;

  const animation = shownTake?.animation ?? animationOf(model, undefined);
  view?.show(model.meshes, animation.animates ? animation.frames : null, animation.spans);
  chooseTake(first, { frame: frame ?? 0, messages: frame === null ? null : messages });
  view?.frameMeshes(sampleFrames(state.frameCount));
  // Frames in which nothing moves are not played by themselves.
  setPlaying(frame === null && model.moves);
  const listed = showMessages(messages);
  await afterNextRender();
  return { messages: listed };
}

// --- reading

function megabytes(bytes) {
  return (bytes / 1e6).toLocaleString('en', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

function showProgress() {
  state.progressChanged = false;
  const reading = state.reading;
  if (!reading) return;
  ui.progressFiles.replaceChildren(...reading.files.map((file) => {
    const item = document.createElement('li');
    const name = document.createElement('span');
    name.textContent = file.name;
    const size = document.createElement('span');
    size.textContent = file.total === null ? `${megabytes(file.read)} MB` : `${megabytes(file.read)} / ${megabytes(file.total)} MB`;
    item.append(name, size);
    return item;
  }));
  const { bytesRead, bytesTotal } = totals(reading.files);
  if (bytesTotal) ui.progressBar.value = bytesRead / bytesTotal;
  else ui.progressBar.removeAttribute('value');
  ui.progressTotal.textContent = bytesTotal === null ? `${megabytes(bytesRead)} MB read` : `${megabytes(bytesRead)} of ${megabytes(bytesTotal)} MB`;
}

/**
 * Reads `sources` (see startReading) in workers and shows them with `kept` (files already read
 * that stay). A read that fails becomes a message; `describe(source, reason)` words a failure to
 * get the bytes. Resolves, once drawn, with the messages shown.
 */
async function load(sources, kept, describe, options) {
  state.reading?.cancel();
  const reading = startReading(sources, () => { state.progressChanged = true; });
  state.reading = reading;
  ui.progress.hidden = false;
  ui.hint.hidden = true;
  showProgress();
  let results;
  try {
    results = await reading.done;
  } catch (error) {
    if (!(error instanceof Cancelled)) throw error;
    return { messages: shown, cancelled: true };
  } finally {
    if (state.reading === reading) {
      state.reading = null;
      ui.progress.hidden = true;
      ui.hint.hidden = KINDS.some((k) => state.model?.names[k]);
    }
  }
  const files = { ...kept };
  const takes = [];
  sources.forEach((source, i) => {
    const result = results[i];
    let file;
    if (result.data) file = { name: source.name, data: result.data };
    else if (result.failure === 'format') file = { name: source.name, message: result.message };
    else file = { name: source.name, message: describe(source, result.reason) };
    if (source.kind === 'oaf') takes.push(file);
    else files[source.kind] = file;
  });
  if (takes.length > 0) files.takes = takes;
  return display(files, options);
}

function cancelReading() {
  const reading = state.reading;
  if (!reading) return;
  reading.cancel();
  addMessages([`Reading ${reading.files.map((f) => f.name).join(', ')} was cancelled`]);
}

// Files of a drop or pick replace those of their kind (the frame files of a drop together replace
// the takes); the others stay while they have the same base name, so NAME.amo and NAME.oaf (or
// NAME@TAKE.oaf) may come one after the other. An .obj among them is compared with what is shown
// once that is read.
async function openFiles(fileList) {
  const files = Array.from(fileList);
  const messages = [];
  const incoming = {};
  const frameFiles = new Map();
  let obj = null;
  for (const file of files) {
    const kind = isManifestName(file.name) ? 'manifest' : kindOfName(file.name);
    if (/\.obj$/i.test(file.name)) {
      if (obj) messages.push(`${file.name}: a second .obj file; comparing with ${obj.name}`);
      else obj = file;
    } else if (!kind) {
      messages.push(`${file.name}: not a .smo, .amo, .oaf, .json or .obj file; left out`);
    } else if (kind === 'oaf' ? frameFiles.has(file.name) : incoming[kind]) {
      messages.push(kind === 'oaf' ? `${file.name}: a second .oaf file of that name; showing the first`
        : `${file.name}: a second .${kind === 'manifest' ? 'json' : kind} file; showing ${incoming[kind].name}`);
    } else if (kind === 'oaf') {
      frameFiles.set(file.name, file);
    } else {
      incoming[kind] = file;
    }
  }
  // Without new files to show, what is shown stays, and so do its messages.
  let result = { messages: addMessages(messages) };
  if (Object.keys(incoming).length > 0 || frameFiles.size > 0) {
    const { kept, sources } = joinShown(incoming, [...frameFiles.values()], messages);
    result = await load(sources, kept, (source, reason) => `${source.name}: could not be read (${reason})`, { extraMessages: messages });
    if (result.cancelled) return result;
  }
  if (obj) {
    await compareWith(obj, obj.name).catch(() => {});
    result = { messages: shown };
  }
  return result;
}

// Frame files shown together are takes of one base: says which of `names` are, the others
// become messages.
function oneSet(names, meshBase, messages) {
  const { base, leftOut } = groupTakes(names, meshBase);
  for (const name of leftOut) messages.push(`${name}: not a frame file of ${base} (${base}.oaf or ${base}@TAKE.oaf); left out`);
  return (name) => !leftOut.includes(name);
}

// A manifest is BASE.json beside BASE.smo, BASE.amo and BASE.oaf (or BASE@TAKE.oaf): one of
// another base describes other files, and is left out, said so.
function manifestInSet(name, meshBase, frameNames, messages) {
  const base = meshBase ?? (frameNames.length > 0 ? groupTakes(frameNames).base : null);
  if (base === null || manifestBase(name) === base) return true;
  messages.push(`${name}: not the manifest of ${base} (${base}.json); left out`);
  return false;
}

// What of the files shown stays beside the incoming ones (mesh files by kind, frame files of a
// drop), and what to read: frame files of another base than the rest of the drop are left out.
function joinShown(incoming, frameFiles, messages) {
  const names = frameFiles.map((file) => file.name);
  const meshBase = incoming.amo || incoming.smo ? baseName((incoming.amo ?? incoming.smo).name) : null;
  // A manifest dropped alone stands for its set.
  const dropBase = meshBase ?? (incoming.manifest && names.length === 0 ? manifestBase(incoming.manifest.name) : null);
  const kept = {};
  for (const kind of ['smo', 'amo', 'manifest']) {
    const old = state.files[kind];
    if (!old || incoming[kind]) continue;
    const base = kind === 'manifest' ? manifestBase(old.name) : baseName(old.name);
    if (dropBase !== null ? base === dropBase : sharedBases(names).includes(base)) kept[kind] = old;
  }
  const oldTakes = state.files.takes ?? [];
  if (names.length === 0 && oldTakes.length > 0 && sharedBases(oldTakes.map((take) => take.name)).includes(dropBase)) {
    kept.takes = oldTakes;
  }
  const inSet = oneSet(names, meshBase ?? meshBaseOf(kept), messages);
  if (incoming.manifest && !manifestInSet(incoming.manifest.name, meshBase ?? meshBaseOf(kept), names, messages)) delete incoming.manifest;
  const sources = [
    ...Object.entries(incoming).map(([kind, file]) => ({ kind, name: file.name, file })),
    ...frameFiles.filter((file) => inSet(file.name)).map((file) => ({ kind: 'oaf', name: file.name, file })),
  ];
  return { kept, sources };
}

// The last part of a URL's path, to name the file in messages.
function fileNameOf(address) {
  const last = address.split(/[?#]/)[0].split('/').pop() || address;
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

/** Loads the files named by ?smo=URL&amo=URL&oaf=URL&manifest=URL&frame=K (oaf= again for each take). */
async function openQuery(query) {
  const messages = [];
  let frame = null;
  const frameParameter = query.get('frame');
  if (frameParameter !== null) {
    if (/^\d+$/.test(frameParameter)) frame = Number(frameParameter);
    else messages.push(`frame=${frameParameter}: not a frame number`);
  }
  const sourceOf = (kind, address) => ({ kind, name: fileNameOf(address), url: new URL(address, location.href).href, address });
  const meshes = ['smo', 'amo'].filter((kind) => query.get(kind)).map((kind) => sourceOf(kind, query.get(kind)));
  const takes = new Map();
  for (const address of query.getAll('oaf')) {
    const source = sourceOf('oaf', address);
    if (takes.has(source.name)) messages.push(`${source.name}: a second .oaf file of that name; showing the first`);
    else takes.set(source.name, source);
  }
  const meshBase = meshes.length > 0 ? baseName(meshes[meshes.length - 1].name) : null;
  const inSet = oneSet([...takes.keys()], meshBase, messages);
  const sources = [...meshes, ...[...takes.values()].filter((source) => inSet(source.name))];
  const manifest = query.get('manifest') && sourceOf('manifest', query.get('manifest'));
  if (manifest && manifestInSet(manifest.name, meshBase, [...takes.keys()], messages)) sources.push(manifest);
  const hint = location.protocol === 'file:' ? '; files named in the query need the page served over http' : '';
  return load(sources, {}, (source, reason) => `${source.name}: could not be loaded from ${source.address} (${reason}${hint})`, { frame, extraMessages: messages });
}

// --- the comparison with an OBJ

function formatDistance(value) {
  if (value === 0) return '0';
  return value >= 1e-3 && value < 1e5 ? String(Number(value.toPrecision(4))) : value.toExponential(3);
}

function closeComparison() {
  state.comparison?.session?.close();
  state.comparison = null;
  ui.compare.hidden = true;
  view?.setDistances(null, 1);
  const option = ui.mode.querySelector('option[value="distance"]');
  option.disabled = true;
  if (ui.mode.value === 'distance') {
    ui.mode.value = 'normals';
    view?.setMode(MODES.normals);
  }
}

/** Reads the OBJ `obj` (a text or a File) and compares the frame shown with it; resolves with the result. */
async function compareWith(obj, name) {
  closeComparison();
  const comparison = { name, session: null, running: null, again: false, result: null };
  state.comparison = comparison;
  ui.compare.hidden = false;
  ui.compareTitle.textContent = `${name}: reading…`;
  for (const cell of [ui.compareMax, ui.compareMean, ui.compareSize]) cell.textContent = '–';
  ui.compareNote.textContent = '';
  ui.compareMeshes.replaceChildren();
  ui.compareMeshes.hidden = true;
  try {
    comparison.session = await openComparison(obj, name);
  } catch (error) {
    if (state.comparison === comparison) closeComparison();
    addMessages([error.message]);
    throw error;
  }
  if (state.comparison !== comparison) throw new Error(`the comparison with ${name} was replaced`);
  ui.mode.querySelector('option[value="distance"]').disabled = false;
  ui.mode.value = 'distance';
  view?.setMode(MODES.distance);
  ui.bone.disabled = true;
  return runComparison();
}

// The vertices shown (every visible mesh at the frame shown), one after the other.
function shownVertices() {
  const deformed = [];
  state.visible.forEach((on, m) => { if (on && view) deformed.push({ m, points: view.deformedPositions(m) }); });
  const points = new Float32Array(deformed.reduce((sum, part) => sum + part.points.length, 0));
  let at = 0;
  const parts = deformed.map(({ m, points: part }) => {
    points.set(part, at);
    at += part.length;
    return { m, at: (at - part.length) / 3, count: part.length / 3 };
  });
  return { points, parts };
}

// Compares whenever the frame or the meshes shown change, one comparison at a time: a change
// while one runs asks for another once it is done. Resolves with the latest result.
function runComparison() {
  const comparison = state.comparison;
  if (!comparison?.session) return Promise.resolve(null);
  if (comparison.running) {
    comparison.again = true;
    return comparison.running;
  }
  comparison.running = (async () => {
    try {
      let result;
      do {
        comparison.again = false;
        ui.compareNote.textContent = 'comparing…';
        result = await compareOnce(comparison);
      } while (comparison.again && state.comparison === comparison);
      return result;
    } finally {
      comparison.running = null;
    }
  })();
  return comparison.running;
}

// While playing, the heat map stays that of the frame it was worked out for (the panel says
// which): a big mesh takes longer to compare than a frame lasts. Changes made together (a stop
// and a new frame) give one comparison.
let comparisonQueued = false;
function scheduleComparison() {
  if (comparisonQueued) return;
  comparisonQueued = true;
  queueMicrotask(() => {
    comparisonQueued = false;
    const comparison = state.comparison;
    if (!comparison?.session || state.playing) return;
    runComparison().catch((error) => {
      if (state.comparison === comparison) reportFailure(`The comparison failed: ${error.message}`);
    });
  });
}

// With a manifest, each mesh shown is held against the OBJ group of its name (the whole OBJ when
// none has it); without one, the meshes have no names and all of them are held against all of it.
function groupsOfShown(session) {
  if (!state.manifest || !session.groups?.length) return null;
  return matchGroups(state.manifest.meshes, session.groups);
}

function perMeshRow(cells) {
  const row = document.createElement('tr');
  row.append(...cells.map((text, i) => {
    const cell = document.createElement(i === 0 ? 'th' : 'td');
    cell.textContent = text;
    return cell;
  }));
  return row;
}

async function compareOnce(comparison) {
  const frame = state.frame;
  const { points, parts: shownParts } = shownVertices();
  const groups = groupsOfShown(comparison.session);
  const parts = shownParts.map((part) => ({ ...part, group: groups ? groups[part.m] : -1 }));
  const shownCount = points.length / 3;
  if (shownCount === 0) {
    view?.setDistances(null, 1);
    ui.compareNote.textContent = 'No mesh is shown: nothing to compare.';
    return { maxDistance: NaN, meanDistance: NaN, meshSize: 0, shownVertices: 0, objVertices: comparison.session.vertices };
  }
  const result = await comparison.session.compare(points, groups ? parts.map(({ at, count, group }) => ({ at, count, group })) : []);
  if (state.comparison !== comparison) return result;
  // Drawn hottest: the largest distance, or a thousandth of the mesh size if it is smaller, so
  // that rounding noise stays cold.
  const top = Math.max(result.toObj.max, ...result.parts.map((part) => part.toObj.max), result.meshSize * 1e-3, Number.MIN_VALUE);
  const perMesh = [];
  for (const { m, at, count } of parts) {
    const values = new Float32Array(count);
    for (let v = 0; v < count; ++v) {
      const d = result.distances[at + v];
      values[v] = Number.isNaN(d) ? -1 : d;
    }
    perMesh[m] = values;
  }
  view.setDistances(perMesh, top);
  const percent = (value) => (result.meshSize > 0 ? ` (${Number(((value / result.meshSize) * 100).toPrecision(2))} %)` : '');
  ui.compareTitle.textContent = `${comparison.name}, frame ${frame}`;
  ui.legendTop.textContent = formatDistance(top);
  ui.compareMax.textContent = formatDistance(result.maxDistance) + percent(result.maxDistance);
  ui.compareMean.textContent = formatDistance(result.meanDistance) + percent(result.meanDistance);
  ui.compareSize.textContent = formatDistance(result.meshSize);
  ui.compareNote.textContent = `${shownCount.toLocaleString('en')} vertices shown, ${comparison.session.vertices.toLocaleString('en')} in the OBJ. ` +
    `Shown to OBJ: largest ${formatDistance(result.toObj.max)}, mean ${formatDistance(result.toObj.mean)}; ` +
    `OBJ to shown: largest ${formatDistance(result.fromObj.max)}, mean ${formatDistance(result.fromObj.mean)}. ` +
    'Mesh size: the diagonal of the box around the vertices shown.' +
    (groups ? ' Each mesh is held against the OBJ group of its name (below).' : '');
  const meshes = groups ? parts.map(({ m, group }, i) => ({
    mesh: m,
    name: meshLabel(state.manifest, m),
    group: group >= 0 ? comparison.session.groups[group].names.join(' ') : null,
    maxDistance: result.parts[i].maxDistance,
    meanDistance: result.parts[i].meanDistance,
    meshSize: result.parts[i].meshSize,
  })) : null;
  const unmatched = groups ? comparison.session.groups.filter((_, g) => !groups.includes(g)).map((group) => group.names.join(' ')) : [];
  ui.compareMeshes.hidden = !meshes;
  ui.compareMeshes.replaceChildren(...(meshes ? [
    perMeshRow(['mesh', 'largest', 'mean']),
    ...meshes.map((mesh) => perMeshRow([
      mesh.group ? mesh.name : `${mesh.name} (no group of its name: against the whole OBJ)`,
      formatDistance(mesh.maxDistance) + (mesh.meshSize > 0 ? ` (${Number(((mesh.maxDistance / mesh.meshSize) * 100).toPrecision(2))} %)` : ''),
      formatDistance(mesh.meanDistance),
    ])),
    ...unmatched.map((name) => perMeshRow([`OBJ group ${name}: no mesh of its name`, '–', '–'])),
  ] : []));
  comparison.result = result;
  return {
    meshes,
    unmatchedGroups: unmatched,
    maxDistance: result.maxDistance,
    meanDistance: result.meanDistance,
    meshSize: result.meshSize,
    shownVertices: shownCount,
    objVertices: comparison.session.vertices,
    frame,
  };
}

// --- controls

function toggleHelp(open = ui.help.hidden) {
  ui.help.hidden = !open;
}

function setWireframe(on) {
  ui.wireframe.checked = on;
  view?.setWireframe(on);
}

function setGuides(on) {
  ui.guides.checked = on;
  view?.setGuides(on);
}

function wireControls() {
  ui.picker.addEventListener('change', () => {
    if (ui.picker.files.length) hook.track(openFiles(ui.picker.files));
    ui.picker.value = '';
  });
  ui.objPicker.addEventListener('change', () => {
    if (ui.objPicker.files.length) hook.track(openFiles(ui.objPicker.files));
    ui.objPicker.value = '';
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (event.dataTransfer?.files.length) hook.track(openFiles(event.dataTransfer.files));
  });
  ui.play.addEventListener('click', () => setPlaying(!state.playing));
  ui.slider.addEventListener('input', () => {
    setPlaying(false);
    showFrame(Number(ui.slider.value));
  });
  ui.speed.addEventListener('change', () => setPlaying(state.playing));
  ui.take.addEventListener('change', () => {
    chooseTake(Number(ui.take.value));
    setPlaying(state.playing);
  });
  ui.rate.addEventListener('change', () => setRate(ui.rate.value));
  ui.mode.addEventListener('change', () => {
    view?.setMode(MODES[ui.mode.value]);
    ui.bone.disabled = ui.bone.options.length === 0 || ui.mode.value !== 'influence';
  });
  ui.bone.addEventListener('change', chooseBone);
  ui.wireframe.addEventListener('change', () => setWireframe(ui.wireframe.checked));
  ui.guides.addEventListener('change', () => setGuides(ui.guides.checked));
  ui.showAll.addEventListener('click', () => state.visible.forEach((_, m) => setMeshVisible(m, true)));
  ui.cancel.addEventListener('click', cancelReading);
  ui.helpButton.addEventListener('click', () => toggleHelp());
  ui.help.addEventListener('click', () => toggleHelp(false));
  ui.compareClose.addEventListener('click', closeComparison);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      if (!ui.help.hidden) toggleHelp(false);
      else cancelReading();
      return;
    }
    // Controls with focus handle their own keys (a focused Play button takes Space as a click).
    if (event.target.closest?.('input, select, button') || event.ctrlKey || event.metaKey || event.altKey) return;
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    const timeline = state.frameCount > 0;
    const actions = {
      '?': () => toggleHelp(),
      w: () => setWireframe(!ui.wireframe.checked),
      g: () => setGuides(!ui.guides.checked),
      f: frameShown,
      l: () => { ui.loop.checked = !ui.loop.checked; },
      ' ': timeline && (() => setPlaying(!state.playing)),
      ArrowLeft: timeline && (() => stepFrame(-1)),
      ArrowRight: timeline && (() => stepFrame(1)),
      Home: timeline && (() => { setPlaying(false); showFrame(0); }),
      End: timeline && (() => { setPlaying(false); showFrame(state.frameCount - 1); }),
    };
    const action = actions[key];
    if (!action) return;
    event.preventDefault();
    action();
  });
  window.addEventListener('error', (event) => reportFailure(`The viewer failed: ${event.message}`));
  window.addEventListener('unhandledrejection', (event) => reportFailure(`The viewer failed: ${event.reason?.message ?? event.reason}`));
  // The legend's colours are the shader's.
  ui.legendBar.style.background = `linear-gradient(to right, ${[0, 0.25, 0.5, 0.75, 1].map(heatColour).join(', ')})`;
}

function shownMesh(mesh) {
  if (!view || !(mesh >= 0 && mesh < (state.model?.meshes.length ?? 0))) {
    throw new RangeError(`no mesh ${mesh} is shown`);
  }
  return mesh;
}

// The hook for automated checks. `ready` is the latest load: before any, it waits for the first.
const hook = {
  latest: null,
  firstLoad: null,
  resolveFirst: null,
  track(load) {
    const settled = load.catch((error) => {
      reportFailure(`The viewer failed: ${error.message}`);
      return { messages: shown };
    });
    this.latest = settled;
    this.resolveFirst?.(settled);
    this.resolveFirst = null;
    return settled;
  },
};
hook.firstLoad = new Promise((resolve) => { hook.resolveFirst = resolve; });

window.fbxbakeViewer = {
  /** Resolves with { messages } when the files are drawn. */
  get ready() {
    return hook.latest ?? hook.firstLoad;
  },
  /** While files are read: { bytesRead, bytesTotal } (bytesTotal null while unknown); else null. */
  get loading() {
    return state.reading ? totals(state.reading.files) : null;
  },
  /** Stops playback, shows frame `k` (clamped to the animation) and resolves once it is drawn. */
  setFrame(k) {
    setPlaying(false);
    const last = Math.max(state.frameCount - 1, 0);
    showFrame(Math.min(Math.max(Math.trunc(Number(k)) || 0, 0), last));
    return afterNextRender().then(() => state.frame);
  },
  /** Mesh `mesh`'s vertices at the frame shown, x y z per vertex in file order. */
  deformedPositions(mesh) {
    return view.deformedPositions(shownMesh(mesh));
  },
  /** The same, from the shader's own skinning code run on the GPU. */
  gpuDeformedPositions(mesh) {
    return view.gpuDeformedPositions(shownMesh(mesh));
  },
  /** Draws every mesh as wireframe (true) or solid (false); resolves once drawn. */
  setWireframe(on) {
    setWireframe(Boolean(on));
    return afterNextRender();
  },
  /** Shows or hides mesh `index`; resolves once drawn. */
  setMeshVisible(index, on) {
    setMeshVisible(shownMesh(index), Boolean(on));
    return afterNextRender();
  },
  /**
   * Compares the frame shown (every visible mesh) with the OBJ `objText` and shows the heat map.
   * Resolves with { maxDistance, meanDistance, meshSize, shownVertices, objVertices, frame,
   * meshes, unmatchedGroups }: the larger of the two directions' largest and mean distances,
   * vertex to nearest vertex; with a manifest, per mesh shown { mesh, name, group, maxDistance,
   * meanDistance, meshSize } held against its group (group null: none has its name, held against
   * the whole OBJ) and the names of the groups no mesh has, else meshes null.
   */
  async compareWithObj(objText, name = 'the OBJ') {
    const result = await compareWith(String(objText), name);
    await afterNextRender();
    return result;
  },
};

wireControls();
try {
  view = createView($('stage'), onRendered, reportFailure);
} catch (error) {
  reportFailure(`Cannot draw in this browser: ${error.message.replace(/\.+$/, '')}. The files can still be checked; their problems are listed here.`);
}
requestAnimationFrame(tick);
const query = new URLSearchParams(location.search);
if ([...KINDS, 'manifest'].some((kind) => query.get(kind))) hook.track(openQuery(query));
