// Bundles the page into one file that opens from disk: dist/fbxbake-viewer.html, with the script
// inline and nothing fetched.
import { build } from 'esbuild';
import { mkdir, readFile, writeFile } from 'node:fs/promises';

const here = new URL('.', import.meta.url);
const result = await build({
  entryPoints: [new URL('src/main.js', here).pathname],
  bundle: true,
  format: 'iife',
  target: 'es2020',
  minify: true,
  legalComments: 'none',
  write: false,
});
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
