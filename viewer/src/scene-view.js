// Drawing with three.js: one mesh per file mesh, skinned on the GPU from a per-mesh bone texture,
// coloured by its normals, a UV checker or one bone's influence.

import {
  BufferAttribute,
  BufferGeometry,
  Color,
  DataTexture,
  DoubleSide,
  FloatType,
  GLSL3,
  LinearMipmapLinearFilter,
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
import { SKINNING_GLSL, boneDataLength, deformPositions, fillBoneData } from './skinning.js';
import { deformPositionsOnGpu } from './gpu-readback.js';

/** Colouring modes, as the shader's `mode` uniform numbers them. */
export const MODES = { normals: 0, checker: 1, influence: 2 };

const VERTEX_SHADER = /* glsl */ `
${SKINNING_GLSL}
uniform float chosenBone;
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
  vec4 viewPosition = modelViewMatrix * vec4(skinnedPosition(position), 1.0);
  vViewPosition = viewPosition.xyz;
  gl_Position = projectionMatrix * viewPosition;
}
`;

const FRAGMENT_SHADER = /* glsl */ `
uniform int mode;
uniform sampler2D checker;
in vec3 vNormal;
in vec3 vViewNormal;
in vec3 vViewPosition;
in vec2 vUv;
in float vInfluence;
out vec4 fragColor;

vec3 heat(float t) {
  t = clamp(t, 0.0, 1.0);
  vec3 cold = vec3(0.10, 0.14, 0.32);
  vec3 warm = vec3(1.0, 0.22, 0.08);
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
  } else {
    colour = heat(vInfluence) * light;
  }
  fragColor = vec4(colour, 1.0);
}
`;

// 8 x 8 cells, red growing with u and green with v, alternate cells darker, so that stretching,
// seams and mirrored islands show.
function makeCheckerTexture() {
  const size = 256;
  const cell = size / 8;
  const data = new Uint8Array(size * size * 4);
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      const i = Math.floor(x / cell), j = Math.floor(y / cell);
      const shade = (i + j) % 2 === 0 ? 1 : 0.55;
      const at = (y * size + x) * 4;
      data[at] = Math.round(255 * shade * (0.25 + 0.75 * (i / 7)));
      data[at + 1] = Math.round(255 * shade * (0.25 + 0.75 * (j / 7)));
      data[at + 2] = Math.round(255 * shade * 0.6);
      data[at + 3] = 255;
    }
  }
  const texture = new DataTexture(data, size, size, RGBAFormat);
  texture.wrapS = texture.wrapT = RepeatWrapping;
  texture.magFilter = NearestFilter;
  texture.minFilter = LinearMipmapLinearFilter;
  texture.generateMipmaps = true;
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

  const boneData = new Float32Array(boneDataLength(span));
  const boneTexture = new DataTexture(boneData, 4, boneData.length / 16, RGBAFormat, FloatType);
  boneTexture.magFilter = boneTexture.minFilter = NearestFilter;
  boneTexture.generateMipmaps = false;
  boneTexture.needsUpdate = true;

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
    },
  });
  const mesh = new Mesh(geometry, material);
  // The geometry's bounds are those of the undeformed vertices, so culling would be wrong.
  mesh.frustumCulled = false;
  return { mesh, span, boneData, boneTexture, material };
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
  const shared = { mode: { value: MODES.normals }, checker: { value: makeCheckerTexture() } };

  let drawn = [];
  let frames = null;
  let dirty = true;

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
      dirty = true;
    },

    /** Uploads the matrices of `frame` (an integer) for every mesh. */
    setFrame(frame) {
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

    /** Points the camera at the meshes as deformed over `sampleFrames` (finite values only). */
    frameMeshes(sampleFrames) {
      fitCanvas();
      const low = new Vector3(Infinity, Infinity, Infinity);
      const high = new Vector3(-Infinity, -Infinity, -Infinity);
      const point = new Vector3();
      for (const frame of sampleFrames) {
        view.setFrame(frame);
        for (let m = 0; m < drawn.length; ++m) {
          const p = view.deformedPositions(m);
          for (let i = 0; i < p.length; i += 3) {
            if (!Number.isFinite(p[i]) || !Number.isFinite(p[i + 1]) || !Number.isFinite(p[i + 2])) continue;
            point.set(p[i], p[i + 1], p[i + 2]);
            low.min(point);
            high.max(point);
          }
        }
      }
      if (!(low.x <= high.x)) return;
      const centre = low.clone().add(high).multiplyScalar(0.5);
      const size = high.clone().sub(low);
      // Seen slightly from the side and above: fit the height, and the wider of width and depth.
      const tangent = Math.tan((camera.fov * Math.PI) / 360);
      const across = Math.max(size.x, size.z);
      const distance = Math.max(size.y / 2 / tangent, across / 2 / (tangent * camera.aspect), 1e-6) * 1.2 + across / 2;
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
