// Drawing with three.js: one mesh per file mesh, skinned on the GPU from a per-mesh bone texture,
// coloured by its normals, a UV checker, one bone's influence or its distance to a compared OBJ;
// solid or as wireframe, over a ground grid with the axes at the origin.

import {
  AxesHelper,
  BufferAttribute,
  BufferGeometry,
  Color,
  DataTexture,
  DoubleSide,
  FloatType,
  GLSL3,
  GridHelper,
  Mesh,
  NearestFilter,
  PerspectiveCamera,
  RGBAFormat,
  RepeatWrapping,
  Scene,
  ShaderMaterial,
  Vector3,
  WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { SKINNING_GLSL, boneDataLength, boundsByBone, deformPositions, fillBoneData, widenBounds } from './skinning.js';
import { deformPositionsOnGpu } from './gpu-readback.js';

/** Colouring modes, as the shader's `mode` uniform numbers them. */
export const MODES = { normals: 0, checker: 1, influence: 2, distance: 3 };

const VERTEX_SHADER = /* glsl */ `
${SKINNING_GLSL}
uniform float chosenBone;
in float objDistance;
out float vDistance;
out vec3 vNormal;
out vec3 vViewNormal;
out vec3 vViewPosition;
out vec2 vUv;
out float vInfluence;

void main() {
  vec3 n = skinnedNormal(normal);
  vNormal = n;
  vViewNormal = normalMatrix * n;
  vUv = uv;
  vInfluence = dot(skinWeight, vec4(equal(skinIndex, vec4(chosenBone))));
  vDistance = objDistance;
  vec4 viewPosition = modelViewMatrix * vec4(skinnedPosition(position), 1.0);
  vViewPosition = viewPosition.xyz;
  gl_Position = projectionMatrix * viewPosition;
}
`;

// The heat colours, from cold (0) to hot (1): the shader's `heat` and its twin for the legend.
const COLD = [0.10, 0.14, 0.32];
const WARM = [1.0, 0.22, 0.08];

/** The colour of `t` (0 to 1) on the heat scale, as CSS rgb(). */
export function heatColour(t) {
  const [r, g, b] = COLD.map((c, i) => c + (WARM[i] - c) * t + (i === 1 ? 1.4 * t * (1 - t) : 0));
  return `rgb(${[r, g, b].map((c) => Math.round(Math.min(c, 1) * 255)).join(', ')})`;
}

const FRAGMENT_SHADER = /* glsl */ `
uniform int mode;
uniform sampler2D checker;
uniform float heatScale;
in float vDistance;
in vec3 vNormal;
in vec3 vViewNormal;
in vec3 vViewPosition;
in vec2 vUv;
in float vInfluence;
out vec4 fragColor;

vec3 heat(float t) {
  t = clamp(t, 0.0, 1.0);
  vec3 cold = vec3(${COLD.join(', ')});
  vec3 warm = vec3(${WARM.join(', ')});
  return mix(cold, warm, t) + vec3(0.0, 1.4 * t * (1.0 - t), 0.0);
}

void main() {
  // Zero normals (a mesh without a normal layer) would normalise to NaN: such surfaces are shown
  // grey, lit by the triangle's own orientation, so that missing normals stand out.
  bool hasNormal = dot(vNormal, vNormal) > 1e-20;
  vec3 n = hasNormal ? normalize(vNormal) : vec3(0.0);
  vec3 viewNormal = hasNormal ? vViewNormal : cross(dFdx(vViewPosition), dFdy(vViewPosition));
  float facing = abs(normalize(viewNormal).z);
  float light = 0.35 + 0.65 * facing;
  vec3 colour;
  if (mode == 0) {
    colour = hasNormal ? (n * 0.5 + 0.5) * (0.75 + 0.25 * facing) : vec3(0.5) * light;
  } else if (mode == 1) {
    colour = texture(checker, vUv).rgb * light;
  } else if (mode == 2) {
    colour = heat(vInfluence) * light;
  } else {
    // A vertex without a distance (nothing to compare, or not finite) is grey.
    colour = (vDistance < 0.0 ? vec3(0.5) : heat(vDistance / heatScale)) * light;
  }
  fragColor = vec4(colour, 1.0);
}
`;

// A checkerboard of 8 x 8 squares over the unit square of texture coordinates: light and dark
// squares, the light ones tinted (red growing with u, green with v) so that mirrored and
// rotated islands show. Each texel is one square, read without blending, so squares stay sharp.
function makeCheckerTexture() {
  const size = 8;
  const data = new Uint8Array(size * size * 4);
  for (let j = 0; j < size; ++j) {
    for (let i = 0; i < size; ++i) {
      const at = (j * size + i) * 4;
      const light = (i + j) % 2 === 0;
      data[at] = light ? 200 + 7 * i : 48;
      data[at + 1] = light ? 200 + 7 * j : 48;
      data[at + 2] = light ? 200 : 52;
      data[at + 3] = 255;
    }
  }
  const texture = new DataTexture(data, size, size, RGBAFormat);
  texture.wrapS = texture.wrapT = RepeatWrapping;
  texture.magFilter = texture.minFilter = NearestFilter;
  texture.generateMipmaps = false;
  texture.needsUpdate = true;
  return texture;
}

function defaultInfluence(vertexCount) {
  const weights = new Float32Array(vertexCount * 4);
  for (let v = 0; v < vertexCount; ++v) weights[v * 4] = 1;
  return { weights, boneIndices: new Uint8Array(vertexCount * 4) };
}

// What the shader skins with: the geometry's arrays and the bone data as uploaded.
function skinningInputs(entry) {
  const attributes = entry.mesh.geometry.attributes;
  return [attributes.position.array, attributes.skinIndex.array, attributes.skinWeight.array, entry.boneData];
}

function makeDrawnMesh(data, span, shared) {
  const vertexCount = data.positions.length / 3;
  const influence = data.weights ? data : defaultInfluence(vertexCount);
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(data.positions, 3));
  geometry.setAttribute('normal', new BufferAttribute(data.normals, 3));
  geometry.setAttribute('uv', new BufferAttribute(data.uvs, 2));
  geometry.setAttribute('skinWeight', new BufferAttribute(influence.weights, 4));
  // Unnormalised bytes reach the shader as the float values 0 to 255.
  geometry.setAttribute('skinIndex', new BufferAttribute(influence.boneIndices, 4));
  geometry.setIndex(new BufferAttribute(data.indices, 1));
  const distance = new BufferAttribute(new Float32Array(vertexCount).fill(-1), 1);
  geometry.setAttribute('objDistance', distance);

  const { boneData, boneTexture } = makeBoneData(span);

  const material = new ShaderMaterial({
    glslVersion: GLSL3,
    vertexShader: VERTEX_SHADER,
    fragmentShader: FRAGMENT_SHADER,
    side: DoubleSide,
    uniforms: {
      boneTexture: { value: boneTexture },
      chosenBone: { value: -1 },
      mode: shared.mode,
      checker: shared.checker,
      heatScale: shared.heatScale,
    },
    wireframe: shared.wireframe,
  });
  const mesh = new Mesh(geometry, material);
  // The geometry's bounds are those of the undeformed vertices, so culling would be wrong.
  mesh.frustumCulled = false;
  const byBone = boundsByBone(data.positions, influence.boneIndices, influence.weights, boneData.length / 16);
  return { mesh, span, boneData, boneTexture, material, distance, byBone };
}

