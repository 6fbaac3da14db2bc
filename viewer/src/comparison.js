// An OBJ held beside the files shown: its vertices are read once and kept, in a worker where one
// can be started (a big mesh takes seconds), and each frame shown is compared with them on
// request, one request at a time.

import { compareShown, groupsOf, objOf } from './compare.js';
import { readObj } from './obj-file.js';
import { startWorker } from './workers.js';

/**
 * Reads the OBJ `obj` (its text, or a File; named `name` in messages). Resolves with { vertices,
 * groups, compare(points, parts), close() }: groups as groupsOf gives them, and compare resolving
 * with compareShown's result for `points` (x y z per vertex shown; the array is handed over) and
 * `parts`; rejects with an Error whose message names the file (and the line) when the OBJ cannot
 * be read.
 */
export async function openComparison(obj, name) {
  const worker = startWorker();
  if (worker) {
    try {
      return await inWorker(worker, obj, name);
    } catch (error) {
      worker.terminate();
      if (!error.noWorker) throw error;
    }
  }
  const read = objOf(await readObj(obj, name));
  return {
    vertices: read.size,
    groups: groupsOf(read),
    compare: async (points, parts = []) => compareShown(points, read, parts),
    close() {},
  };
}

function inWorker(worker, obj, name) {
  let waiting = null;
  let heard = false;
  const answer = () => new Promise((resolve, reject) => { waiting = { resolve, reject }; });
  worker.onmessage = ({ data }) => {
    heard = true;
    waiting?.resolve(data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    const error = new Error(event.message || 'the comparing worker failed');
    // A worker that never answered could not start: the caller compares on the page instead.
    error.noWorker = !heard;
    waiting?.reject(error);
  };
  const opened = answer();
  worker.postMessage({ task: 'obj', obj, name });
  return opened.then((reply) => {
    if (reply.message) throw new Error(reply.message);
    let queue = Promise.resolve();
    return {
      vertices: reply.vertices,
      groups: reply.groups,
      compare(points, parts = []) {
        const run = queue.then(() => {
          const compared = answer();
          worker.postMessage({ task: 'compare', points, parts }, [points.buffer]);
          return compared.then((data) => data.result);
        });
        queue = run.catch(() => {});
        return run;
      },
      close() {
        worker.terminate();
        waiting?.reject(new Error('closed'));
      },
    };
  });
}
