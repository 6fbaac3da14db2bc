// The page: files in (drop, picker or query), the view, the timeline and the test hook.

import { KINDS, baseName, buildModel, kindOfName } from './model.js';
import { MODES, createView } from './scene-view.js';

const FPS = 60;
const $ = (id) => document.getElementById(id);

const ui = {
  names: $('names'), hint: $('hint'), messages: $('messages'), picker: $('picker'),
  mode: $('mode'), bone: $('bone'), play: $('play'), slider: $('slider'), frame: $('frame'),
  counts: {
    meshes: $('count-meshes'), vertices: $('count-vertices'), triangles: $('count-triangles'),
    bones: $('count-bones'), frames: $('count-frames'),
  },
};

const state = {
  sources: {}, // kind -> { name, text }, the files shown
  model: null,
  frameCount: 0, // frames on the timeline: 0 unless the files animate
  frame: 0,
  playing: false,
  playFrom: { time: 0, frame: 0 },
};

let view = null;
let renderWaiters = [];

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

function reportFailure(line) {
  if (standing.includes(line)) return;
  standing.push(line);
  showMessages(shown.filter((l) => !standing.includes(l)));
}

function afterNextRender() {
  if (!view) return Promise.resolve();
  return new Promise((resolve) => renderWaiters.push(resolve));
}

function showFrame(frame) {
  state.frame = frame;
  view?.setFrame(frame);
  ui.slider.value = String(frame);
  ui.frame.textContent = state.frameCount > 0 ? `frame ${frame} / ${state.frameCount - 1}` : 'frame –';
}

function setPlaying(playing) {
  state.playing = playing && state.frameCount > 1;
  state.playFrom = { time: performance.now(), frame: state.frame };
  ui.play.textContent = state.playing ? 'Pause' : 'Play';
}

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
      option.textContent = model.meshes.length > 1 ? `mesh ${m}, bone ${b}` : `bone ${b}`;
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

// Up to 16 frames spread over the animation, so that the whole motion stays in view.
function sampleFrames(frameCount) {
  if (frameCount <= 1) return [0];
  const samples = Math.min(frameCount, 16);
  return Array.from({ length: samples }, (_, i) => Math.round((i * (frameCount - 1)) / (samples - 1)));
}

/** Shows `sources`; resolves, once drawn, with the messages shown. */
async function display(sources, { frame = null, extraMessages = [] } = {}) {
  state.sources = sources;
  const model = buildModel(sources);
  state.model = model;
  const messages = [...extraMessages, ...model.messages];
  state.frameCount = model.animates ? model.frames.frameCount : 0;

  ui.names.textContent = KINDS.filter((k) => model.names[k]).map((k) => model.names[k]).join('  ·  ');
  ui.hint.hidden = KINDS.some((k) => model.names[k]);
  if (!model.meshes.length && model.frames && !model.names.amo && !model.names.smo) {
    messages.push(`${model.names.oaf}: load the .amo beside it to see what it animates`);
  }
  fillCounts(model);

  if (view) {
    view.show(model.meshes, model.animates ? model.frames : null, model.spans);
    view.frameMeshes(model.animates ? sampleFrames(state.frameCount) : [0]);
    fillBoneChoice(model);
  }
  ui.slider.max = String(Math.max(state.frameCount - 1, 0));
  ui.slider.disabled = ui.play.disabled = state.frameCount === 0;

  let start = 0;
  if (frame !== null) {
    start = Math.min(Math.max(frame, 0), Math.max(state.frameCount - 1, 0));
    if (start !== frame) messages.push(`frame=${frame}: there are frames 0 to ${Math.max(state.frameCount - 1, 0)}; showing ${start}`);
  }
  showFrame(start);
  setPlaying(frame === null);
  const listed = showMessages(messages);
  await afterNextRender();
  return { messages: listed };
}