function makeBoneData(span) {
  const boneData = new Float32Array(boneDataLength(span));
  const boneTexture = new DataTexture(boneData, 4, boneData.length / 16, RGBAFormat, FloatType);
  boneTexture.magFilter = boneTexture.minFilter = NearestFilter;
  boneTexture.generateMipmaps = false;
  boneTexture.needsUpdate = true;
  return { boneData, boneTexture };
}

// Another take may give a mesh another number of matrices (none, when it has no frames): only
// the bone data and what is bounded by bone change, the geometry stays on the GPU.
function respan(entry, span) {
  entry.span = span;
  if (boneDataLength(span) === entry.boneData.length) return;
  entry.boneTexture.dispose();
  Object.assign(entry, makeBoneData(span));
  entry.material.uniforms.boneTexture.value = entry.boneTexture;
  const { position, skinIndex, skinWeight } = entry.mesh.geometry.attributes;
  entry.byBone = boundsByBone(position.array, skinIndex.array, skinWeight.array, entry.boneData.length / 16);
}

// A round step (1, 2 or 5 times a power of ten) at least `value`.
function roundUp(value) {
  const power = 10 ** Math.floor(Math.log10(value));
  return [1, 2, 5, 10].map((f) => f * power).find((step) => step >= value * (1 - 1e-9));
}

