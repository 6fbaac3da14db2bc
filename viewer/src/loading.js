// Reading a set of files side by side, one worker each (two cores read a .smo and an .amo in
// the time of the larger), with the bytes read so far for a progress bar, and a cancel that
// ends the workers at once.

import { Cancelled, readSource } from './read-file.js';
import { NoWorker, runInWorker } from './workers.js';

/**
 * Starts reading `sources` (each { kind, name, file } or { kind, name, url }). Returns:
 * - files: per source { name, read, total } (total null while unknown), kept up to date;
 * - done: a promise of readSource's result per source, in order; rejects with Cancelled after
 *   cancel();
 * - cancel().
 * `onProgress()` is called whenever `files` changed.
 */
export function startReading(sources, onProgress) {
  const files = sources.map((source) => ({ name: source.name, read: 0, total: source.file ? source.file.size : null }));
  const running = [];
  let cancelled = false;
  let stop;
  const stopped = new Promise((_, reject) => { stop = reject; });
  stopped.catch(() => {});

  const reads = sources.map((source, i) => {
    const progress = (read, total) => {
      files[i].read = read;
      files[i].total = total;
      onProgress();
    };
    let result = null;
    const inWorker = runInWorker({ task: 'read', source }, (message) => {
      if (message.type === 'progress') progress(message.read, message.total);
      if (message.type !== 'read') return false;
      result = message.result;
      return true;
    }, running);
    return inWorker.then(
      () => result,
      (error) => (error instanceof NoWorker
        ? readSource(source, progress, () => cancelled)
        : { failure: 'read', reason: error.message }),
    );
  });

  return {
    files,
    done: Promise.race([Promise.all(reads), stopped]),
    cancel() {
      cancelled = true;
      for (const worker of running) worker.terminate();
      stop(new Cancelled('cancelled'));
    },
  };
}

/** The bytes read and to read over all `files`; bytesTotal is null while a size is unknown. */
export function totals(files) {
  const bytesRead = files.reduce((sum, file) => sum + file.read, 0);
  const bytesTotal = files.every((file) => file.total !== null) ? files.reduce((sum, file) => sum + file.total, 0) : null;
  return { bytesRead, bytesTotal };
}
