// The page against the native command line on one generated part: the
// bend to binary STL inside the page (the worker's call into WebAssembly
// and the copy of the mesh out) and the whole wait from the change of
// the radius to the result on the page's thread, against the command
// `tubewrap -r R --binary part out`, in alternating rounds; medians and
// their ratios. Then the first view of a smaller part after it is chosen,
// and the page's own files' compressed size.
//
//   node bench/page_speed.mjs TUBEWRAP GENERATE_PART [--facets N] [--rounds R]
//
// (bench/run_page builds what it needs and runs it.)
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { serveFolder } from '../web/tests/site_server.mjs';
import { launchBrowser } from '../web/tests/browser.mjs';
import { measures, settled } from '../web/tests/page_signals.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const [tool, generator, ...rest] = process.argv.slice(2);
const option = (name, fallback) => {
    const at = rest.indexOf(name);
    return at >= 0 ? Number(rest[at + 1]) : fallback;
};
const facets = option('--facets', 1000000);
const rounds = option('--rounds', 5);
const viewFacets = option('--view-facets', 50000);
const radii = ['50', '51']; // alternated, so that each round is a new bend

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
};

const scratch = mkdtempSync(join(tmpdir(), 'tubewrap-page-bench-'));
const server = await serveFolder(join(root, 'build-web/site'));
const browser = await launchBrowser();
try {
    const part = join(scratch, 'part.stl');
    execFileSync(generator, [String(facets), part, '--binary']);
    const viewPart = join(scratch, 'view.stl');
    execFileSync(generator, [String(viewFacets), viewPart, '--binary']);

    const page = await browser.context.newPage();
    await page.goto(`${server.origin}/`);
    await page.setInputFiles('#part', part);
    await settled(page, 300000);

    const native = [];
    const inPage = [];
    const wait = [];
    for (let round = 0; round < rounds; ++round) {
        const radius = radii[round % 2];
        const out = join(scratch, `out-${round}.stl`);
        const start = process.hrtime.bigint();
        const run = spawnSync(tool, ['-q', '-r', radius, '--binary', part, out]);
        native.push(Number(process.hrtime.bigint() - start) / 1e6);
        if (run.status !== 0) {
            throw new Error(`the native tool failed: ${run.stderr}`);
        }
        rmSync(out);
        const before = (await measures(page, 'tubewrap: request to result')).length;
        await page.getByLabel(/^Radius/).fill(radius);
        await settled(page, 300000);
        const waits = await measures(page, 'tubewrap: request to result');
        if (waits.length !== before + 1) {
            throw new Error(`${waits.length - before} results for one change of the radius`);
        }
        inPage.push((await measures(page, 'tubewrap: bend')).at(-1).duration);
        wait.push(waits.at(-1).duration);
    }
    const status = await page.getByRole('status').textContent();
    console.log(`${facets} facets, binary to binary STL, -r 50/51, ${rounds} alternating rounds`);
    console.log(`  page status: ${status.trim()}`);
    console.log(`  native command line    ${median(native).toFixed(1)} ms`);
    console.log(`  page, bend in worker   ${median(inPage).toFixed(1)} ms` +
        `  (${(median(inPage) / median(native)).toFixed(2)}x native)`);
    console.log(`  page, change to result ${median(wait).toFixed(1)} ms` +
        `  (${(median(wait) / median(native)).toFixed(2)}x native)`);

    // The first view: from choosing the part to the flat part drawn.
    const views = [];
    for (let round = 0; round < rounds; ++round) {
        const fresh = await browser.context.newPage();
        await fresh.goto(`${server.origin}/`);
        const start = Date.now();
        await fresh.setInputFiles('#part', viewPart);
        await fresh.waitForFunction(
            () => performance.getEntriesByName('tubewrap: flat view').length > 0);
        await fresh.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
        views.push(Date.now() - start);
        await fresh.close();
    }
    console.log(`  first view of ${viewFacets} facets after choosing: ${median(views)} ms`);

    // The page's own files, and three.js apart, compressed.
    const site = join(root, 'build-web/site');
    const sizes = { own: 0, three: 0 };
    const walk = (folder) => {
        for (const name of readdirSync(folder)) {
            const path = join(folder, name);
            if (statSync(path).isDirectory()) {
                walk(path);
            } else {
                const size = gzipSync(readFileSync(path), { level: 9 }).length;
                sizes[path.includes(`${join(site, 'vendor')}`) ? 'three' : 'own'] += size;
            }
        }
    };
    walk(site);
    console.log(`  the page's own files ${(sizes.own / 1024).toFixed(0)} KiB gzipped, ` +
        `three.js ${(sizes.three / 1024).toFixed(0)} KiB`);
} finally {
    await browser.close();
    await server.close();
    rmSync(scratch, { recursive: true, force: true });
}
