// The page's worker: reads one output file (see read-file.js), or holds an OBJ's vertices and
// compares frames with them (see compare.js), away from the page's thread so that the page
// stays live. A worker is ended (terminate) to cancel what it does.
//
// Messages in:  { task: 'read', source }             → progress*, then read
//               { task: 'obj', obj, name }            → obj (obj: the text or a File)
//               { task: 'compare', points, parts }    → compared
// Messages out: { type: 'progress', read, total }, { type: 'read', result },
//               { type: 'obj', vertices, groups } or { type: 'obj', message },
//               { type: 'compared', result }

import { compareShown, groupsOf, objOf } from './compare.js';
import { readObj } from './obj-file.js';
import { buffersOf, readSource } from './read-file.js';

let obj = null;

self.onmessage = async ({ data }) => {
  if (data.task === 'read') {
    const result = await readSource(data.source, (read, total) => self.postMessage({ type: 'progress', read, total }));
    self.postMessage({ type: 'read', result }, result.data ? buffersOf(result.data) : []);
  } else if (data.task === 'obj') {
    try {
      obj = objOf(await readObj(data.obj, data.name));
      self.postMessage({ type: 'obj', vertices: obj.size, groups: groupsOf(obj) });
    } catch (error) {
      self.postMessage({ type: 'obj', message: error.message });
    }
  } else if (data.task === 'compare') {
    const result = compareShown(data.points, obj, data.parts);
    self.postMessage({ type: 'compared', result }, [result.distances.buffer]);
  }
};
