// Runs the drawing's skinning code on the GPU and reads the positions back (transform feedback),
// so that a check can hold the shader itself, not only its JavaScript twin, against the files.
// Uses a context of its own and leaves the drawing's context alone.

import { SKINNING_GLSL } from './skinning.js';

const VERTEX = `#version 300 es
precision highp float;
precision highp int;
in vec3 position;
${SKINNING_GLSL}
out vec3 skinned;
void main() {
  skinned = skinnedPosition(position);
  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
`;

const FRAGMENT = `#version 300 es
precision highp float;
out vec4 colour;
void main() { colour = vec4(0.0); }
`;

function compile(gl, type, source) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
  return shader;
}

function attribute(gl, program, name, data, size, type) {
  const location = gl.getAttribLocation(program, name);
  if (location < 0) return;
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, data, gl.STATIC_DRAW);
  gl.enableVertexAttribArray(location);
  gl.vertexAttribPointer(location, size, type, false, 0, 0);
}

/** The same arguments as deformPositions; the result as the GPU computes it. */
export function deformPositionsOnGpu(positions, boneIndices, weights, boneData) {
  const gl = document.createElement('canvas').getContext('webgl2');
  if (!gl) throw new Error('this browser has no WebGL 2');
  try {
    const program = gl.createProgram();
    gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, VERTEX));
    gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, FRAGMENT));
    gl.transformFeedbackVaryings(program, ['skinned'], gl.SEPARATE_ATTRIBS);
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
    gl.useProgram(program);

    gl.bindVertexArray(gl.createVertexArray());
    attribute(gl, program, 'position', positions, 3, gl.FLOAT);
    // As the drawing uploads them: unnormalised bytes, read as floats.
    attribute(gl, program, 'skinIndex', boneIndices, 4, gl.UNSIGNED_BYTE);
    attribute(gl, program, 'skinWeight', weights, 4, gl.FLOAT);

    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, 4, boneData.length / 16, 0, gl.RGBA, gl.FLOAT, boneData);
    gl.uniform1i(gl.getUniformLocation(program, 'boneTexture'), 0);

    const count = positions.length / 3;
    const out = new Float32Array(count * 3);
    if (count === 0) return out;
    const feedback = gl.createBuffer();
    gl.bindBuffer(gl.TRANSFORM_FEEDBACK_BUFFER, feedback);
    gl.bufferData(gl.TRANSFORM_FEEDBACK_BUFFER, out.byteLength, gl.STATIC_READ);
    gl.bindBufferBase(gl.TRANSFORM_FEEDBACK_BUFFER, 0, feedback);
    gl.enable(gl.RASTERIZER_DISCARD);
    gl.beginTransformFeedback(gl.POINTS);
    gl.drawArrays(gl.POINTS, 0, count);
    gl.endTransformFeedback();
    gl.disable(gl.RASTERIZER_DISCARD);
    gl.getBufferSubData(gl.TRANSFORM_FEEDBACK_BUFFER, 0, out);
    return out;
  } finally {
    gl.getExtension('WEBGL_lose_context')?.loseContext();
  }
}