// Files of a drop or pick replace those of their kind; the others stay while they have the same
// base name, so NAME.amo and NAME.oaf may come one after the other.
async function openFiles(fileList) {
  const files = Array.from(fileList);
  const messages = [];
  const incoming = {};
  for (const file of files) {
    const kind = kindOfName(file.name);
    if (!kind) {
      messages.push(`${file.name}: not a .smo, .amo or .oaf file; left out`);
    } else if (incoming[kind]) {
      messages.push(`${file.name}: a second .${kind} file; showing ${incoming[kind].name}`);
    } else {
      incoming[kind] = file;
    }
  }
  if (Object.keys(incoming).length === 0) return { messages: showMessages(messages) };
  const base = baseName(Object.values(incoming)[0].name);
  const sources = {};
  for (const kind of KINDS) {
    const kept = state.sources[kind];
    if (kept && !incoming[kind] && baseName(kept.name) === base) sources[kind] = kept;
  }
  for (const [kind, file] of Object.entries(incoming)) {
    try {
      sources[kind] = { name: file.name, text: await file.text() };
    } catch (error) {
      messages.push(`${file.name}: could not be read (${error.message})`);
    }
  }
  return display(sources, { extraMessages: messages });
}

async function fetchText(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.text();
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

/** Loads the files named by ?smo=URL&amo=URL&oaf=URL&frame=K. */
async function openQuery(query) {
  const messages = [];
  const sources = {};
  const wanted = KINDS.filter((kind) => query.get(kind));
  await Promise.all(wanted.map(async (kind) => {
    const address = query.get(kind);
    const name = fileNameOf(address);
    try {
      sources[kind] = { name, text: await fetchText(new URL(address, location.href)) };
    } catch (error) {
      const hint = location.protocol === 'file:' ? '; files named in the query need the page served over http' : '';
      messages.push(`${name}: could not be loaded from ${address} (${error.message}${hint})`);
    }
  }));
  let frame = null;
  const frameText = query.get('frame');
  if (frameText !== null) {
    if (/^\d+$/.test(frameText)) frame = Number(frameText);
    else messages.push(`frame=${frameText}: not a frame number`);
  }
  return display(sources, { frame, extraMessages: messages });
}

function tick(time) {
  if (state.playing && state.frameCount > 0) {
    const elapsed = Math.floor(((time - state.playFrom.time) * FPS) / 1000);
    const frame = (state.playFrom.frame + Math.max(elapsed, 0)) % state.frameCount;
    if (frame !== state.frame) showFrame(frame);
  }
  view?.render();
  requestAnimationFrame(tick);
}

function onRendered() {
  const waiters = renderWaiters;
  renderWaiters = [];
  for (const resolve of waiters) resolve();
}

function wireControls() {
  ui.picker.addEventListener('change', () => {
    if (ui.picker.files.length) hook.track(openFiles(ui.picker.files));
    ui.picker.value = '';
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
  ui.mode.addEventListener('change', () => {
    view?.setMode(MODES[ui.mode.value]);
    ui.bone.disabled = ui.bone.options.length === 0 || ui.mode.value !== 'influence';
  });
  ui.bone.addEventListener('change', chooseBone);
  document.addEventListener('keydown', (event) => {
    // Controls with focus handle their own keys (a focused Play button takes Space as a click).
    if (event.target.closest?.('input, select, button') || state.frameCount === 0) return;
    if (event.key === ' ') {
      event.preventDefault();
      setPlaying(!state.playing);
    } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      event.preventDefault();
      setPlaying(false);
      const step = event.key === 'ArrowLeft' ? -1 : 1;
      showFrame((state.frame + step + state.frameCount) % state.frameCount);
    }
  });
  window.addEventListener('error', (event) => reportFailure(`The viewer failed: ${event.message}`));
  window.addEventListener('unhandledrejection', (event) => reportFailure(`The viewer failed: ${event.reason?.message ?? event.reason}`));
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
};

wireControls();
try {
  view = createView($('stage'), onRendered, reportFailure);
} catch (error) {
  reportFailure(`Cannot draw in this browser: ${error.message.replace(/\.+$/, '')}. The files can still be checked; their problems are listed here.`);
}
requestAnimationFrame(tick);
const query = new URLSearchParams(location.search);
if (KINDS.some((kind) => query.get(kind))) hook.track(openQuery(query));
