// Frames and seconds. A .oaf does not carry its rate: frame k of a file baked at N frames per
// second is the scene at k / N s, and N is whatever the converter was given (60 unless told).

export const DEFAULT_RATE = 60;
export const MIN_RATE = 1;
export const MAX_RATE = 1000;

/** The rate typed as `text` (a whole number of frames per second, 1 to 1000), or null. */
export function parseRate(text) {
  const trimmed = String(text).trim();
  if (!/^\d{1,4}$/.test(trimmed)) return null;
  const rate = Number(trimmed);
  return rate >= MIN_RATE && rate <= MAX_RATE ? rate : null;
}

/** The time of frame `frame` at `rate` frames per second. */
export function secondsOf(frame, rate) {
  return frame / rate;
}

/** Frames played in `ms` milliseconds at `rate` frames per second and `speed` times real time. */
export function framesIn(ms, rate, speed) {
  return Math.max(Math.floor((ms * rate * speed) / 1000), 0);
}

/** The timeline's text: the frame of `frameCount` and its time, or a dash without frames. */
export function frameText(frame, frameCount, rate) {
  if (frameCount <= 0) return 'frame –';
  return `frame ${frame} / ${frameCount - 1} · ${secondsOf(frame, rate).toFixed(3)} s`;
}
