// Bundles the page into one file that opens from disk: dist/fbxbake-viewer.html, with the script
// inline and nothing fetched. The worker's bundle is inlined into the page's as text (the page
// starts it from a blob URL).
import { build } from 'esbuild';
import { mkdir, readFile, writeFile } from 'node:fs/promises';

const here = new URL('.', import.meta.url);
const options = { bundle: true, format: 'iife', target: 'es2020', minify: true, legalComments: 'none', write: false };

const worker = await build({ ...options, entryPoints: [new URL('src/worker.js', here).pathname] });
const workerSource = {
  name: 'worker-source',
  setup(plugin) {
    plugin.onResolve({ filter: /^fbxbake:worker-source$/ }, (args) => ({ path: args.path, namespace: 'worker-source' }));
    plugin.onLoad({ filter: /.*/, namespace: 'worker-source' }, () => ({
      contents: `export default ${JSON.stringify(worker.outputFiles[0].text)};`,
      loader: 'js',
    }));
  },
};
const result = await build({ ...options, entryPoints: [new URL('src/main.js', here).pathname], plugins: [workerSource] });
// Inside an inline script "</script" would end it early; "<\/script" means the same to JavaScript.
const script = result.outputFiles[0].text.replaceAll('</script', '<\\/script');
const page = await readFile(new URL('src/page.html', here), 'utf8');
const [before, after] = page.split('<!--BUNDLE-->');
if (after === undefined) throw new Error('src/page.html has no <!--BUNDLE--> marker');
await mkdir(new URL('dist/', here), { recursive: true });
const out = new URL('dist/fbxbake-viewer.html', here);
const html = `${before}<script>${script}</script>${after}`;
await writeFile(out, html);
console.log(`dist/fbxbake-viewer.html: ${Buffer.byteLength(html).toLocaleString('en')} bytes`);