/**
 * A view drawing into `container`. Throws when the browser cannot give a WebGL 2 context.
 * `onRendered` is called after each drawn picture, `onFailure` with a text when the GPU refuses
 * the shaders (the picture would otherwise just stay empty).
 */
export function createView(container, onRendered, onFailure) {
  const renderer = new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  if (!renderer.capabilities.isWebGL2) throw new Error('this browser has no WebGL 2');
  renderer.debug.onShaderError = (gl, program, vertexShader, fragmentShader) => {
    const log = [vertexShader, fragmentShader].map((shader) => gl.getShaderInfoLog(shader)).join(' ').trim();
    onFailure(`The graphics driver refused the viewer's shaders: ${log || gl.getProgramInfoLog(program)}`);
  };
  renderer.setPixelRatio(window.devicePixelRatio || 1);
  container.appendChild(renderer.domElement);

  const scene = new Scene();
  scene.background = new Color(0x1d2026);
  const camera = new PerspectiveCamera(40, 1, 0.01, 1000);
  camera.position.set(0, 1, 4);
  const controls = new OrbitControls(camera, renderer.domElement);
  const shared = {
    mode: { value: MODES.normals },
    checker: { value: makeCheckerTexture() },
    heatScale: { value: 1 },
    wireframe: false,
  };
  const guides = { grid: null, axes: null, shown: true };

  let drawn = [];
  let frames = null;
  let currentFrame = 0;
  let dirty = true;

  // The grid on the ground plane (y = 0) around the origin, 20 squares across, reaching past the
  // meshes; the axes from the origin (x red, y green, z blue).
  function placeGuides(bounds) {
    for (const helper of [guides.grid, guides.axes]) {
      if (!helper) continue;
      scene.remove(helper);
      helper.geometry.dispose();
      helper.material.dispose();
    }
    guides.grid = guides.axes = null;
    if (!bounds) return;
    const reach = Math.max(Math.abs(bounds[0]), Math.abs(bounds[2]), Math.abs(bounds[3]), Math.abs(bounds[5]), 1e-6);
    const half = roundUp(reach * 1.1);
    guides.grid = new GridHelper(half * 2, 20, 0x59606e, 0x353a44);
    guides.axes = new AxesHelper(half / 2);
    // Drawn first and hidden by the meshes where they overlap.
    guides.grid.renderOrder = guides.axes.renderOrder = -1;
    for (const helper of [guides.grid, guides.axes]) {
      helper.visible = guides.shown;
      scene.add(helper);
    }
  }

  // Low x y z, high x y z of the meshes `which` over the frames `sampleFrames`; null if nothing.
  function boundsOf(which, sampleFrames) {
    const bounds = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
    const shownFrame = currentFrame;
    for (const frame of sampleFrames) {
      for (const m of which) {
        const entry = drawn[m];
        fillBoneData(entry.boneData, frames, entry.span, frame);
        widenBounds(bounds, entry.byBone, ...skinningInputs(entry));
      }
    }
    view.setFrame(shownFrame);
    return bounds[0] <= bounds[3] ? bounds : null;
  }

  // Follows the container's size; the camera's aspect must be right before framing, too.
  function fitCanvas() {
    const width = container.clientWidth, height = container.clientHeight;
    const canvas = renderer.domElement;
    const ratio = renderer.getPixelRatio();
    if (canvas.width === Math.floor(width * ratio) && canvas.height === Math.floor(height * ratio)) return;
    renderer.setSize(width, height, false);
    canvas.style.width = '100%';
    canvas.style.height = '100%';
    camera.aspect = width / Math.max(height, 1);
    camera.updateProjectionMatrix();
    dirty = true;
  }

  const view = {
    /** Replaces what is drawn: mesh data (.amo or .smo), the frame file or null, one span per mesh. */
    show(meshes, frameData, spans) {
      for (const entry of drawn) {
        scene.remove(entry.mesh);
        entry.mesh.geometry.dispose();
        entry.material.dispose();
        entry.boneTexture.dispose();
      }
      frames = frameData;
      drawn = meshes.map((data, m) => makeDrawnMesh(data, spans[m], shared));
      for (const entry of drawn) scene.add(entry.mesh);
      placeGuides(null);
      dirty = true;
    },

    /** Animates the meshes shown with another frame file (or null) and its spans, one per mesh. */
    setAnimation(frameData, spans) {
      frames = frameData;
      drawn.forEach((entry, m) => respan(entry, spans[m]));
      view.setFrame(currentFrame);
    },

    /** Uploads the matrices of `frame` (an integer) for every mesh. */
    setFrame(frame) {
      currentFrame = frame;
      for (const entry of drawn) {
        fillBoneData(entry.boneData, frames, entry.span, frame);
        entry.boneTexture.needsUpdate = true;
      }
      dirty = true;
    },

    setMode(mode) {
      shared.mode.value = mode;
      dirty = true;
    },

    setWireframe(on) {
      shared.wireframe = on;
      for (const entry of drawn) entry.material.wireframe = on;
      dirty = true;
    },

    setGuides(on) {
      guides.shown = on;
      for (const helper of [guides.grid, guides.axes]) if (helper) helper.visible = on;
      dirty = true;
    },

    setMeshVisible(m, on) {
      drawn[m].mesh.visible = on;
      dirty = true;
    },

    /**
     * Colours for the distance mode: per mesh, a distance per vertex (negative: none), or null
     * to clear; `scale` is the distance drawn hottest.
     */
    setDistances(perMesh, scale) {
      drawn.forEach((entry, m) => {
        const values = perMesh?.[m];
        if (values) entry.distance.array.set(values);
        else entry.distance.array.fill(-1);
        entry.distance.needsUpdate = true;
      });
      shared.heatScale.value = scale > 0 ? scale : 1;
      dirty = true;
    },

    /** Colours the influence of bone `bone` of mesh `mesh`; other meshes show none. */
    chooseBone(mesh, bone) {
      drawn.forEach((entry, m) => { entry.material.uniforms.chosenBone.value = m === mesh ? bone : -1; });
      dirty = true;
    },

    /** Mesh `m`'s vertices deformed by the matrices currently uploaded. */
    deformedPositions(m) {
      return deformPositions(...skinningInputs(drawn[m]));
    },

    /** The same, computed by the shader's skinning code on the GPU and read back. */
    gpuDeformedPositions(m) {
      return deformPositionsOnGpu(...skinningInputs(drawn[m]));
    },

    /**
     * Points the camera at the meshes `which` (mesh numbers; every mesh if not given) as deformed
     * over `sampleFrames`: the sphere around them fits the narrower of the view's two angles, so
     * that they stay in view from any side. Places the grid and axes around every mesh the first
     * time. Values that are not finite are passed over.
     */
    frameMeshes(sampleFrames, which = drawn.map((_, m) => m)) {
      fitCanvas();
      const all = boundsOf(drawn.map((_, m) => m), sampleFrames);
      if (!guides.grid) placeGuides(all);
      const bounds = which.length === drawn.length ? all : boundsOf(which, sampleFrames);
      if (!bounds) return;
      const centre = new Vector3((bounds[0] + bounds[3]) / 2, (bounds[1] + bounds[4]) / 2, (bounds[2] + bounds[5]) / 2);
      const radius = Math.max(Math.hypot(bounds[3] - bounds[0], bounds[4] - bounds[1], bounds[5] - bounds[2]) / 2, 1e-6);
      const vertical = (camera.fov * Math.PI) / 360;
      const horizontal = Math.atan(Math.tan(vertical) * camera.aspect);
      const distance = (radius / Math.sin(Math.min(vertical, horizontal))) * 1.05;
      camera.near = distance / 1000;
      camera.far = distance * 100;
      camera.position.copy(centre).add(new Vector3(0.35, 0.25, 1).normalize().multiplyScalar(distance));
      camera.updateProjectionMatrix();
      controls.target.copy(centre);
      controls.update();
      dirty = true;
    },

    /** Draws when something changed; called every animation frame. */
    render() {
      fitCanvas();
      if (!dirty) return;
      dirty = false;
      renderer.render(scene, camera);
      onRendered();
    },
  };
  controls.addEventListener('change', () => { dirty = true; });
  return view;
}
