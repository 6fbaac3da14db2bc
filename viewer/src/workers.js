// Workers made from the page itself: the build inlines worker.js's bundle as text, and a blob URL
// of it starts each worker, so that the page still needs no server and no second file. Where a
// browser will not start one (some refuse workers to pages opened from disk), the same work runs
// on the page.

import WORKER_SOURCE from 'fbxbake:worker-source';

let address = null;

/** Thrown (or rejected with) when no worker could be started; the caller does the work itself. */
export class NoWorker extends Error {}

/**
 * Runs one task in a fresh worker: posts `message`, hands each message that comes back to
 * `onMessage`, which returns true once the task is done. Resolves then (the worker ended);
 * rejects with NoWorker when the worker cannot start, with an Error when it fails later.
 * `running` (an array) receives the worker, so that a cancel can end it.
 */
export function runInWorker(message, onMessage, running = []) {
  return new Promise((resolve, reject) => {
    let worker;
    try {
      address ??= URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
      worker = new Worker(address);
    } catch (error) {
      reject(new NoWorker(error.message));
      return;
    }
    running.push(worker);
    let heard = false;
    worker.onmessage = ({ data }) => {
      heard = true;
      if (onMessage(data)) {
        worker.terminate();
        resolve();
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      reject(heard ? new Error(event.message || 'the worker failed') : new NoWorker(event.message));
    };
    worker.postMessage(message);
  });
}

/** A worker kept for a series of tasks (see runInWorker); null when none can be started. */
export function startWorker() {
  try {
    address ??= URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
    return new Worker(address);
  } catch {
    return null;
  }
}
